#include "app/Aplicacao.h"
#include "app/widgets/FormLogin.h"
#include "platform/Plataforma.h"
#include "support/Encerramento.h"
#include "escrita/Excecoes.h"
#include "support/LacoDeEventos.h"
#include "support/Mensagens.h"
#include "support/Sinais.h"
#include "support/widgets/ApresentadorQMessageBox.h"
#include "support/widgets/Imagens.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLibraryInfo>
#include <QThreadPool>
#include <QTranslator>

namespace {

void CarregarTraducaoDoQt(QApplication& app)
{
    // Qt's own texts (Sim / Não on the message boxes) in Brazilian Portuguese, whatever the
    // machine's language.
    auto* traducao = new QTranslator(&app);
    const QString nome = QStringLiteral("qtbase_pt_BR");
    if (traducao->load(nome, TAplicacao::Diretorio() + QStringLiteral("translations")) ||
        traducao->load(nome, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(traducao);
    }
}

// The worker tasks end, and their threads with them, before the program does: a task cut off
// midway would leave its run or its file half done. The tasks are asked to stop first and the
// event loop keeps turning meanwhile, since a task may be waiting for the window's thread;
// bounded, as every wait of the program.
void EncerrarTarefas()
{
    TEncerramento::Solicitar();
    QThreadPool* tarefas = QThreadPool::globalInstance();
    const QDeadlineTimer prazo(10000);
    while (!tarefas->waitForDone(20) && !prazo.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

int Executar(int argc, char* argv[])
{
    PrepararLacoDeEventos();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbitel"));
    QApplication::setQuitOnLastWindowClosed(false);
    // A log-out or a shutdown ends the program through its own quit, as "Sair" does.
    TSinais::EncaminharAoEncerramento();
    // The system's own end of the session (WM_ENDSESSION on Windows) reaches the program as
    // Qt's quit, which a window left on screen vetoes: it becomes the program's own.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { TEncerramento::Solicitar(); });
    CarregarFontes();
    CarregarTraducaoDoQt(app);
    DefinirApresentadorDeMensagens(std::make_shared<TApresentadorQMessageBox>());

    int estado = 1;
    try {
        TAplicacao::RecuperarTrocaInterrompida();
        TAplicacao::ConfirmarInicio();
        TAplicacao::AguardarInstanciaAnterior();
        // The login window is the program's first window; its creation runs the start-up.
        TFORM_LOGIN login;
        estado = TEncerramento::ExecutarLacoPrincipal();
        EncerrarTarefas();
    } catch (const EErro& erro) {
        ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
    } catch (const EAbortoSilencioso&) {
    }
    // Whatever the windows' going away started, too.
    EncerrarTarefas();
    return estado;
}

} // namespace

int main(int argc, char* argv[])
{
    const int estado = Executar(argc, argv);
    // Every window, file and task of the program is gone by now.
    Plataforma::EncerrarProcessoAtual(estado);
    return estado;
}
