/*
 * Shared steps of the console commands: holding the folder, recovering an installation, signing
 * in, loading the version table and formatting output. Slow work goes through ExecutarVigiando,
 * which runs it on a worker thread while the calling thread watches the interruption flag. Entrar
 * must come before CarregarTabela, which needs the customer record it returns. Expected failures
 * are turned into TFimDoComando, so a command can call these steps in sequence without testing
 * results.
 */
#include "NucleoDoConsole.h"

#include "app/ArquivoIniLogin.h"
#include "download/AmbienteZentraWeb.h"
#include "download/BaixarArquivos.h"
#include "download/Instalacao.h"
#include "support/Arquivo.h"
#include "support/Encerramento.h"
#include "support/Log.h"
#include "webservices/Servicos.h"

#include <QLocale>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <exception>

namespace TNucleoDoConsole {

// Set by TConsole::SinalizarInterrupcao and not cleared here, so after one Ctrl-C later watched
// work is told to stop as well.
std::atomic<bool> g_interrompido{false};
// A signal handler may only touch lock-free atomics, so a platform without them must fail to
// build.
static_assert(std::atomic<bool>::is_always_lock_free);

void Registrar(const QString& texto) { TLog::SalvarSemFalhar(QStringLiteral("Console: ") + texto); }

// Runs the work on a pool thread and polls every 50 ms until it ends. On the first sight of the
// flag it passes the request on once, then keeps waiting: the work is never abandoned, which keeps
// the callers' captured references valid. It does not report the interruption itself; callers look
// at their result or call VerificarInterrupcao.
void ExecutarVigiando(const std::function<void()>& trabalho, const std::function<void()>& interromper)
{
    std::exception_ptr falha;
    QFuture<void> tarefa = QtConcurrent::run([&trabalho, &falha] {
        try {
            trabalho();
        } catch (...) {
            // Carried by hand because QtConcurrent would hand over an exception not derived from
            // QException as QUnhandledException, and the callers' typed handlers would miss it.
            falha = std::current_exception();
        }
    });
    bool avisado = false;
    while (!tarefa.isFinished()) {
        if (g_interrompido.load() && !avisado) {
            avisado = true;
            // Sign-in and table loading pass no callback and depend on the general request below.
            if (interromper) {
                interromper();
            }
            TEncerramento::Solicitar();
        }
        QThread::msleep(50);
    }
    tarefa.waitForFinished();
    if (falha) {
        std::rethrow_exception(falha);
    }
}

int CodigoDaFalha(TTipoDeFalha tipo)
{
    switch (tipo) {
    case TTipoDeFalha::Servidor:
        return TCodigoDeSaida::kServidorInacessivel;
    case TTipoDeFalha::Geral:
        break;
    }
    return TCodigoDeSaida::kFalhaNaEtapa;
}

void VerificarInterrupcao()
{
    if (g_interrompido.load()) {
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, T(TTextosConsole::kInterrompido)};
    }
}

// The caller owns the object, so the folder stays held for as long as the caller keeps it, not
// just during this call.
void ObterPasta(TExecucaoNaPasta& execucao)
{
    if (execucao.Obter()) {
        return;
    }
    // A lock file that cannot be used is no other run: waiting would never help.
    if (execucao.Recusa() == TExecucaoNaPasta::TRecusa::Inutilizavel) {
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, execucao.Mensagem()};
    }
    throw TFimDoComando{TCodigoDeSaida::kPastaOcupada, T(TTextosExecucaoNaPasta::kPastaOcupada)};
}

// Call it with the folder held. A failed recovery ends the command, so no new work starts on a
// half-settled folder.
void RecuperarInstalacao()
{
    try {
        TBaixarArquivos::RecuperarInstalacaoInterrompida(T(TMarca::kSigla));
    } catch (const EErro& erro) {
        Registrar(QStringLiteral("instalação interrompida: ") + erro.Mensagem());
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, erro.Mensagem()};
    }
}

// Signs in with the given number, or the saved one. The password comes from the option, then the
// environment variable, then the saved login. An option given empty still wins, and is refused
// below instead of falling through.
std::shared_ptr<TAutenticacaoRetorno> Entrar(const TOpcoesDoConsole& opcoes)
{
    TArquivoIniLogin arquivo;
    arquivo.CarregarLogin();
    const TLogin& salvo = arquivo.Login();
    const QString numero = opcoes.numero.isEmpty() ? salvo.Numero : opcoes.numero;
    QString senha;
    if (opcoes.senha) {
        senha = *opcoes.senha;
    } else if (const QString ambiente = qEnvironmentVariable("ORBITEL_SENHA"); !ambiente.isEmpty()) {
        senha = ambiente;
    } else if (opcoes.numero.isEmpty() || opcoes.numero == salvo.Numero) {
        senha = salvo.Senha;
    }
    if (numero.trimmed().isEmpty()) {
        throw TFimDoComando{TCodigoDeSaida::kLoginRecusado, T(TTextosConsole::kSemLogin)};
    }
    if (senha.trimmed().isEmpty()) {
        throw TFimDoComando{TCodigoDeSaida::kLoginRecusado, T(TTextosConsole::kSemSenha)};
    }

    std::unique_ptr<TAutenticacaoRetorno> retorno;
    try {
        ExecutarVigiando([&] {
            TAutenticacaoEnvio envio;
            envio.Dados().Empresa = T(TMarca::kSigla);
            envio.Dados().Login = numero;
            envio.Dados().Senha = senha.trimmed();
            retorno = TWebServiceAutenticacao().Login(envio.ToString());
        });
    } catch (const EErro& erro) {
        // Stopping a request can surface as an ordinary error, so Ctrl-C is ruled out before the
        // server is blamed.
        VerificarInterrupcao();
        // Only the message text tells refused credentials (exit 3) from an unreachable server
        // (exit 4).
        const bool recusado = erro.Mensagem() == T(TTextosServicos::kNaoAutenticado);
        Registrar(QStringLiteral("login falhou: ") + erro.Mensagem());
        throw TFimDoComando{recusado ? TCodigoDeSaida::kLoginRecusado : TCodigoDeSaida::kServidorInacessivel, erro.Mensagem()};
    }
    VerificarInterrupcao();
    return std::shared_ptr<TAutenticacaoRetorno>(retorno.release());
}

