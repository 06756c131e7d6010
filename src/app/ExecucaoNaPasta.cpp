#include "ExecucaoNaPasta.h"

#include "Aplicacao.h"
#include "platform/Plataforma.h"
#include "support/Log.h"

#include <QDir>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

QMutex g_trava;
int g_execucoes = 0;           // guarded by g_trava
bool g_exclusivaAtiva = false; // guarded by g_trava
std::unique_ptr<Plataforma::TravaDeExecucao> g_travaDaPasta; // guarded by g_trava
std::atomic<TExecucaoNaPasta::TPrograma> g_programa{TExecucaoNaPasta::TPrograma::Janela};

constexpr char kSeparador = '|';

// The holder's line in the lock file: what program, and whose.
std::string Nota()
{
    const char* tipo = g_programa.load() == TExecucaoNaPasta::TPrograma::Console ? "console" : "janela";
    return std::string(tipo) + kSeparador + Plataforma::UsuarioAtual();
}

// Whatever the file holds (its writer may be any user of the folder): a known kind and a
// printable name, or no holder named at all.
QString TextoDoDono(const std::string& nota)
{
    const QString texto = QString::fromUtf8(nota.data(), static_cast<qsizetype>(nota.size()));
    const qsizetype separador = texto.indexOf(QLatin1Char(kSeparador));
    if (separador < 0) {
        return QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaOutra);
    }
    const QString tipo = texto.left(separador);
    const QString usuario = texto.mid(separador + 1);
    const bool nomeLegivel = !usuario.isEmpty() && usuario.size() <= 128 &&
                             std::all_of(usuario.cbegin(), usuario.cend(), [](QChar c) { return c.isPrint(); });
    if (!nomeLegivel) {
        return QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaOutra);
    }
    if (tipo == QLatin1String("console")) {
        return QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaConsoleDoUsuario).arg(usuario);
    }
    if (tipo == QLatin1String("janela")) {
        return QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaJanelaDoUsuario).arg(usuario);
    }
    return QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaOutra);
}

} // namespace

void TExecucaoNaPasta::DefinirPrograma(TPrograma programa) { g_programa = programa; }

TExecucaoNaPasta::~TExecucaoNaPasta()
{
    // An object whose Obter failed holds no share and must not lower the count.
    if (!m_obtida) {
        return;
    }
    QMutexLocker trava(&g_trava);
    if (m_modo == TModo::Exclusiva) {
        g_exclusivaAtiva = false;
    }
    if (--g_execucoes == 0) {
        g_travaDaPasta.reset();
    }
}

bool TExecucaoNaPasta::Obter()
{
    if (m_obtida) {
        return true;
    }
    m_recusa = TRecusa::Nenhuma;
    m_mensagem.clear();
    QMutexLocker trava(&g_trava);
    // A window left by a log-off may still be running while the new one starts.
    if (m_modo == TModo::Exclusiva && g_exclusivaAtiva) {
        m_recusa = TRecusa::Ocupada;
        m_mensagem = QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaNestaJanela);
        return false;
    }
    if (g_execucoes == 0) {
        Plataforma::SituacaoDaTrava situacao;
        g_travaDaPasta = Plataforma::ObterTravaDeExecucao(QDir::toNativeSeparators(TAplicacao::Diretorio()).toStdString(),
                                                          Nota(), situacao);
        if (!g_travaDaPasta) {
            if (situacao.ocupada) {
                m_recusa = TRecusa::Ocupada;
                m_mensagem = TextoDoDono(situacao.dono);
                return false;
            }
            const QString arquivo =
                QDir::toNativeSeparators(TAplicacao::Diretorio() + QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao));
            const QString motivo = QString::fromStdString(situacao.motivo);
            m_recusa = TRecusa::Inutilizavel;
            m_mensagem = QString::fromUtf16(TTextosExecucaoNaPasta::kTravaInutilizavel).arg(arquivo, motivo);
            TLog::SalvarSemFalhar(QStringLiteral("Não foi possível obter a trava de execução da pasta (%1): %2; a execução "
                                                 "não foi iniciada.")
                                      .arg(arquivo, motivo));
            return false;
        }
    }
    ++g_execucoes;
    if (m_modo == TModo::Exclusiva) {
        g_exclusivaAtiva = true;
    }
    m_obtida = true;
    return true;
}
