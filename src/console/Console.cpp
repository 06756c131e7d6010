#include "Console.h"

#include "app/ExecucaoNaPasta.h"

#include "NucleoDoConsole.h"
#include "SaidaDoConsole.h"

#include "app/Aplicacao.h"
#include "download/Instalacao.h"
#include "download/TextosDownload.h"
#include "support/Encerramento.h"
#include "escrita/Excecoes.h"
#include "support/Mensagens.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace TNucleoDoConsole;

namespace {

// The boxes the engine would put in front of a user: printed, and answered as a user who is not
// there would answer them. The open-programs box is answered by --aguardar.
class TApresentadorDoConsole final : public IApresentadorDeMensagens
{
public:
    TApresentadorDoConsole(TSaidaDoConsole& saida, std::optional<int> aguardarSegundos)
        : m_saida(saida), m_aguardarSegundos(aguardarSegundos)
    {
    }

    int Apresentar(const QString& texto, const QString& /*titulo*/, TTipoMensagem tipo) override
    {
        // The question is recognised by its text as well as its type, so any other retry box gets
        // the negative answer at once.
        if (tipo == TTipoMensagem::AvisoRepetir && texto == T(TTextosInstalacao::kSistemasAbertos)) {
            return SistemasAbertos();
        }
        // The run's general failure notice says nothing a console user can act on; the command
        // prints the reason instead.
        if (texto == T(TTextosDownload::kAvisoDeFalha)) {
            return RespostaNegativa(tipo);
        }
        m_saida.Erro(texto);
        return RespostaNegativa(tipo);
    }

    bool SistemasAbertosRecusados() const { return m_sistemasAbertos.load(); }

private:
    // The first question starts the deadline and each later one shares it. Every question sleeps
    // for at most 2 s and then asks for a retry: with 5 s to wait, the sleeps are about 2, 2 and 1
    // s, and the fourth question finds the deadline expired and cancels. Without a waiting time it
    // cancels at once.
    int SistemasAbertos()
    {
        if (m_aguardarSegundos && !g_interrompido.load()) {
            if (!m_prazo) {
                m_prazo = QDeadlineTimer(static_cast<qint64>(*m_aguardarSegundos) * 1000);
                m_saida.Linha(T(TTextosConsole::kAguardandoSistemas).arg(*m_aguardarSegundos));
            }
            if (!m_prazo->hasExpired()) {
                TEncerramento::Dormir(static_cast<int>(std::min<qint64>(2000, m_prazo->remainingTime())));
                // Looked at again after the sleep, so an interruption during the wait cancels
                // instead of starting another round.
                if (!g_interrompido.load()) {
                    return TResposta::Repetir;
                }
            }
        }
        m_sistemasAbertos = true;
        return TResposta::Cancelar;
    }

    TSaidaDoConsole& m_saida;
    std::optional<int> m_aguardarSegundos;
    std::optional<QDeadlineTimer> m_prazo; // only the download task asks
    // Atomic because the download's worker thread sets it and the thread in Executar reads it.
    std::atomic<bool> m_sistemasAbertos{false};
};

// Installs a presenter for the life of the object and restores the previous one on destruction,
// also when a command throws. It cannot be copied, since each copy would restore the old presenter
// at its own end.
class TApresentadorAtivo
{
public:
    explicit TApresentadorAtivo(std::shared_ptr<IApresentadorDeMensagens> apresentador)
        : m_anterior(DefinirApresentadorDeMensagens(std::move(apresentador)))
    {
    }
    ~TApresentadorAtivo() { DefinirApresentadorDeMensagens(m_anterior); }
    TApresentadorAtivo(const TApresentadorAtivo&) = delete;
    TApresentadorAtivo& operator=(const TApresentadorAtivo&) = delete;

private:
    std::shared_ptr<IApresentadorDeMensagens> m_anterior;
};

} // namespace

TConsole::TConsole(TSaidaDoConsole& saida) : m_saida(saida)
{
    // A window refused by this run names it as a console's.
    TExecucaoNaPasta::DefinirPrograma(TExecucaoNaPasta::TPrograma::Console);
}

void TConsole::SinalizarInterrupcao() { g_interrompido.store(true); }

int TConsole::Executar(const QStringList& argumentos)
{
    QString erro;
    const TOpcoesDoConsole opcoes = TOpcoesDoConsole::Ler(argumentos, erro);
    if (opcoes.ajuda && erro.isEmpty()) {
        m_saida.Linha(TextoDeAjuda());
        return TCodigoDeSaida::kSucesso;
    }
    if (!erro.isEmpty()) {
        m_saida.Erro(erro);
        m_saida.Erro(T(TTextosConsole::kUseAjuda));
        return TCodigoDeSaida::kUsoIncorreto;
    }

    // Any box the logic would show goes to the console; nothing ever waits for a keyboard.
    auto apresentador = std::make_shared<TApresentadorDoConsole>(m_saida, opcoes.aguardarSegundos);
    TApresentadorAtivo ativo(apresentador);
    // A scheduled console may be the first to run after a self-update died midway: the window's
    // autostart needs the program under its name.
    TAplicacao::RecuperarTrocaInterrompida();
    try {
        if (opcoes.comando == QStringLiteral("status")) {
            return Status(opcoes);
        }
        if (opcoes.comando == QStringLiteral("atualizar")) {
            try {
                return Atualizar(opcoes);
            } catch (const TFimDoComando&) {
                if (apresentador->SistemasAbertosRecusados()) {
                    throw TFimDoComando{TCodigoDeSaida::kSistemasAbertos, T(TTextosConsole::kSistemasAbertos)};
                }
                throw;
            }
        }
        if (opcoes.comando == QStringLiteral("validar")) {
            return Validar(opcoes);
        }
        if (opcoes.comando == QStringLiteral("backup")) {
            return Backup(opcoes);
        }
        return Historico(opcoes);
    } catch (const TFimDoComando& fim) {
        if (!fim.mensagem.isEmpty()) {
            m_saida.Erro(fim.mensagem);
        }
        return fim.codigo;
    } catch (const EErro& falha) {
        m_saida.Erro(falha.Mensagem());
    } catch (const std::exception& falha) {
        m_saida.Erro(QString::fromLocal8Bit(falha.what()));
    } catch (const EAbortoSilencioso&) {
        if (g_interrompido.load()) {
            m_saida.Erro(T(TTextosConsole::kInterrompido));
            return TCodigoDeSaida::kInterrompido;
        }
    }
    return TCodigoDeSaida::kFalhaNaEtapa;
}
