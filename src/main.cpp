#include "app/Aplicacao.h"
#include "app/widgets/FormLogin.h"
#include "support/Encerramento.h"
#include "support/Excecoes.h"
#include "support/Mensagens.h"
#include "support/widgets/ApresentadorQMessageBox.h"
#include "support/widgets/Imagens.h"

#include <QApplication>
#include <QLibraryInfo>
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

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbitel"));
    QApplication::setQuitOnLastWindowClosed(false);
    CarregarFontes();
    CarregarTraducaoDoQt(app);
    DefinirApresentadorDeMensagens(std::make_shared<TApresentadorQMessageBox>());

    try {
        TAplicacao::ConfirmarInicio();
        TAplicacao::AguardarInstanciaAnterior();
        // The login window is the program's first window; its creation runs the start-up.
        TFORM_LOGIN login;
        return TEncerramento::ExecutarLacoPrincipal();
    } catch (const EErro& erro) {
        ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
    } catch (const EAbortoSilencioso&) {
    }
    return 1;
}
