/*
 * Decides when the backup and the restore test run, and reports how they end. A timer tick starts
 * the backup on a pool thread or joins the run under way; a future watcher then calls AoConcluir,
 * which may chain the periodic test, re-arms the timer and checks for overdue backups. The run
 * sits in one slot shared by the program, guarded by g_trava, while m_emExecucao and
 * m_testeEmExecucao hold the object's own view of it. The timer stands still until
 * CarregarConfigBackup or a settings call starts it.
 */
#include "RotinaDeBackup.h"

#include "CopiaEmOutroLocal.h"
#include "TesteDeRestauracao.h"

#include "support/TrabalhosEmAndamento.h"

#include "app/ExecucaoNaPasta.h"

#include "download/AmbienteZentraWeb.h"
#include "support/Log.h"
#include "support/Mensagens.h"
#include "support/FormatosRegionais.h"
#include "support/Relogio.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent>

namespace {

QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }

// One run at a time in the whole program; it outlives the object that started it.
QMutex g_trava;
QFuture<void> g_execucao;
// Once set, nothing here clears it: a run started afterwards receives it already set.
TSinalDeInterrupcao g_interromper{false};
// A plain count without a lock, so suspensions must be made on the thread of the timers.
int g_suspensoes = 0;

QFuture<void> IniciarOuAcompanhar()
{
    QMutexLocker trava(&g_trava);
    // Tested under the same lock as the start, or two ticks could both find the slot free.
    if (!g_execucao.isValid() || g_execucao.isFinished()) {
        g_execucao = QtConcurrent::run([] {
            // A self-update's restart waits for the backup under way.
            TTrabalhosEmAndamento::TRegistro trabalho;
            // A console's run on this folder: this tick leaves the day's backup to a later one.
            TExecucaoNaPasta execucaoNaPasta(TExecucaoNaPasta::TModo::Compartilhada);
            if (!execucaoNaPasta.Obter()) {
                // A lock file that cannot be used stops every backup: that must show.
                if (execucaoNaPasta.Recusa() == TExecucaoNaPasta::TRecusa::Inutilizavel) {
                    TBackupBancoDeDados::RegistrarExecucaoImpedida(execucaoNaPasta.Mensagem());
                }
                return;
            }
            TBackupBancoDeDados::Executar(g_interromper);
        });
    }
    return g_execucao;
}

struct TFimDoTeste
{
    TTesteDeRestauracao::TResultado resultado = TTesteDeRestauracao::TResultado::Interrompido;
    QString resumo;
    bool pastaOcupada = false;
};
TFimDoTeste g_fimDoTeste;

// The restore test's task: alone in the folder, as a download or a repair, and in the same
// slot as the backup so the two never run at once.
QFuture<void> IniciarTesteOuNada()
{
    QMutexLocker trava(&g_trava);
    if (g_execucao.isValid() && !g_execucao.isFinished()) {
        // An invalid future tells the caller that nothing was started; joining the run, as a tick
        // does, would take a backup's end for a test's.
        return QFuture<void>();
    }
    g_execucao = QtConcurrent::run([] {
        TTrabalhosEmAndamento::TRegistro trabalho;
        TFimDoTeste fim;
        TExecucaoNaPasta execucaoNaPasta(TExecucaoNaPasta::TModo::Exclusiva);
        if (!execucaoNaPasta.Obter()) {
            fim.pastaOcupada = true;
        } else {
            fim.resultado = TTesteDeRestauracao::Executar(g_interromper, &fim.resumo);
        }
        QMutexLocker travaDoFim(&g_trava);
        g_fimDoTeste = fim;
    });
    return g_execucao;
}

void Informar(const char16_t* texto)
{
    ShowMessageBox(Texto(texto), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Informacao);
}

} // namespace

TRotinaDeBackup::TRotinaDeBackup(QObject* pai) : QObject(pai)
{
    m_timer.setInterval(kPrimeiroIntervaloMs);
    connect(&m_timer, &QTimer::timeout, this, &TRotinaDeBackup::TimerBackupTimer);
    connect(&m_observador, &QFutureWatcher<void>::finished, this, &TRotinaDeBackup::AoConcluir);
    // Connected once per process, with the application as receiver, so quitting still raises the
    // signal after this object is gone. Without an application the flag stays false and the next
    // object tries again.
    static bool ligado = false;
    if (auto* aplicacao = QCoreApplication::instance(); aplicacao != nullptr && !ligado) {
        ligado = true;
        connect(aplicacao, &QCoreApplication::aboutToQuit, aplicacao, &TRotinaDeBackup::InterromperExecucoes);
    }
}

TRotinaDeBackup::~TRotinaDeBackup() = default;

void TRotinaDeBackup::InterromperExecucoes() { g_interromper = true; }

TRotinaDeBackup::TSuspensao::TSuspensao() { ++g_suspensoes; }
TRotinaDeBackup::TSuspensao::~TSuspensao() { --g_suspensoes; }
bool TRotinaDeBackup::Suspensa() { return g_suspensoes > 0; }

