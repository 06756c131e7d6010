/*
 * Runs the main window's download from the question to the installed files, with an HTTPS test
 * server answering for the versions and nginx serving the modules. initTestCase() sets the
 * environment and starts both servers, which the tests then share. Each window test has its own
 * application folder, whose configuration points to those servers, and a scripted presenter that
 * answers the message boxes and records them. The answers must be queued before BaixarAgora(),
 * which returns once the run is over, so the results are checked right after it.
 */
#include "comum/EscritorPE.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"
#include "comum/ServidorNginx.h"

#include "app/Aplicacao.h"
#include "app/ExecucaoNaPasta.h"
#include "download/Historico.h"
#include "download/TextosDownload.h"
#include "instalacoes/ExecucaoDeDownload.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/PaginaInstalacoes.h"
#include "platform/Plataforma.h"
#include "support/Encerramento.h"
#include "support/Mensagens.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QThread>

// "Baixar agora" through the window: the question about slow modules, the run against the
// repository behind nginx, the progress on the window's thread, the history and the reloaded
// table; and a run whose copy fails leaving the installation as it was.
class TstExecucao : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the folders outlive the servers declared below
    // them, and nginx stops before its root is removed.
    QTemporaryDir m_execucao;
    QTemporaryDir m_raiz;
    QTemporaryDir m_temporaria;
    std::unique_ptr<TServidorNginx> m_nginx;
    std::unique_ptr<TServidorHttpsDeTeste> m_api;

    // Needs both servers running, since their addresses are known only then; initTestCase() sees
    // to that.
    void Configurar(const TPastaDeAplicacaoDeTeste& pasta) const
    {
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), "[WebAPI]\r\nHost=" + m_api->Host().toLatin1() + "\r\n" +
                                                              m_nginx->SecoesDeConfiguracao());
    }

    // The order of the products is the order of the table's rows: VE is row 0 and FI is row 1,
    // which MarcarDesmarcarModulo(1) relies on. The descriptions are the names that appear in the
    // question about slow modules.
    static std::shared_ptr<TAutenticacaoRetorno> Cliente()
    {
        auto cliente = std::make_shared<TAutenticacaoRetorno>();
        cliente->Dados().Numero = QStringLiteral("12.345.678/0001-95");
        for (const char* codigo : {"VE", "FI"}) {
            AutenticacaoRetornoJson::TProdutos produto;
            produto.Codigo = QLatin1String(codigo);
            produto.Descricao = QStringLiteral("Sistema ") + QLatin1String(codigo);
            cliente->Dados().Produtos().push_back(produto);
        }
        return cliente;
    }