TTabelaCarregada CarregarTabela(const TAutenticacaoRetorno& cliente)
{
    TTabelaCarregada carregada;
    std::shared_ptr<TRetornaVersoes> especificas;
    try {
        ExecutarVigiando([&] {
            carregada.gerais.reset(TWebServiceRetornaVersoes().Retornar(T(TMarca::kEmpresa)).release());
            especificas.reset(
                TWebServiceRetornaVersoes().RetornarVersoesEspecificas(T(TMarca::kEmpresa), cliente.Dados().Numero).release());
        });
    } catch (const std::exception&) {
        // Ctrl-C is checked first here too; the other errors all become the same "no versions"
        // message.
        VerificarInterrupcao();
        throw TFimDoComando{TCodigoDeSaida::kServidorInacessivel, T(TTextosConsole::kSemVersoes)};
    }
    VerificarInterrupcao();
    // The general list must have entries, while the customer's specific list may be empty but must
    // have arrived.
    if (!carregada.gerais || carregada.gerais->Dados().empty() || !especificas) {
        throw TFimDoComando{TCodigoDeSaida::kServidorInacessivel, T(TTextosConsole::kSemVersoes)};
    }
    // A module whose installation another run is finishing still counts as the version it had.
    const QHash<QString, QString> pendentes = TEtapaDeInstalacao::VersoesAntesDaInstalacaoInterrompida();
    // A version found in pendentes takes precedence over the one TArquivo::Versao reports, which
    // may already be that of a half-finished installation.
    carregada.tabela = CarregarSistemasDoCliente(cliente.Dados(), TAmbienteZentraWeb::Validar(), [&pendentes](const QString& sigla) {
        const auto pendente = pendentes.constFind(sigla);
        return pendente != pendentes.cend() ? *pendente : TArquivo::Versao(sigla, QString());
    });
    // The general versions go in first and the customer's specific ones after them; keep this
    // order.
    carregada.tabela.AplicarVersoes(*carregada.gerais, false);
    carregada.tabela.AplicarVersoes(*especificas, true);
    return carregada;
}

bool Desatualizado(const TRegistroInstalacao& registro)
{
    return !registro.VersaoServidor.isEmpty() && TComparacaoDeVersoes::Menor(registro.VersaoCliente, registro.VersaoServidor);
}

// Aligns the rows under the headings, each column as wide as its longest cell. Cells beyond the
// last heading are dropped, and a short row just ends early.
QStringList Tabela(const QStringList& cabecalho, const std::vector<QStringList>& linhas)
{
    std::vector<qsizetype> larguras(static_cast<std::size_t>(cabecalho.size()), 0);
    const auto medir = [&](const QStringList& linha) {
        for (qsizetype i = 0; i < linha.size() && i < cabecalho.size(); ++i) {
            larguras[static_cast<std::size_t>(i)] = std::max(larguras[static_cast<std::size_t>(i)], linha[i].size());
        }
    };
    medir(cabecalho);
    for (const QStringList& linha : linhas) {
        medir(linha);
    }
    const auto formatar = [&](const QStringList& linha) {
        QString texto;
        for (qsizetype i = 0; i < linha.size() && i < cabecalho.size(); ++i) {
            // The last column is not padded, which avoids trailing spaces. The others get two
            // spaces after the padding: under "Código", with no longer cell, "AB" takes six
            // characters plus two.
            if (i + 1 == cabecalho.size()) {
                texto += linha[i];
            } else {
                texto += linha[i].leftJustified(larguras[static_cast<std::size_t>(i)]) + QStringLiteral("  ");
            }
        }
        return texto;
    };
    QStringList saida{formatar(cabecalho)};
    for (const QStringList& linha : linhas) {
        saida << formatar(linha);
    }
    return saida;
}

// Counts in steps of 1024 with one decimal and the Brazilian comma, whatever the system's locale:
// 1536 bytes show as 1,5 kilobytes.
QString Tamanho(qint64 bytes)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace TNucleoDoConsole