// Gives the number of copies to show. An empty setting gets the default written to it; one that
// DiasParaManter rejects gives the default and stays in the file. Failing to write, or even to log
// that, does not keep the timer from starting. VerificarAtraso may emit at once, so the signals
// must be connected before this call.
int TRotinaDeBackup::CarregarConfigBackup()
{
    QDir().mkpath(TBackupBancoDeDados::PastaDeBackup());
    int copias = TBackupBancoDeDados::kCopiasPadrao;
    const QString configurado = TBackupBancoDeDados::LerConfigBackup(Texto(TTextosBackup::kQuantidadeCopias));
    if (configurado.isEmpty()) {
        try {
            TBackupBancoDeDados::GravarQuantidadeCopias(QString::number(copias));
        } catch (const EErro& erro) {
            try {
                TLog::Salvar(Texto(TTextosBackup::kPrefixoDoLog) + erro.Mensagem());
            } catch (const EErro&) {
            }
        }
    } else if (const std::optional<int> dias = TBackupBancoDeDados::DiasParaManter(configurado)) {
        // As the up-down buttons show a position: within their limits.
        copias = std::clamp(*dias, TBackupBancoDeDados::kMinimoDeCopias, TBackupBancoDeDados::kMaximoDeCopias);
    }
    m_timer.start();
    VerificarAtraso();
    return copias;
}

// Nothing is stored until the folder and the number pass. ADiretorio is tested but not stored; an
// EErro from the write reaches the caller, and then neither the timer nor the success message
// follows.
bool TRotinaDeBackup::SalvarConfigBackup(const QString& ADiretorio, const QString& ACopias)
{
    if (!QFileInfo(ADiretorio).isDir()) {
        Informar(TTextosBackup::kDiretorioNaoEncontrado);
        return false;
    }
    if (!TBackupBancoDeDados::TestarGravacao(ADiretorio)) {
        Informar(TTextosBackup::kSemPermissao);
        return false;
    }
    const std::optional<int> copias = TBackupBancoDeDados::QuantidadeParaSalvar(ACopias);
    if (!copias) {
        Informar(TTextosBackup::kQuantidadeInvalida);
        return false;
    }
    TBackupBancoDeDados::GravarQuantidadeCopias(QString::number(*copias));
    HabilitarTimer();
    Informar(TTextosBackup::kSalvo);
    return true;
}

bool TRotinaDeBackup::DefinirPastaDaCopia(const QString& APasta)
{
    const QString pasta = QDir::fromNativeSeparators(APasta);
    if (!QFileInfo(pasta).isDir()) {
        Informar(TTextosBackup::kDiretorioNaoEncontrado);
        return false;
    }
    if (QFileInfo(pasta).canonicalFilePath() == QFileInfo(TBackupBancoDeDados::PastaDeBackup()).canonicalFilePath()) {
        Informar(TTextosBackup::kCopiaMesmaPasta);
        return false;
    }
    if (!TBackupBancoDeDados::TestarGravacao(pasta)) {
        Informar(TTextosBackup::kSemPermissao);
        return false;
    }
    TCopiaEmOutroLocal::GravarPasta(QDir::toNativeSeparators(pasta));
    // The short interval brings the next run, and with it the new folder's turn, forward; during a
    // run the timer is left to AoConcluir.
    if (!m_emExecucao) {
        m_timer.start(kPrimeiroIntervaloMs);
    }
    Informar(TTextosBackup::kSalvo);
    return true;
}

void TRotinaDeBackup::DesativarCopia()
{
    TCopiaEmOutroLocal::GravarPasta(QString());
    // Clears the recorded failure so it does not outlive the setting it speaks of. The folder is
    // already gone from the settings, so a state file that cannot be written is let pass.
    try {
        TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
            estado.UltimaFalhaDaCopia = QDateTime();
            estado.PrimeiraFalhaDaCopia = QDateTime();
            estado.MotivoDaFalhaDaCopia.clear();
        });
    } catch (const EErro&) {
    }
}

void TRotinaDeBackup::HabilitarTimer()
{
    // During a run the timer is re-armed when the run ends; enabling it now could start a second
    // run over the same archive. An enabled timer keeps counting, as it was.
    if (!m_emExecucao && !m_timer.isActive()) {
        m_timer.start();
    }
}

// Each tick is a single shot: the timer stops here and AoConcluir starts it again. Where Validar()
// holds it stays stopped; under a suspension it tries again after the short interval. m_emExecucao
// goes up before the signal, so a listener that calls HabilitarTimer cannot start the timer during
// the run.
void TRotinaDeBackup::TimerBackupTimer()
{
    m_timer.stop();
    if (TAmbienteZentraWeb::Validar()) {
        return;
    }
    if (Suspensa()) {
        m_timer.start(kPrimeiroIntervaloMs);
        return;
    }
    m_emExecucao = true;
    emit ExecucaoIniciada();
    m_observador.setFuture(IniciarOuAcompanhar());
}

