// What the demo shows where there is no screen to look at, on the X server the demo started:
//
//   orbitel_demonstracao tela <arquivo.png>
//       the whole screen, as the user would see it (the program running on it).
//   orbitel_demonstracao execucao <pasta>
//       the customer of the saved sign-in signs in against the configured web API, the main
//       window loads the installations table, "Baixar agora" updates the marked modules
//       against the repository answering every question with yes, and the history page shows
//       the run. One picture of the window per step, and its texts on the standard output.
//
// The application folder is ORBITEL_DIRETORIO, prepared by orbitel_catalogo.

#include "app/ArquivoIniLogin.h"
#include "download/Historico.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/PaginaHistorico.h"
#include "platform/Plataforma.h"
#include "escrita/Excecoes.h"
#include "support/Mensagens.h"
#include "support/widgets/Imagens.h"
#include "webservices/Servicos.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

#include <cstdio>

namespace {

// UTF-8 also under Wine, where the local code page would be Windows-1252: the demo's terminal
// reads UTF-8.
void Dizer(const QString& texto)
{
    std::fputs((texto + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The user of the demo says yes to every question and reads every notice.
class TApresentadorDaDemonstracao final : public IApresentadorDeMensagens
{
public:
    int Apresentar(const QString& texto, const QString& titulo, TTipoMensagem tipo) override
    {
        const bool pergunta = tipo == TTipoMensagem::Confirmacao || tipo == TTipoMensagem::ConfirmacaoNaoPrimeiro;
        Dizer(QStringLiteral("  [caixa \"%1\"] %2 -> %3")
                  .arg(titulo, QString(texto).replace(QStringLiteral("\r\n"), QStringLiteral(" / ")),
                       pergunta ? QStringLiteral("Sim") : QStringLiteral("OK")));
        return pergunta ? TResposta::Sim : TResposta::Ok;
    }
};

void Fotografar(QWidget& janela, const QString& pasta, const QString& nome)
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    const QString arquivo = pasta + QLatin1Char('/') + nome;
    if (!janela.grab().save(arquivo)) {
        throw EErro(QStringLiteral("não foi possível gravar ") + arquivo);
    }
    Dizer(QStringLiteral("  imagem: ") + arquivo);
}

void DescreverTabela(const TFORM_PRINCIPAL& principal)
{
    const QAbstractItemModel* modelo = principal.Modelo();
    Dizer(QStringLiteral("  %1 %2 %3 %4 %5")
              .arg(QStringLiteral("Sigla"), -6)
              .arg(QStringLiteral("Sistema"), -24)
              .arg(QStringLiteral("Instalada"), -10)
              .arg(QStringLiteral("Disponível"), -11)
              .arg(QStringLiteral("Baixar")));
    for (int linha = 0; linha < modelo->rowCount(); ++linha) {
        const auto texto = [&](int coluna) { return modelo->index(linha, coluna).data().toString(); };
        QString baixar = texto(TModeloInstalacoes::ColunaBaixar);
        // The tick box is drawn, not a check state: 1 ticked, 0 not (4 and 5 on even rows).
        const int caixa = modelo->index(linha, TModeloInstalacoes::ColunaBaixar).data(TModeloInstalacoes::PapelCaixa).toInt();
        if (caixa >= 0) {
            baixar = caixa % 4 == 1 ? QStringLiteral("[x]") : QStringLiteral("[ ]");
        }
        Dizer(QStringLiteral("  %1 %2 %3 %4 %5")
                  .arg(modelo->index(linha, TModeloInstalacoes::ColunaSigla).data(TModeloInstalacoes::PapelCelula).toString(), -6)
                  .arg(texto(TModeloInstalacoes::ColunaSistema), -24)
                  .arg(texto(TModeloInstalacoes::ColunaInstalada), -10)
                  .arg(texto(TModeloInstalacoes::ColunaDisponivel), -11)
                  .arg(baixar));
    }
}

int Execucao(const QString& pasta)
{
    QDir().mkpath(pasta);
    DefinirApresentadorDeMensagens(std::make_shared<TApresentadorDaDemonstracao>());

    TArquivoIniLogin salvo;
    salvo.CarregarLogin();
    Dizer(QStringLiteral("Entrando como %1 (login salvo)...").arg(salvo.Login().Numero));
    std::shared_ptr<TAutenticacaoRetorno> cliente;
    {
        TAutenticacaoEnvio envio;
        envio.Dados().Empresa = QString::fromUtf16(TTextosPrincipal::kSigla);
        envio.Dados().Login = salvo.Login().Numero;
        envio.Dados().Senha = salvo.Login().Senha;
        cliente = TWebServiceAutenticacao().Login(envio.ToString());
    }
    Dizer(QStringLiteral("  cliente: %1, %2 - %3").arg(cliente->Dados().Razsoc, cliente->Dados().CId, cliente->Dados().Est));

    TFORM_PRINCIPAL principal(nullptr, cliente);
    principal.DispensarPrimeiraAtivacao();
    principal.show();
    principal.CarregarDadosEmThread();
    Dizer(QStringLiteral("Janela principal, aba Instalações:"));
    DescreverTabela(principal);
    Fotografar(principal, pasta, QStringLiteral("02-instalacoes.png"));

    Dizer(QStringLiteral("\"Baixar agora\": %1").arg(principal.ModulosSelecionados().join(QStringLiteral(", "))));
    principal.BaixarAgora();
    Dizer(QStringLiteral("Depois da atualização:"));
    DescreverTabela(principal);
    Fotografar(principal, pasta, QStringLiteral("03-atualizado.png"));

    principal.SelecionarAba(principal.findChild<QWidget*>(QStringLiteral("TS_HISTORICO")));
    principal.PaginaHistorico()->ConfigurarGrade();
    principal.CarregarHistoricoEmThread();
    Dizer(QStringLiteral("Aba Histórico:"));
    for (const QString& linha : TArquivoHistorico().CarregarHistorico()) {
        Dizer(QStringLiteral("  ") + linha);
    }
    Fotografar(principal, pasta, QStringLiteral("04-historico.png"));
    return principal.ModulosSelecionados().isEmpty() ? 0 : 1;
}

int Tela(const QString& arquivo)
{
    QScreen* tela = QGuiApplication::primaryScreen();
    if (tela == nullptr || !tela->grabWindow(0).save(arquivo)) {
        throw EErro(QStringLiteral("não foi possível fotografar a tela em ") + arquivo);
    }
    Dizer(QStringLiteral("  imagem: ") + arquivo);
    return 0;
}

int Executar(int argc, char* argv[])
{
    QApplication app(argc, argv);
    CarregarFontes();
    const QStringList argumentos = QCoreApplication::arguments();
    int estado = 2;
    try {
        if (argumentos.size() == 3 && argumentos[1] == QLatin1String("tela")) {
            estado = Tela(argumentos[2]);
        } else if (argumentos.size() == 3 && argumentos[1] == QLatin1String("execucao")) {
            estado = Execucao(argumentos[2]);
        } else {
            std::fputs("uso: orbitel_demonstracao tela <arquivo.png> | execucao <pasta>\n", stderr);
        }
    } catch (const EErro& erro) {
        std::fprintf(stderr, "orbitel_demonstracao: %s\n", erro.Mensagem().toUtf8().constData());
        estado = 1;
    }
    // The window's tasks end with the application, as they do in the program.
    QThreadPool::globalInstance()->waitForDone(10000);
    return estado;
}

} // namespace

int main(int argc, char* argv[])
{
    const int estado = Executar(argc, argv);
    // As the program ends (Plataforma.h says why): under Wine this tool hung in the runtime
    // libraries' unloading after its run, one exit in a few.
    Plataforma::EncerrarProcessoAtual(estado);
    return estado;
}
