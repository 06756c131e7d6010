/*
 * Runs the login window and the main window against a scripted server and message presenter, and
 * checks what the user sees, what was requested and what reached the disk. A test first builds a
 * TAmbiente, then changes routes or saves a login, and then constructs TFORM_LOGIN, whose
 * constructor already performs the start-up sign-in. So the folder, the server and the tray
 * setting have to be in place before the window exists. The shutdown request, the tray setting and
 * the environment variables are shared by the whole process, and init() puts them back before the
 * next test.
 */
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "app/widgets/FormLogin.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/GradeInstalacoes.h"
#include "formatos/ArquivoIni.h"
#include "support/Encerramento.h"
#include "support/Sessao.h"
#include "support/widgets/Imagens.h"
#include "webservices/Servicos.h"

#include "app/CriptografiaInternaOB.h"
#include "support/Cores.h"

#include <QAction>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// A window that stays on screen when asked to close.
class TJanelaQueFica : public QWidget
{
protected:
    // Ignoring the event makes close() return false and leaves the widget visible, which is what
    // holds back Qt's ordinary quit in sairComUmaJanelaQueNaoFechaNaTela.
    void closeEvent(QCloseEvent* evento) override { evento->ignore(); }
};

} // namespace

// The login window and the main window driven through their controls, against a local HTTPS
// server standing in for the web API.
class TstJanelas : public QObject
{
    Q_OBJECT

private:
    // Both folders belong to the test object, because the environment variables set in
    // initTestCase() point at them until the last test has run.
    QTemporaryDir m_configuracao;
    QTemporaryDir m_execucao;

    // Declare it before the windows of a test: locals are destroyed in reverse order, so the
    // windows go first, while their folder, server and presenter still exist.
    struct TAmbiente
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        std::shared_ptr<TApresentadorRoteirizado> mensagens = std::make_shared<TApresentadorRoteirizado>();
        // Takes the presenter from the member above, so the two must keep this order. The shared
        // pointer lets a test queue answers in the same presenter and read its calls.
        TApresentadorInstalado instalado{mensagens};