bool TRotinaDeBackup::TestarRestauracao()
{
    if (m_emExecucao) {
        Informar(TTextosBackup::kTesteOcupado);
        return false;
    }
    // The test must not cost the backup its turn: with 40 minutes left the timer resumes with 40
    // minutes, or with kPrimeiroIntervaloMs if less was left. -1 marks a timer that was stopped
    // and is to remain so.
    m_restanteMs = m_timer.isActive() ? m_timer.remainingTime() : -1;
    m_timer.stop();
    m_emExecucao = true;
    IniciarTeste(true);
    // The slot can be held by another object's run, which m_emExecucao does not show; the flag and
    // the timer are then put back.
    if (!m_testeEmExecucao) {
        m_emExecucao = false;
        if (m_restanteMs >= 0) {
            m_timer.start(std::max(m_restanteMs, kPrimeiroIntervaloMs));
        }
        Informar(TTextosBackup::kTesteOcupado);
        return false;
    }
    return true;
}

void TRotinaDeBackup::IniciarTeste(bool solicitado)
{
    const QFuture<void> teste = IniciarTesteOuNada();
    if (!teste.isValid()) {
        return;
    }
    m_testeEmExecucao = true;
    m_testeSolicitado = solicitado;
    emit ExecucaoIniciada();
    m_observador.setFuture(teste);
}

// Ends a run, or one step of it. On a tick with a test due, the backup's end starts the test and
// returns with m_emExecucao still set; the test's end comes here again and finishes. Listeners
// then get ExecucaoIniciada twice and ExecucaoConcluida once, so the two do not pair up.
void TRotinaDeBackup::AoConcluir()
{
    if (!m_emExecucao) {
        return;
    }
    if (m_testeEmExecucao) {
        m_testeEmExecucao = false;
        TFimDoTeste fim;
        {
            QMutexLocker trava(&g_trava);
            fim = g_fimDoTeste;
        }
        const bool aprovado = fim.resultado == TTesteDeRestauracao::TResultado::Aprovado;
        const bool relevante = fim.resultado == TTesteDeRestauracao::TResultado::Aprovado ||
                               fim.resultado == TTesteDeRestauracao::TResultado::Reprovado;
        if (fim.pastaOcupada) {
            fim.resumo = Texto(TTextosExecucaoNaPasta::kPastaOcupada);
        }
        // Someone who asked hears of any outcome, a busy folder included; an unasked test that was
        // interrupted or did not get the folder stays silent.
        if (m_testeSolicitado || relevante) {
            emit TesteConcluido(aprovado, fim.resumo, m_testeSolicitado);
        }
    } else if (!m_testeSolicitado && !g_interromper.load() && !TAmbienteZentraWeb::Validar() &&
               TTesteDeRestauracao::Devido(TEstadoDoBackup::Carregar(), TRelogio::Agora())) {
        // The weekly test follows the tick's backup, on its own task; the timer waits for both.
        IniciarTeste(false);
        if (m_testeEmExecucao) {
            return;
        }
    }
    m_emExecucao = false;
    const bool solicitado = m_testeSolicitado;
    m_testeSolicitado = false;
    // A requested test leaves the timer much as it found it; a tick's run moves it from the first
    // interval to the regular one.
    if (solicitado && m_restanteMs >= 0) {
        m_timer.start(std::max(m_restanteMs, kPrimeiroIntervaloMs));
    } else if (!solicitado) {
        m_timer.setInterval(kIntervaloMs);
        m_timer.start();
    }
    emit ExecucaoConcluida();
    VerificarAtraso();
}

void TRotinaDeBackup::VerificarAtraso()
{
    if (TAmbienteZentraWeb::Validar()) {
        return;
    }
    const QDateTime agora = TRelogio::Agora();
    bool avisar = false;
    try {
        // The choice and its date are saved in one change, and the signal goes out after it, so a
        // notice is shown only once its date is kept. Days are compared by calendar: a notice at
        // 23:50 allows the next at 00:10.
        TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) {
            avisar = estado.Atrasado(agora) && (!estado.UltimoAviso.isValid() || estado.UltimoAviso.date() != agora.date());
            if (avisar) {
                estado.UltimoAviso = agora;
            }
        });
    } catch (const EErro&) {
        // Without a state file the notice could not be kept to once a day.
        avisar = false;
    }
    if (avisar) {
        emit BackupAtrasado(Texto(TTextosBackup::kAtrasado));
    }
    bool avisarDaCopia = false;
    QDateTime desde;
    try {
        TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) {
            avisarDaCopia = estado.CopiaAtrasada(agora) &&
                            (!estado.UltimoAvisoDaCopia.isValid() || estado.UltimoAvisoDaCopia.date() != agora.date());
            if (avisarDaCopia) {
                estado.UltimoAvisoDaCopia = agora;
                desde = estado.CopiaDesde();
            }
        });
    } catch (const EErro&) {
        // The flag may already be true when the save fails, so it is put back.
        avisarDaCopia = false;
    }
    if (avisarDaCopia) {
        emit CopiaAtrasada(Texto(TTextosBackup::kCopiaAtrasada).arg(TFormatosRegionais::DataCurta(desde.date())));
    }
}