private slots:
    void initTestCase()
    {
        // A runtime folder under XDG must be open to its owner alone.
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // With these variables the runtime, data and temporary files go to folders of the test,
        // and not to those of the user running it.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_execucao.path()));
        qputenv("TMPDIR", QFile::encodeName(m_temporaria.path()));
        // A value inherited from the shell must not reach the code under test.
        qunsetenv("AMBIENTE_SISTEMA");

        const QString repositorio = m_raiz.path() + QStringLiteral("/orbitel/orbitel/");
        GravarRepositorioDeDoisModulos(repositorio);
        m_nginx = std::make_unique<TServidorNginx>(m_raiz.path());
        QVERIFY2(m_nginx->Iniciado(), qPrintable(m_nginx->Erro()));

        m_api = std::make_unique<TServidorHttpsDeTeste>();
        // VE is flagged as slow and FI is not, so the question must name VE alone even when both
        // are marked. The versions 3.2 and 1.00 are the ones the history is expected to show after
        // the run.
        m_api->Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                    TRespostaDeTeste{200, R"({"dados":[)"
                                          R"({"modulo":"VE","versao":"3.2","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":true},)"
                                          R"({"modulo":"FI","versao":"1.00","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false}]})"});
        m_api->Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
    }

    void perguntaDeAtualizacaoDemoradaByteAByte()
    {
        // The text is compared whole, with the space before the first line break and the CRLF
        // pairs; each system takes a line of its own.
        QCOMPARE(PerguntaDeAtualizacaoDemorada({QStringLiteral("Sistema VE"), QStringLiteral("Sistema ES")}),
                 QStringLiteral("ATENÇÃO\r\nOs seguintes sistemas poderão demorar na atualização. \r\n\r\n"
                                "Sistema VE\r\nSistema ES\r\n\r\nDeseja continuar mesmo assim?"));
    }

    void execucaoCompletaPelaJanela()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta);
        // Another size than the published one, so the planning fetches it.
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        // The test keeps its own pointer to the presenter, to queue answers and to read the
        // recorded boxes afterwards.
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TFORM_PRINCIPAL principal(nullptr, Cliente());
        // Comes before show(), which can activate the window; the test loads the data itself, at a
        // point it controls.
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.CarregarDadosEmThread();
        TPaginaInstalacoes* pagina = principal.PaginaInstalacoes();
        // VE comes marked (installed and outdated); FI is marked by hand.
        QCOMPARE(principal.ModulosSelecionados(), QStringList{QStringLiteral("VE=N")});
        pagina->MarcarDesmarcarModulo(1);
        QCOMPARE(principal.ModulosSelecionados(), QStringList({QStringLiteral("VE=N"), QStringLiteral("FI=N")}));

        // Não: nothing happens, nothing is fetched.
        caixas->Responder(TResposta::Nao);
        principal.BaixarAgora();
        QCOMPARE(caixas->Chamadas().size(), 1u);
        QCOMPARE(caixas->Chamadas()[0].texto, PerguntaDeAtualizacaoDemorada({QStringLiteral("Sistema VE")}));
        QCOMPARE(caixas->Chamadas()[0].tipo, TTipoMensagem::ConfirmacaoNaoPrimeiro);
        // The log can be expected empty because no earlier test has downloaded anything. Later
        // tests have to compare with a count taken beforehand.
        QVERIFY(m_nginx->Acessos().isEmpty());

        // Sim: the run, with its progress on this thread.
        auto* barra = principal.findChild<QProgressBar*>(QStringLiteral("PG_BAIXAARQUIVO"));
        bool visivelDuranteAExecucao = false;
        int maiorPosicao = 0;
        bool foraDaThread = false;
        // The bar is hidden again when BaixarAgora() returns, so its visibility and its highest
        // value are gathered while it moves.
        connect(barra, &QProgressBar::valueChanged, this, [&](int valor) {
            foraDaThread |= QThread::currentThread() != thread();
            visivelDuranteAExecucao |= barra->isVisible();
            maiorPosicao = std::max(maiorPosicao, valor);
        });
        caixas->Responder(TResposta::Sim);
        principal.BaixarAgora();
        // The calls add up over the test: one question from the refused attempt and one from this
        // run, so a run that succeeds shows no box of its own.
        QCOMPARE(caixas->Chamadas().size(), 2u);
        QVERIFY(!foraDaThread);
        QVERIFY(visivelDuranteAExecucao);
        QVERIFY(maiorPosicao > 0);
        QVERIFY(!barra->isVisible());

        // The exact published content, without the "antigo" tail of the old file.
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 2));
        QCOMPARE(pasta.Ler(QStringLiteral("FI.dll")), QByteArray(70000, 'f'));
        const QStringList historico = TArquivoHistorico().CarregarHistorico();
        QCOMPARE(historico.size(), 2);
        // FI was not installed before, so its previous version is "-". Only the end of the line is
        // compared, from the module's code on.
        QVERIFY(historico[0].endsWith(QStringLiteral("|FI|Nova Instalação|-|1.00")));
        QVERIFY(historico[1].endsWith(QStringLiteral("|VE|Atualização|3.1|3.2")));
        for (int linha = 0; linha < 2; ++linha) {
            QCOMPARE(principal.Modelo()->index(linha, TModeloInstalacoes::ColunaBaixar).data().toString(), QStringLiteral("Atualizado"));
        }
        // The reloaded table finds both modules up to date, so neither is marked again.
        QVERIFY(principal.ModulosSelecionados().isEmpty());

        // Nothing marked now: the only box is the empty-selection warning.
        principal.BaixarAgora();
        // The question about slow modules is skipped when the selection is empty; only the warning
        // is added.
        QCOMPARE(caixas->Chamadas().size(), 3u);
        QCOMPARE(caixas->Chamadas()[2].texto, QString::fromUtf16(TTextosExecucao::kNenhumModulo));
        QCOMPARE(caixas->Chamadas()[2].tipo, TTipoMensagem::Aviso);
    }

    void copiaQueFalhaDeixaOModuloComoEstava()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta);
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        // Version 0.9 is older than the published 1.00, so FI comes marked like VE and needs no
        // click.
        pasta.Escrever(QStringLiteral("FI.exe"), Modulo(0, 9) + "antigo");
        // A folder stands where FI.dll must go: that file cannot be written.
        pasta.Escrever(QStringLiteral("FI.dll/leia-me.txt"), "pasta");
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        caixas->Responder(TResposta::Sim);
        // Two answers are queued for two boxes: Sim for the question and Ok for the failure
        // warning that ends the run.
        caixas->Responder(TResposta::Ok);

        TFORM_PRINCIPAL principal(nullptr, Cliente());
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.CarregarDadosEmThread();
        principal.BaixarAgora();

        const auto chamadas = caixas->Chamadas();
        QCOMPARE(chamadas.size(), 2u);
        QCOMPARE(chamadas[1].texto, QString::fromUtf16(TTextosDownload::kAvisoDeFalha));
        // VE could have been replaced, as nothing stands in its way, yet it keeps its old content:
        // one file that fails holds back the whole run, not just its own module.
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 1) + "antigo");
        QCOMPARE(pasta.Ler(QStringLiteral("FI.exe")), Modulo(0, 9) + "antigo");
        // The folder in the way must survive too, and its content must not have spilled into the
        // application folder.
        QVERIFY(QFileInfo(pasta.Arquivo(QStringLiteral("FI.dll"))).isDir());
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("leia-me.txt"))));
    }

    // Another run working on the folder (its run lock held elsewhere): the window names it, as
    // far as its note in the lock file tells, and fetches nothing.
    void execucaoRecusadaComAPastaOcupada_data()
    {
        QTest::addColumn<QByteArray>("nota");
        QTest::addColumn<QString>("texto");
        // The note holds the kind of program and the user, separated by "|". Both parts choose the
        // text: the kind picks the message and the user fills it in.
        QTest::newRow("um console") << QByteArray("console|maria")
                                    << QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaConsoleDoUsuario).arg(QStringLiteral("maria"));
        QTest::newRow("a janela de outro usuário") << QByteArray("janela|joao")
                                                   << QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaJanelaDoUsuario).arg(QStringLiteral("joao"));
        QTest::newRow("quem não deixou nota") << QByteArray() << QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaOutra);
        // Control characters in place of the user make the whole note unusable, so the message
        // falls back to the one that names nobody, as with an empty note.
        QTest::newRow("nota ilegível") << QByteArray("janela|\x01\x02") << QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaOutra);
    }

    void execucaoRecusadaComAPastaOcupada()
    {
        QFETCH(QByteArray, nota);
        QFETCH(QString, texto);
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta);
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        Plataforma::SituacaoDaTrava situacao;
        // Stands for the other run, taken on the same folder the window will use. It stays in
        // scope to the end of the test, so the lock is still held when BaixarAgora() tries to get
        // it.
        const auto outra = Plataforma::ObterTravaDeExecucao(TAplicacao::Diretorio().toStdString(), nota.toStdString(), situacao);
        QVERIFY(outra);
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        caixas->Responder(TResposta::Sim);

        TFORM_PRINCIPAL principal(nullptr, Cliente());
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.CarregarDadosEmThread();
        // The nginx log is shared by all the tests and grows with each run, so what counts is that
        // it does not grow from here on.
        const qsizetype acessos = m_nginx->Acessos().size();
        principal.BaixarAgora();

        const auto chamadas = caixas->Chamadas();
        // The question still comes first and the refusal second: the busy folder is noticed only
        // after the user says Sim.
        QCOMPARE(chamadas.size(), 2u);
        QCOMPARE(chamadas[1].texto, texto);
        QCOMPARE(chamadas[1].tipo, TTipoMensagem::Aviso);
        QCOMPARE(m_nginx->Acessos().size(), acessos);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 1) + "antigo");
        // A refused run must leave the page idle again, or the window would go on as if it were
        // downloading.
        QVERIFY(!principal.PaginaInstalacoes()->Baixando());
    }

    // "Sair" during a run never cuts it off: the run ends, installed, and then the program quits.
    void sairDuranteAExecucaoEsperaOFim()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta);
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        caixas->Responder(TResposta::Sim);

        TFORM_PRINCIPAL principal(nullptr, Cliente());
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.CarregarDadosEmThread();
        // With no run under way there is nothing to wait for, and the request is turned down.
        QVERIFY(!principal.EncerrarAoConcluirExecucao());

        // Asked while the run is under way: its first progress on this thread.
        auto* barra = principal.findChild<QProgressBar*>(QStringLiteral("PG_BAIXAARQUIVO"));
        bool pedido = false;
        bool aceito = false;
        bool encerradoDuranteAExecucao = false;
        connect(barra, &QProgressBar::valueChanged, this, [&](int valor) {
            // The first value above zero proves the run has started, and pedido makes the request
            // happen once. Later values, while the page is still downloading, record whether the
            // program was told to quit too early.
            if (valor > 0 && !pedido) {
                pedido = true;
                aceito = principal.EncerrarAoConcluirExecucao();
            } else if (pedido && principal.PaginaInstalacoes()->Baixando()) {
                encerradoDuranteAExecucao |= TEncerramento::Solicitado();
            }
        });
        principal.BaixarAgora();

        // Without pedido the test could pass with no request made during the run.
        QVERIFY(pedido && aceito);
        QVERIFY(!encerradoDuranteAExecucao);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 2));
        // The request is carried out by the time BaixarAgora() returns, after the new VE.exe is in
        // place.
        QVERIFY(TEncerramento::Solicitado());
        // The request is kept for the whole process, not for this window, so it is cleared before
        // anything else runs.
        TEncerramento::Redefinir();
    }
};

// The window needs a full QApplication, which the GUI-less main does not create.
QTEST_MAIN(TstExecucao)
#include "tst_execucao.moc"
