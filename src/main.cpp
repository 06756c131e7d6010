#include "app/Aplicacao.h"
#include "app/Inicializacao.h"
#include "platform/Plataforma.h"
#include "support/Excecoes.h"
#include "support/Mensagens.h"
#include "support/widgets/ApresentadorQMessageBox.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcInicio, "orbitel.instancia.inicio")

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
    CarregarTraducaoDoQt(app);
    DefinirApresentadorDeMensagens(std::make_shared<TApresentadorQMessageBox>());

    try {
        TAplicacao::AguardarInstanciaAnterior();
        if (TInicializacao::TestesDeInstanciaUnica()) {
            return QApplication::exec();
        }

        auto ouvinte = Plataforma::CriarOuvinteDeInstancia(
            TAplicacao::Diretorio().toStdString(),
            {[] { qCDebug(lcInicio) << "pedido de exibição recebido"; }, [] { return false; }});
        if (!ouvinte->Iniciar()) {
            qCWarning(lcInicio) << "não foi possível atender pedidos de outras instâncias";
        }
        qCDebug(lcInicio) << "pronto";
        return QApplication::exec();
    } catch (const EErro& erro) {
        ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
    } catch (const EAbortoSilencioso&) {
    }
    return 1;
}
