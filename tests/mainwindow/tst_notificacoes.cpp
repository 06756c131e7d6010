/*
 * Tests the notice that tells the user of newer module versions, from its text to its button.
 * Small helpers build tables by hand and find the notice windows that are open. The first tests
 * check the lines and the slide's geometry as plain values; the next shows one real window and
 * follows it until it closes. The last goes through the main window with a local server, where a
 * load fills the table, the table gives the lines, and the button leads back to the installations
 * page. Notices are top-level windows counted across the process, so they are closed after each
 * test.
 */
#include "comum/EscritorPE.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "mainwindow/NotificacoesSistemas.h"
#include "mainwindow/widgets/FormNotificacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/PaginaInstalacoes.h"
#include "support/Cores.h"
#include "support/widgets/Desenhados.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

#include <atomic>

// Lets a whole table travel as a column of test data. It must stand outside the anonymous
// namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(TTabelaInstalacoes)

namespace {

// Makes one table row without a load. The texts are read as Latin-1, and the fixed date is the one
// repeated in the expected lines.
TRegistroInstalacao Registro(const char* sigla, const char* instalada, const char* publicada)
{
    TRegistroInstalacao registro;
    registro.SiglaSistema = QLatin1String(sigla);
    registro.NomeSistema = QStringLiteral("Sistema ") + registro.SiglaSistema;
    registro.VersaoCliente = QLatin1String(instalada);
    registro.VersaoServidor = QLatin1String(publicada);
    registro.DataLiberacao = QStringLiteral("01/12/2026 11:30:00");
    return registro;
}

// Adds the rows in the order given, which is also the order the notice's lines must follow.
TTabelaInstalacoes Tabela(std::initializer_list<TRegistroInstalacao> registros)
{
    TTabelaInstalacoes tabela;
    for (const TRegistroInstalacao& registro : registros) {
        tabela.Adicionar(registro);
    }
    return tabela;
}

// Lists the notice windows that exist now, hidden ones included. Qt promises no order for
// top-level widgets, so the position in the result tells nothing about which came first.
std::vector<TFORM_NOTIFICACOES*> Notificacoes()
{
    std::vector<TFORM_NOTIFICACOES*> janelas;
    for (QWidget* janela : QApplication::topLevelWidgets()) {
        if (auto* notificacao = qobject_cast<TFORM_NOTIFICACOES*>(janela)) {
            janelas.push_back(notificacao);
        }
    }
    return janelas;
}

// Closing a notice schedules its deletion; the posted events are run at once so that the next
// count starts from zero.
void FecharNotificacoes()
{
    for (TFORM_NOTIFICACOES* janela : Notificacoes()) {
        janela->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The notice of new versions: its lines, when it shows, where it rests, and its button.
class TstNotificacoes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qunsetenv("AMBIENTE_SISTEMA");
    }

    // Runs after each test function and data row, also after a failed one, so a leftover notice
    // cannot upset the counts in pelaJanelaPrincipal.
    void cleanup() { FecharNotificacoes(); }

    void linhas_data()
    {
        QTest::addColumn<TTabelaInstalacoes>("tabela");
        QTest::addColumn<bool>("indisponivel");
        QTest::addColumn<QStringList>("exibidas"); // empty: no window
        const QString cabecalho = QStringLiteral("Atualizações disponíveis:");
        // Two of the five belong in the notice. VE goes from 3.1 to 3.2, and CT counts because
        // 3.10 is less than 3.9 as text. FI is equal, ES is not installed, and PD has 2.0 against
        // an older 1.0.
        const TTabelaInstalacoes duasDesatualizadas =
            Tabela({Registro("VE", "3.1", "3.2"), Registro("FI", "1.00", "1.00"), Registro("ES", "-", "2.0"), Registro("CT", "3.10", "3.9"),
                    Registro("PD", "2.0", "1.0")});
        QTest::newRow("duas desatualizadas, na ordem da tabela")
            << duasDesatualizadas << false
            << QStringList({cabecalho, QString(), QStringLiteral("VE versão 3.2 desde 01/12/2026 11:30:00"),
                            QStringLiteral("CT versão 3.9 desde 01/12/2026 11:30:00")});
        // Modules that are not installed give no notice, and the hyphen is recognised even with
        // spaces around it.
        QTest::newRow("só um módulo não instalado") << Tabela({Registro("ES", "-", "2.0"), Registro("FA", " - ", "1.0")}) << false
                                                    << QStringList();
        // The same table that gave two lines above gives none once it is marked unavailable.
        QTest::newRow("tabela indisponível") << duasDesatualizadas << true << QStringList();
        QTest::newRow("tabela vazia") << TTabelaInstalacoes() << false << QStringList();
    }

    void linhas()
    {
        QFETCH(TTabelaInstalacoes, tabela);
        QFETCH(bool, indisponivel);
        QFETCH(QStringList, exibidas);
        TNotificacoesSistemas notificacoes(tabela);
        // Called twice on purpose: if the second call added to the first, the lines would come out
        // doubled.
        notificacoes.GravarNotificacoes();
        // A second call starts over.
        notificacoes.GravarNotificacoes();
        QStringList mostradas;
        // Tells "not called" from "called with an empty list", which the captured lines alone
        // could not.
        int vezes = 0;
        notificacoes.MostrarNotificacoes(indisponivel, [&](const QStringList& linhas) {
            mostradas = linhas;
            ++vezes;
        });
        QCOMPARE(vezes, exibidas.isEmpty() ? 0 : 1);
        QCOMPARE(mostradas, exibidas);
    }

    // The notice is created at the right edge with its top on the screen's last pixel row, and
    // ends resting on the bottom of the free area. Sizes include the window frame.
    void trajeto_data()
    {
        QTest::addColumn<QRect>("tela");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("tamanho");
        QTest::addColumn<QPoint>("criacao");
        QTest::addColumn<QPoint>("fim");
        QTest::addColumn<bool>("desliza");
        // 199 of client area under a 31-pixel title bar.
        const QSize janela(460, 230);
        // x is 1920 - 460 = 1460, and the start is row 1079 of a 1080 screen. The end uses the
        // free area instead, 1040 - 230 = 810, so the notice stops above the taskbar.
        QTest::newRow("1080 com área de 1040") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1040) << janela << QPoint(1460, 1079)
                                               << QPoint(1460, 1040 - 230) << true;
        QTest::newRow("sem barra de tarefas") << QRect(0, 0, 1366, 768) << QRect(0, 0, 1366, 768) << janela << QPoint(906, 767)
                                              << QPoint(906, 538) << true;
        // The screen's own offset counts: 1920 + 1280 - 460 = 2740, not a position on the first
        // screen.
        QTest::newRow("segunda tela à direita") << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 984) << janela
                                                << QPoint(2740, 1023) << QPoint(2740, 754) << true;
        // The end would be 1040 - 230 = 810, below the creation point at 99. There is no way up,
        // so the window stays where it was created.
        QTest::newRow("tela acima do fim") << QRect(0, 0, 800, 100) << QRect(0, 0, 800, 1040) << janela << QPoint(340, 99)
                                           << QPoint(340, 99) << false;
    }

    void trajeto()
    {
        QFETCH(QRect, tela);
        QFETCH(QRect, area);
        QFETCH(QSize, tamanho);
        QFETCH(QPoint, criacao);
        QFETCH(QPoint, fim);
        QFETCH(bool, desliza);
        const TTrajetoDaNotificacao trajeto = TrajetoDaNotificacao(tela, area, tamanho);
        QCOMPARE(trajeto.Criacao, criacao);
        QCOMPARE(trajeto.Fim, fim);
        QCOMPARE(trajeto.Desliza, desliza);
        // The slide begins one pixel below the creation point, for example 1080 after 1079.
        // Without a slide the start has no use and is not compared.
        if (desliza) {
            QCOMPARE(trajeto.Inicio, criacao + QPoint(0, 1));
        }
    }

    // Follows one real window from construction to deletion: contents, position before and after
    // it is shown, slide and closing.
    void janelaSobeEFechaSozinha()
    {
        const QStringList linhas{QStringLiteral("Atualizações disponíveis:"), QString(), QStringLiteral("VE versão 3.2 desde 01/12/2026")};
        // The window deletes itself when closed, so it is held by a QPointer that turns null
        // instead of by an owner.
        QPointer<TFORM_NOTIFICACOES> janela = new TFORM_NOTIFICACOES(linhas);
        QCOMPARE(janela->size(), QSize(460, 199));
        QCOMPARE(janela->windowTitle(), QStringLiteral("Orbitel"));
        QVERIFY(janela->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The window type shares its bits with other flags, so the mask is needed before
        // comparing.
        QCOMPARE(janela->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QCOMPARE(janela->findChild<QPlainTextEdit*>(QStringLiteral("ME_SISTEMASNOVAVERSAO"))->toPlainText(), linhas.join(QLatin1Char('\n')));
        QCOMPARE(janela->findChild<QPushButton*>(QStringLiteral("BBT_DETALHESATUALIZACAO"))->text(),
                 QStringLiteral("Ver detalhes e baixar atualizações"));
        // isHidden is used because the window has not been shown yet: isVisible would be false for
        // the three logos alike.
        QVERIFY(!janela->findChild<QLabel*>(QStringLiteral("IMG_LOGOVT"))->isHidden());
        QVERIFY(janela->findChild<QLabel*>(QStringLiteral("IMG_LOGOKF"))->isHidden());
        QVERIFY(janela->findChild<QLabel*>(QStringLiteral("IMG_LOGOZT"))->isHidden());

        const QScreen* tela = QGuiApplication::primaryScreen();
        // Before show() the frame has no title bar yet. The creation point depends on the width
        // and the screen, not on the height, so it can already be checked.
        QCOMPARE(janela->pos(), TrajetoDaNotificacao(tela->geometry(), tela->availableGeometry(), janela->frameGeometry().size()).Criacao);
        janela->show();
        // Only a shown window knows its frame.
        const TTrajetoDaNotificacao trajeto = TrajetoDaNotificacao(tela->geometry(), tela->availableGeometry(), janela->frameGeometry().size());
        // The slide runs on the event loop: the window starts below and rises while events flow.
        QVERIFY(janela->Deslizamento().state() == QAbstractAnimation::Running);
        // Still below its resting place right after show(), which proves that show() does not wait
        // for the slide.
        QVERIFY(janela->pos().y() > trajeto.Fim.y());
        QTRY_VERIFY_WITH_TIMEOUT(janela->Deslizamento().state() == QAbstractAnimation::Stopped, 20000);
        QCOMPARE(janela->pos(), trajeto.Fim);

        janela->close();
        QTRY_VERIFY(janela.isNull());
    }

    // Takes the whole path from the server's reply to the button. The number of open notices is
    // carried from step to step: one, three, two, then none.
    void pelaJanelaPrincipal()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste api;
        api.Configurar(pasta);
        // Switches the server's reply between a list and an error. It is atomic because the
        // route's handler may read it from another thread.
        std::atomic<bool> disponivel{true};
        api.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"), [&disponivel](const TPedidoRecebido&) {
            if (!disponivel) {
                return TRespostaDeTeste{500, "{}"};
            }
            return TRespostaDeTeste{200, R"({"dados":[)"
                                         R"({"modulo":"VE","versao":"3.2","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false},)"
                                         R"({"modulo":"FI","versao":"1.0","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false},)"
                                         R"({"modulo":"ES","versao":"2.0","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false}]})"};
        });
        api.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
        // VE and FI are written older than their published 3.2 and 1.0. ES gets no file, so it
        // must be missing from the notice.
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1));
        pasta.Escrever(QStringLiteral("FI.exe"), Modulo(0, 9));
        auto cliente = std::make_shared<TAutenticacaoRetorno>();
        // FI comes last here but second in the server's reply, so the notice's order shows that
        // the lines follow the customer's products.
        for (const char* codigo : {"VE", "ES", "FI"}) {
            AutenticacaoRetornoJson::TProdutos produto;
            produto.Codigo = QLatin1String(codigo);
            produto.Descricao = QStringLiteral("Sistema ") + QLatin1String(codigo);
            cliente->Dados().Produtos().push_back(produto);
        }
        TFORM_PRINCIPAL principal(nullptr, cliente);
        principal.DispensarPrimeiraAtivacao();
        principal.CarregarDadosEmThread();
        principal.MostrarNotificacoesDosSistemasEmThread();
        QCOMPARE(Notificacoes().size(), 1u);
        const QStringList linhas =
            Notificacoes()[0]->findChild<QPlainTextEdit*>(QStringLiteral("ME_SISTEMASNOVAVERSAO"))->toPlainText().split(QLatin1Char('\n'));
        // The heading, a blank line and the two outdated modules. The dates are left out of the
        // checks below, which compare the beginnings.
        QCOMPARE(linhas.size(), 4);
        QVERIFY2(linhas[2].startsWith(QStringLiteral("VE versão 3.2 desde ")), qPrintable(linhas[2]));
        QVERIFY2(linhas[3].startsWith(QStringLiteral("FI versão 1.0 desde ")), qPrintable(linhas[3]));

        // Each "Recarregar lista" brings one more, above the others.
        for (int i = 0; i < 2; ++i) {
            // The signal is handled before emit returns, reload and notice included, so the count
            // can be read right after the loop.
            emit principal.PaginaInstalacoes()->RecarregarSolicitado();
        }
        QCOMPARE(Notificacoes().size(), 3u);

        // The button, with the main window hidden on another page.
        principal.SelecionarAba(principal.findChild<QWidget*>(QStringLiteral("TS_BACKUP")));
        // Hidden and on another page, so the button has to do both: bring the window back and
        // change the page.
        principal.hide();
        // Which of the three is picked does not matter, since they came from the same lists.
        QPointer<TFORM_NOTIFICACOES> notificacao = Notificacoes()[0];
        QTest::mouseClick(notificacao->findChild<QPushButton*>(QStringLiteral("BBT_DETALHESATUALIZACAO")), Qt::LeftButton);
        QVERIFY(principal.isVisible());
        QCOMPARE(principal.findChild<QStackedWidget*>(QStringLiteral("PC_ATUALIZACOES"))->currentWidget(),
                 static_cast<QWidget*>(principal.PaginaInstalacoes()));
        // The tab's shape must follow the page: the open one takes the brand colour and the one
        // left behind turns white.
        QCOMPARE(principal.findChild<TForma*>(QStringLiteral("SH_TS_INSTALACOES"))->Preenchimento(), TCores::Marca());
        QCOMPARE(principal.findChild<TForma*>(QStringLiteral("SH_TS_BACKUP"))->Preenchimento(), QColor(Qt::white));
        QTRY_VERIFY(notificacao.isNull());
        // The click closed its own notice and left the other two open.
        QCOMPARE(Notificacoes().size(), 2u);

        // The table unavailable: no notice, whatever is installed.
        FecharNotificacoes();
        // From here the server answers 500. The modules on disk are still outdated, so the lack of
        // a notice can come only from the table being unavailable.
        disponivel = false;
        emit principal.PaginaInstalacoes()->RecarregarSolicitado();
        QVERIFY(principal.Indisponivel());
        QCOMPARE(Notificacoes().size(), 0u);
    }
};

// The moc output is included after the class because the class is declared in this .cpp file.
QTEST_MAIN(TstNotificacoes)
#include "tst_notificacoes.moc"