        // By default the sign-in succeeds with the customer below. The wrong-password tests pass
        // an empty body with status 400. A test can also set the login route again before it
        // builds the window.
        explicit TAmbiente(const QByteArray& respostaDoLogin = kClienteOk, int status = 200)
        {
            servidor.Configurar(pasta);
            servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), TRespostaDeTeste{status, respostaDoLogin});
            // The module code matches the one product in kClienteOk, so the customer's product has
            // a published version.
            servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                          TRespostaDeTeste{200, R"({"dados":[{"modulo":"VTFAT","versao":"3.18","datapub":"2026-12-01T00:00:00Z"}]})"});
            servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
            // The coding library must be in the folder before a login is saved with a password,
            // since without it the password is left out of the file.
            QVERIFY(CopiarCodt(pasta));
        }

        // Writes the file through the program's own class. An empty password turns into
        // Salvar(false), which leaves the password key out. Call it before constructing the
        // window, which reads the file as it starts.
        void SalvarLogin(const QString& numero, const QString& senha) const
        {
            TArquivoIniLogin arquivo;
            arquivo.Login().Numero = numero;
            arquivo.Login().Senha = senha;
            arquivo.Salvar(!senha.isEmpty());
        }

        // The sign-in requests only: the self-update asks the same server for the published version.
        std::vector<TPedidoRecebido> Logins() const
        {
            // Copies keep the order of Pedidos(), so front() is the first sign-in and back() the
            // latest. Both need at least one sign-in to have reached the server.
            std::vector<TPedidoRecebido> logins;
            for (const auto& p : servidor.Pedidos()) {
                if (p.caminho.endsWith(QStringLiteral("v2/login"))) {
                    logins.push_back(p);
                }
            }
            return logins;
        }

        // Applies the same path filter as Logins() but copies nothing, which suits the timer that
        // polls it every 10 ms.
        int PedidosDeLogin() const
        {
            int n = 0;
            for (const auto& p : servidor.Pedidos()) {
                n += p.caminho.endsWith(QStringLiteral("v2/login")) ? 1 : 0;
            }
            return n;
        }
    };

    // The values come back in the assertions in other forms: cId and est are shown as "Joinville -
    // SC", and the dtcad of 2014-03-17 is shown as 17/03/2014. The source text is UTF-8, while the
    // saved file holds the name in Windows-1252.
    static inline const QByteArray kClienteOk =
        R"({"dados":{"numero":"12345678000195","razsoc":"Padaria Pão Quente","cId":"Joinville","est":"SC","email":"a@b.com",)"
        R"("dtcad":"2014-03-17T00:00:00.000Z","produtos":[{"codigo":"VTFAT","descricao":"Faturamento"}]}})";

    // Finds a control at any depth by its object name and type. A control that is missing or of
    // another type ends the whole test program through qFatal, so use it just for controls that
    // must exist.
    template <typename T>
    static T* Controle(QWidget* janela, const char* nome)
    {
        T* controle = janela->findChild<T*>(QString::fromLatin1(nome));
        if (controle == nullptr) {
            qFatal("control %s not found", nome);
        }
        return controle;
    }

    static void ComBandeja(bool disponivel)
    {
        // The lambda holds its own copy of the flag, so it stays valid after this function
        // returns. It remains in force until it is replaced.
        TSessao::BandejaDisponivel = [disponivel] { return disponivel; };
    }

    // Objects released with deleteLater() wait for the event loop, which these tests mostly do not
    // run. Sending the deferred deletions by hand destroys them now, for whichever object they
    // were posted.
    static void DescartarJanelasExcluidas() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    // Runs once, before the first test, so that settings and keys go to temporary folders and not
    // to those of the user running the suite.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configuracao.path()));
        // The XDG rules ask for a runtime folder that its owner alone can enter, hence the 0700
        // permissions before the variable points to it.
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        qunsetenv("AMBIENTE_SISTEMA");
        CarregarFontes();
    }

    // Runs before each test and each data row. A failed check returns from a test at once and
    // skips the clean-up at its end, so the shared state is reset here as well.
    void init()
    {
        TEncerramento::Redefinir();
        ComBandeja(true);
        TSessao::EncerrarAoDesativar = true;
        qunsetenv("AMBIENTE_SISTEMA");
    }

    // With a tray, a saved number and password sign in during construction and the main window is
    // created, yet both windows stay hidden until "Abrir" is chosen.
    void inicioComLoginSalvoFicaNaBandeja()
    {
        TAmbiente a;
        a.SalvarLogin(QStringLiteral("12.345.678/0001-95"), QStringLiteral("segredo"));
        TFORM_LOGIN login;
        QVERIFY(!login.isVisible());
        QVERIFY(login.FormPrincipal() != nullptr);
        QVERIFY(!login.FormPrincipal()->isVisible());
        QVERIFY(a.mensagens->Chamadas().empty());
        // The request carried the saved number and password.
        QVERIFY(a.Logins().front().corpo.contains("\"senha\":\"segredo\""));
        // The self-update check ran first, before the automatic sign-in.
        QVERIFY(a.servidor.Pedidos().front().caminho.endsWith(QStringLiteral("v1/retornarversaoob")));

        // The tray entries are addressed by position: 0 is "Abrir" here and 4 is "Sair" in the
        // tests below. Adding or moving an entry means changing these indexes.
        login.MenuDaBandeja()->actions().at(0)->trigger(); // "Abrir"
        QVERIFY(login.FormPrincipal()->isVisible());
        QCOMPARE(Controle<QLabel>(login.FormPrincipal(), "LB_RAZSOC")->text(), QStringLiteral("Padaria Pão Quente"));
        QCOMPARE(Controle<QLabel>(login.FormPrincipal(), "LB_CIDADE")->text(), QStringLiteral("Joinville - SC"));
        QCOMPARE(Controle<QLabel>(login.FormPrincipal(), "LB_CLIENTEDESDE")->text(), QStringLiteral("17/03/2014"));
    }

    void semBandejaOInicioComLoginSalvoMostraAJanelaPrincipal()
    {
        TAmbiente a;
        // Has to come before the window is constructed, because the choice between staying hidden
        // and showing the main window is made at start-up.
        ComBandeja(false);
        a.SalvarLogin(QStringLiteral("12345678000195"), QStringLiteral("segredo"));
        TFORM_LOGIN login;
        QVERIFY(login.FormPrincipal() != nullptr);
        QVERIFY(login.FormPrincipal()->isVisible());
    }

    // A number without a password is not enough for the automatic sign-in: the window opens with
    // the number filled in exactly as saved, and no login request is sent.
    void numeroSalvoSemSenhaMostraOLogin()
    {
        TAmbiente a;
        a.SalvarLogin(QStringLiteral("12.345.678/0001-95"), QString());
        TFORM_LOGIN login;
        QVERIFY(login.isVisible());
        QCOMPARE(Controle<QLineEdit>(&login, "ED_NUMERO")->text(), QStringLiteral("12.345.678/0001-95"));
        QCOMPARE(Controle<QLineEdit>(&login, "ED_SENHA")->text(), QString());
        QCOMPARE(a.PedidosDeLogin(), 0);
    }

    void senhaErradaLimpaSenhaEDesmarca()
    {
        TAmbiente a(QByteArray(), 400);
        TFORM_LOGIN login;
        Controle<QLineEdit>(&login, "ED_NUMERO")->setText(QStringLiteral("123"));
        Controle<QLineEdit>(&login, "ED_SENHA")->setText(QStringLiteral("errada"));
        Controle<QCheckBox>(&login, "CB_CONTINUARCONECTADO")->setChecked(true);
        // The click returns after the reply has been handled, so the checks below can read the
        // outcome without waiting.
        QTest::mouseClick(Controle<TRotulo>(&login, "LB_LOGIN"), Qt::LeftButton);
        QCOMPARE(a.mensagens->Chamadas().size(), 1u);
        QCOMPARE(a.mensagens->Chamadas()[0].texto, QStringLiteral("Usuário não autenticado. Verifique!"));
        QCOMPARE(a.mensagens->Chamadas()[0].titulo, QStringLiteral("Orbitel"));
        QCOMPARE(a.mensagens->Chamadas()[0].tipo, TTipoMensagem::Aviso);
        // The password and the check box are cleared, but the number field is enabled again for
        // another try and no main window is created.
        QCOMPARE(Controle<QLineEdit>(&login, "ED_SENHA")->text(), QString());
        QVERIFY(!Controle<QCheckBox>(&login, "CB_CONTINUARCONECTADO")->isChecked());
        QVERIFY(Controle<QLineEdit>(&login, "ED_NUMERO")->isEnabled());
        QVERIFY(login.FormPrincipal() == nullptr);
    }

    void loginRespondidoComUmaPaginaNaoEntraNemSalva()
    {
        // A proxy's or a maintenance page's 200 is the server's error, not an empty customer.
        TAmbiente a;
        a.servidor.Rota(QStringLiteral("/api/orbitel/v2/login"),
                        TRespostaDeTeste{200, "<html><body>Em manuten\xC3\xA7\xC3\xA3o</body></html>", "text/html"});
        // The number is saved without a password, so construction sends no login and the single
        // request counted below comes from the click.
        a.SalvarLogin(QStringLiteral("12345678000195"), QString());
        // Taken after the save and before the sign-in. Comparing the bytes at the end shows that a
        // failed login leaves the file untouched even with the box ticked.
        const QByteArray salvo = a.pasta.Ler(QStringLiteral("orbitel3.ini"));
        TFORM_LOGIN login;
        Controle<QLineEdit>(&login, "ED_SENHA")->setText(QStringLiteral("segredo"));
        Controle<QCheckBox>(&login, "CB_CONTINUARCONECTADO")->setChecked(true);
        QTest::mouseClick(Controle<TRotulo>(&login, "LB_LOGIN"), Qt::LeftButton);
        QCOMPARE(a.PedidosDeLogin(), 1);
        QCOMPARE(a.mensagens->Chamadas().size(), 1u);
        QCOMPARE(a.mensagens->Chamadas()[0].texto, QString::fromUtf16(TTextosServicos::kErroNoServidor));
        QVERIFY(login.FormPrincipal() == nullptr);
        QCOMPARE(a.pasta.Ler(QStringLiteral("orbitel3.ini")), salvo);
    }

    void sairPelaBandejaDuranteUmLoginParado()
    {
        // The server never answers, and its time-outs lie beyond the test's: the user's "Sair"
        // in the tray's menu must get through the sign-in's wait and end it, silently.
        TAmbiente a;
        // Limits of 600 and 3600 seconds make sure that a return from the wait comes from "Sair"
        // and not from a time-out.
        a.servidor.Configurar(a.pasta, "TempoLimiteSegundos=600\r\nPrazoTotalSegundos=3600\r\n");
        TRespostaDeTeste parada;
        parada.parada = true;
        a.servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), parada);
        TFORM_LOGIN login;
        Controle<QLineEdit>(&login, "ED_NUMERO")->setText(QStringLiteral("123"));
        Controle<QLineEdit>(&login, "ED_SENHA")->setText(QStringLiteral("segredo"));
        // Another window of the program: its input is dropped while the sign-in waits.
        QPushButton outra(QStringLiteral("outra"));
        outra.resize(100, 40);
        outra.show();
        // The window has to be exposed before its windowHandle() can take the clicks sent further
        // down.
        QVERIFY(QTest::qWaitForWindowExposed(&outra));
        int cliquesNaOutra = 0;
        connect(&outra, &QPushButton::clicked, &outra, [&cliquesNaOutra] { ++cliquesNaOutra; });

        int batidas = 0;
        QTimer vigia;
        // This handler runs inside the sign-in's wait, while the mouseClick on LB_LOGIN has not
        // yet returned. It acts once the request has reached the server and at least five ticks,
        // about 50 ms, have passed, which also shows that timers go on firing.
        connect(&vigia, &QTimer::timeout, &vigia, [&] {
            ++batidas;
            if (a.PedidosDeLogin() == 0 || batidas < 5) {
                return; // the window's timers keep running meanwhile
            }
            // Stopped first, because the clicks and the menu below can process events and would
            // otherwise let this handler run again.
            vigia.stop();
            // Clicking on the window handle sends the event through Qt's window-system input,
            // where a blocked window loses it. A click on the widget itself would be delivered
            // directly. The point (50, 20) is the centre of the 100 by 40 button.
            QTest::mouseClick(outra.windowHandle(), Qt::LeftButton, {}, QPoint(50, 20));
            QMenu* menu = login.MenuDaBandeja();
            menu->popup(QPoint(50, 50));
            // The text is checked as well as the position, so a reordered menu fails here instead
            // of choosing a different action.
            QAction* sair = menu->actions().at(4);
            QCOMPARE(sair->text(), QStringLiteral("Sair"));
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(sair).center());
        });
        vigia.start(10);
        // Blocks until the sign-in ends. The checks below are reached only because the handler
        // chose "Sair" in the meantime.
        QTest::mouseClick(Controle<TRotulo>(&login, "LB_LOGIN"), Qt::LeftButton);

        QVERIFY(TEncerramento::Solicitado());
        QVERIFY(a.mensagens->Chamadas().empty());
        QVERIFY(login.FormPrincipal() == nullptr);
        QCOMPARE(cliquesNaOutra, 0);
        // The count goes from 0 to 1: the button takes input again once the wait is over, and the
        // earlier click was dropped, not held back. A click replayed later would have made it 2.
        QTest::mouseClick(outra.windowHandle(), Qt::LeftButton, {}, QPoint(50, 20));
        QCOMPARE(cliquesNaOutra, 1);
        // No main loop runs in this test, so the recorded shutdown request has to be withdrawn by
        // hand.
        TEncerramento::Redefinir();
    }

    void sairDuranteACargaDasInstalacoes()
    {
        // The versions query never answers: "Sair" must abort it and end the load's wait, so the
        // program's loop ends, instead of everything hanging until the time-outs.
        TAmbiente a;
        a.servidor.Configurar(a.pasta, "TempoLimiteSegundos=600\r\nPrazoTotalSegundos=3600\r\n");
        TRespostaDeTeste parada;
        parada.parada = true;
        a.servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"), parada);
        a.SalvarLogin(QStringLiteral("12345678000195"), QStringLiteral("segredo"));
        TFORM_LOGIN login;
        // A QPointer becomes null if the window is destroyed while the program shuts down, so the
        // later checks can test it before using it.
        QPointer<TFORM_PRINCIPAL> principal = login.FormPrincipal();
        QVERIFY(principal);
        // Matching the end of the path keeps the two queries apart: ".../retornarversoesesp" does
        // not end with "retornarversoes", so it is not counted as the first one.
        const auto pedidosDe = [&a](const char* final) {
            int n = 0;
            for (const auto& p : a.servidor.Pedidos()) {
                n += p.caminho.endsWith(QLatin1String(final)) ? 1 : 0;
            }
            return n;
        };

        QTimer vigia;
        // "Sair" waits until the server has received the versions query, so that it interrupts a
        // request in progress and not a load that has yet to start.
        connect(&vigia, &QTimer::timeout, &vigia, [&] {
            if (pedidosDe("retornarversoes") > 0) {
                vigia.stop();
                login.MenuDaBandeja()->actions().at(4)->trigger(); // "Sair"
            }
        });
        vigia.start(10);
        bool voltou = false;
        // Queued so that the load starts inside the main loop. The call waits for its data, and
        // voltou becomes true only if that wait ends and control comes back here.
        QTimer::singleShot(0, principal, [&] {
            principal->CarregarDadosEmThread();
            voltou = true;
        });
        // Order of events: the loop starts, the load sends its query and waits, the timer triggers
        // "Sair", the query is aborted, the load returns and the loop ends with code 0.
        QCOMPARE(TEncerramento::ExecutarLacoPrincipal(), 0);
        QVERIFY(voltou);
        QVERIFY(principal && !principal->CarregandoDados());
        // The second query never went out, and nobody was shown anything on the way out.
        QCOMPARE(pedidosDe("retornarversoesesp"), 0);
        QVERIFY(a.mensagens->Chamadas().empty());
        TEncerramento::Redefinir();
    }

    void sairComUmaJanelaQueNaoFechaNaTela()
    {
        // Qt's own quit asks every window to close, gives up at the first that refuses (the
        // login and main windows only hide) and then gives way to any window left on screen
        // (the new-version notice, a window that will not close): "Sair" ends the program all
        // the same.
        TAmbiente a;
        TFORM_LOGIN login;
        TJanelaQueFica fica;
        fica.resize(100, 40);
        fica.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fica));
        // Queued with a zero delay, so that "Sair" is triggered when the main loop is already
        // running and there is a loop to end.
        QTimer::singleShot(0, &login, [&login] { login.MenuDaBandeja()->actions().at(4)->trigger(); }); // "Sair"
        // Only keeps a program that does not end from holding the suite.
        QTimer guarda;
        guarda.setSingleShot(true);
        // Leaving with 1 lets the comparison with 0 fail after 60 seconds, so this way out cannot
        // be taken for a proper end.
        connect(&guarda, &QTimer::timeout, &guarda, [] { QCoreApplication::exit(1); });
        guarda.start(60000);
        QCOMPARE(TEncerramento::ExecutarLacoPrincipal(), 0);
        TEncerramento::Redefinir();
    }

    void entrarSemContinuarConectadoGravaSemSenha()
    {
        TAmbiente a;
        TFORM_LOGIN login;
        auto* numero = Controle<QLineEdit>(&login, "ED_NUMERO");
        numero->setFocus();
        // Typed key by key, as a user would, which gives plain digits without the punctuation of
        // the formatted number.
        QTest::keyClicks(numero, QStringLiteral("12345678000195"));
        // Enter with an empty password does nothing.
        QTest::keyClick(numero, Qt::Key_Return);
        QCOMPARE(a.PedidosDeLogin(), 0);
        Controle<QLineEdit>(&login, "ED_SENHA")->setText(QStringLiteral("segredo"));
        QTest::keyClick(numero, Qt::Key_Return);
        QCOMPARE(a.PedidosDeLogin(), 1);
        // Enter formats the number before sending it.
        QVERIFY(a.Logins().back().corpo.contains("12.345.678\\/0001-95"));
        QVERIFY(login.FormPrincipal() != nullptr && login.FormPrincipal()->isVisible());
        QVERIFY(!login.isVisible());
        const QByteArray salvo = a.pasta.Ler(QStringLiteral("orbitel3.ini"));
        // The file keeps the bare digits although the request carried the formatted number, and
        // the password key is absent because the box was not ticked.
        QVERIFY(salvo.contains("Numero=12345678000195"));
        QVERIFY(!salvo.contains("Senha"));
        // The byte E3 is "ã" in Windows-1252. In UTF-8 it would be the two bytes C3 A3, so this
        // check also fixes the encoding of the file.
        QVERIFY(salvo.contains("Razsoc=Padaria P\xE3o Quente"));
    }

    void logoffNaoEDepoisSim()
    {
        TAmbiente a;
        a.SalvarLogin(QStringLiteral("12345678000195"), QStringLiteral("segredo"));
        TFORM_LOGIN login;
        QPointer<TFORM_PRINCIPAL> principal = login.FormPrincipal();
        QVERIFY(principal);
        // The answer is queued before the question is asked, because EfetuarLogoff() returns only
        // after the presenter has replied. "Nao" must leave both the file and the customer data in
        // place.
        a.mensagens->Responder(TResposta::Nao);
        login.EfetuarLogoff();
        QCOMPARE(a.mensagens->Chamadas().back().texto, QStringLiteral("Confirma efetuar logoff da Orbitel?"));
        QCOMPARE(a.mensagens->Chamadas().back().tipo, TTipoMensagem::Confirmacao);
        QVERIFY(QFile::exists(a.pasta.Arquivo(QStringLiteral("orbitel3.ini"))));
        QVERIFY(login.DadosRetorno() != nullptr);

        a.mensagens->Responder(TResposta::Sim);
        login.EfetuarLogoff();
        QVERIFY(!QFile::exists(a.pasta.Arquivo(QStringLiteral("orbitel3.ini"))));
        QCOMPARE(Controle<QLineEdit>(&login, "ED_NUMERO")->text(), QString());
        QCOMPARE(Controle<QLineEdit>(&login, "ED_SENHA")->text(), QString());
        QVERIFY(login.isVisible());
        QVERIFY(login.DadosRetorno() == nullptr);
        QVERIFY(!login.MenuDaBandeja()->actions().at(2)->isEnabled());
        // The pending deletions have to run first: until then the QPointer would still hold the
        // old main window.
        DescartarJanelasExcluidas();
        QVERIFY(principal.isNull());

        // Typed but never submitted: "Abrir" gives the login window, not someone's data.
        Controle<QLineEdit>(&login, "ED_NUMERO")->setText(QStringLiteral("1"));
        Controle<QLineEdit>(&login, "ED_SENHA")->setText(QStringLiteral("2"));
        login.hide();
        // After a log-off there is no customer data, so text in both fields must not be enough to
        // open a main window.
        login.AbrirJanela();
        QVERIFY(login.isVisible());
        QVERIFY(login.FormPrincipal() == nullptr);
    }

    // The window hides itself and refuses the close event, so close() returns false although the
    // window is gone from the screen. The 10 ms wait gives a queued quit time to show up in the
    // spy.
    void fecharOLoginSoEsconde()
    {
        TAmbiente a;
        QSignalSpy encerrar(qApp, &QCoreApplication::aboutToQuit);
        TFORM_LOGIN login;
        QVERIFY(login.isVisible());
        QVERIFY(!login.close());
        QVERIFY(!login.isVisible());
        QTest::qWait(10);
        QCOMPARE(encerrar.count(), 0);
    }

    void arquivoAntigoEntraNaHora()
    {
        TAmbiente a;
        TArquivoIni antigo(a.pasta.Arquivo(QStringLiteral("orbitel.ini")));
        antigo.GravarTexto(QStringLiteral("Login"), QStringLiteral("Numero"), QStringLiteral("12345678000195"));
        // The key must be the one the migration decodes with. Another key would give a different
        // text, and the request below would not carry "antiga".
        antigo.GravarTexto(QStringLiteral("Login"), QStringLiteral("Senha"), TCriptografiaInternaOB::Encriptar(QStringLiteral("antiga"), 0x4F42));
        TFORM_LOGIN login;
        // Visible even though init() reports a tray: a login taken from the older file shows the
        // main window, unlike a start from orbitel3.ini.
        QVERIFY(login.FormPrincipal() != nullptr && login.FormPrincipal()->isVisible());
        QVERIFY(a.Logins().front().corpo.contains("\"senha\":\"antiga\""));
        QVERIFY(QFile::exists(a.pasta.Arquivo(QStringLiteral("orbitel_OLD.ini"))));
        // Signed in interactively with "stay signed in" ticked: the password is saved (coded).
        TArquivoIniLogin salvo;
        salvo.CarregarLogin();
        QCOMPARE(salvo.Login().Senha, QStringLiteral("antiga"));
    }

    void ambienteZentraSenhaErradaMostraOLoginSemMensagem()
    {
        TAmbiente a(QByteArray(), 400);
        // Set before the window is constructed. The value is recognised in either case: here it is
        // "ZT", and the tab test uses "zt".
        qputenv("AMBIENTE_SISTEMA", "ZT");
        a.SalvarLogin(QStringLiteral("123"), QStringLiteral("errada"));
        TFORM_LOGIN login;
        QVERIFY(a.mensagens->Chamadas().empty());
        QVERIFY(login.isVisible());
        QCOMPARE(Controle<QLineEdit>(&login, "ED_SENHA")->text(), QString());
        // The hosted environment never updates itself.
        QCOMPARE(static_cast<int>(a.servidor.Pedidos().size()), a.PedidosDeLogin());
        qunsetenv("AMBIENTE_SISTEMA");
    }

    void abasEQuatroNoAmbienteZentra_data()
    {
        QTest::addColumn<bool>("zentra");
        QTest::addColumn<int>("abas");
        QTest::newRow("fora") << false << 5;
        QTest::newRow("Zentra") << true << 4;
    }

    void abasEQuatroNoAmbienteZentra()
    {
        QFETCH(bool, zentra);
        QFETCH(int, abas);
        TPastaDeAplicacaoDeTeste pasta;
        if (zentra) {
            qputenv("AMBIENTE_SISTEMA", "zt");
        }
        // Built without a login window or customer data, since the number of tabs depends on the
        // environment variable alone, which therefore has to be set first.
        TFORM_PRINCIPAL principal(nullptr, nullptr);
        principal.DispensarPrimeiraAtivacao();
        int encontradas = 0;
        for (const char* nome : {"SH_TS_INSTALACOES", "SH_TS_NOVO", "SH_TS_HISTORICO", "SH_TS_MEUSDADOS", "SH_TS_BACKUP"}) {
            // Uses findChild directly because one tab is expected to be missing in the second row,
            // and Controle() would end the program there.
            encontradas += principal.findChild<TForma*>(QString::fromLatin1(nome)) != nullptr ? 1 : 0;
        }
        QCOMPARE(encontradas, abas);
        // The label and the shape of a tab button select the same page.
        auto* paginas = Controle<QStackedWidget>(&principal, "PC_ATUALIZACOES");
        QTest::mouseClick(Controle<TRotulo>(&principal, "LB_TS_MEUSDADOS"), Qt::LeftButton);
        QCOMPARE(paginas->currentWidget()->objectName(), QStringLiteral("TS_MEUSDADOS"));
        QTest::mouseClick(Controle<TForma>(&principal, "SH_TS_INSTALACOES"), Qt::LeftButton);
        QCOMPARE(paginas->currentWidget()->objectName(), QStringLiteral("TS_INSTALACOES"));
        // The button of the selected tab is filled with the brand colour, so this checks the
        // highlight as well as the page.
        QCOMPARE(Controle<TForma>(&principal, "SH_TS_INSTALACOES")->Preenchimento(), TCores::Marca());
        qunsetenv("AMBIENTE_SISTEMA");
    }
};

// Widgets need a QApplication, which this macro creates. The moc file is included below it because
// the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TstJanelas)
#include "tst_janelas.moc"
