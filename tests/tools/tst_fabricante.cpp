/*
 * Starts the catalogue generator and the server process as children, then drives the program's
 * services and main window against them and compares what lands on disk. The start-up step reads
 * the servers' addresses from the child's ready line into members, and the later tests build on
 * those addresses and on the folders made there, so nothing here works before it has run. The
 * temporary folder holds the catalogue, the customer's folder and the redirected user folders. The
 * last step stops the server process and probes its ports.
 */
#include "support/Fixtures.h"

#include "app/ArquivoIniLogin.h"
#include "download/Historico.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/PaginaInstalacoes.h"
#include "escrita/Excecoes.h"
#include "webservices/Servicos.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString Ferramenta(const char* nome)
{
    // ORBITEL_FERRAMENTAS has to be a string literal defined by the build, since QStringLiteral
    // accepts nothing else; it is the folder that holds the tools.
    return QStringLiteral(ORBITEL_FERRAMENTAS) + QLatin1Char('/') + QLatin1String(nome);
}

// A file that cannot be opened gives the marker text instead of an empty array, so a missing file
// does not compare equal to an empty one.
QByteArray Conteudo(const QString& caminho)
{
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray("<ausente>");
}

// Builds the request the way the program does and sends it. A refusal arrives as an EErro, which
// recusas() catches; there is no null result to test for here.
std::unique_ptr<TAutenticacaoRetorno> Entrar(const QString& numero, const QString& senha)
{
    TAutenticacaoEnvio envio;
    envio.Dados().Empresa = QString::fromUtf16(TTextosPrincipal::kSigla);
    envio.Dados().Login = numero;
    envio.Dados().Senha = senha;
    return TWebServiceAutenticacao().Login(envio.ToString());
}

} // namespace

// The maker's servers as the demo starts them (the catalogue generator, then orbitel_fabricante
// with the web API and nginx, then the customer's folder), and the program's own services and
// main window against them.
class TstFabricante : public QObject
{
    Q_OBJECT

private:
    // Declared before the process on purpose of lifetime: members are destroyed in reverse order,
    // so the QProcess is gone before the folder it works on is removed.
    QTemporaryDir m_pasta;
    QProcess m_fabricante;
    // Both addresses have the form host:port. initTestCase fills them from the ready line, and
    // cleanupTestCase cuts the port out again.
    QString m_webapi;
    QString m_repositorio;

    QString Catalogo() const { return m_pasta.filePath(QStringLiteral("catalogo")); }
    QString Aplicacao() const { return m_pasta.filePath(QStringLiteral("aplicacao")); }
    QString Repositorio(const QString& relativo) const
    {
        return Catalogo() + QStringLiteral("/repositorio/orbitel/orbitel/") + relativo;
    }

    // Runs a tool to its end, for at most two minutes. The channels are merged so that the text
    // shown on failure holds the tool's error output as well as its normal output.
    static void Executar(const QString& programa, const QStringList& argumentos)
    {
        QProcess processo;
        processo.setProcessChannelMode(QProcess::MergedChannels);
        processo.start(programa, argumentos);
        QVERIFY2(processo.waitForFinished(120000), qPrintable(programa));
        QVERIFY2(processo.exitStatus() == QProcess::NormalExit && processo.exitCode() == 0, processo.readAll().constData());
    }

private slots:
    void initTestCase()
    {
        // The user folders of the program and of the coding library, for this test alone.
        for (const char* variavel : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            // One folder per variable, named after it and open to its owner alone, which is what
            // XDG_RUNTIME_DIR requires. The variables are set before a child starts, because
            // children inherit the environment as it is at that moment.
            const QString pasta = m_pasta.filePath(QLatin1String(variavel));
            QVERIFY(QDir().mkpath(pasta));
            QFile::setPermissions(pasta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(variavel, QFile::encodeName(pasta));
        }
        // A value inherited from the shell that runs the tests must reach neither the program nor
        // the child processes.
        qunsetenv("AMBIENTE_SISTEMA");
        qputenv("ORBITEL_DIRETORIO", QFile::encodeName(Aplicacao()));

        // The order matters: the server is started on the catalogue, so that comes first, and the
        // customer's folder comes last because it is given addresses known only after the server
        // is ready.
        Executar(Ferramenta("orbitel_catalogo"), {QStringLiteral("catalogo"), Catalogo()});
        m_fabricante.start(Ferramenta("orbitel_fabricante"), {QStringLiteral("--catalogo"), Catalogo()});
        const QDeadlineTimer prazo(60000);
        QByteArray pronto;
        // Ends on the ready line, after 60 seconds, or when the process dies. The half-second wait
        // keeps the last two conditions checked while the child is silent.
        while (!pronto.startsWith("pronto ") && !prazo.hasExpired() && m_fabricante.state() != QProcess::NotRunning) {
            // canReadLine comes first because two lines may arrive together: waitForReadyRead
            // reports new data, and would wait in vain for a line already in the buffer.
            if (m_fabricante.canReadLine() || m_fabricante.waitForReadyRead(500)) {
                pronto = m_fabricante.readLine().trimmed();
            }
        }
        QVERIFY2(pronto.startsWith("pronto "), m_fabricante.readAllStandardError().constData());
        // The line is split at spaces and the known prefixes are cut off, 7 characters for
        // "webapi=" and 12 for "repositorio=". For example "webapi=localhost:8443" leaves
        // "localhost:8443". Other parts are ignored.
        for (const QByteArray& parte : pronto.split(' ')) {
            if (parte.startsWith("webapi=")) {
                m_webapi = QString::fromLatin1(parte.mid(7));
            } else if (parte.startsWith("repositorio=")) {
                m_repositorio = QString::fromLatin1(parte.mid(12));
            }
        }
        QVERIFY(!m_webapi.isEmpty() && !m_repositorio.isEmpty());
        Executar(Ferramenta("orbitel_catalogo"), {QStringLiteral("aplicacao"), Catalogo(), Aplicacao(), QStringLiteral("--webapi"), m_webapi,
                                                  QStringLiteral("--repositorio"), m_repositorio});
    }

    // The saved sign-in signs in; the table shows what is behind; two modules are updated, one
    // of them from the customer's own version.
    void entraCarregaEAtualizaDoisModulos()
    {
        TArquivoIniLogin salvo;
        salvo.CarregarLogin();
        QCOMPARE(salvo.Login().Numero, QStringLiteral("34.567.892/0001-29"));
        std::shared_ptr<TAutenticacaoRetorno> cliente = Entrar(salvo.Login().Numero, salvo.Login().Senha);
        QCOMPARE(cliente->Dados().Numero, QStringLiteral("34.567.892/0001-29"));
        QCOMPARE(cliente->Dados().Produtos().size(), 7u);

        // The scripted presenter is in place before the window exists, so message boxes go to it
        // and are counted in Chamadas() instead of blocking the test.
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        TFORM_PRINCIPAL principal(nullptr, cliente);
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.CarregarDadosEmThread();
        QVERIFY(!principal.Indisponivel());

        const QAbstractItemModel* modelo = principal.Modelo();
        // Each row becomes "module installed available", with "-" for a missing value: "PD - 7.2"
        // is a module not installed yet, "FA 4.12 -" one with nothing newer.
        QStringList linhas;
        for (int linha = 0; linha < modelo->rowCount(); ++linha) {
            QStringList colunas;
            for (const int coluna : {TModeloInstalacoes::ColunaSigla, TModeloInstalacoes::ColunaInstalada, TModeloInstalacoes::ColunaDisponivel}) {
                colunas << modelo->index(linha, coluna).data(TModeloInstalacoes::PapelCelula).toString();
            }
            linhas << colunas.join(QLatin1Char(' '));
        }
        // NF's published version is the customer's own (4.5.1.0), not the general 4.5; a module
        // that is current shows no version to fetch.
        QCOMPARE(linhas, QStringList({QStringLiteral("VE 5.3 5.42"), QStringLiteral("FA 4.12 -"), QStringLiteral("ES 3.7 3.8"),
                                      QStringLiteral("FI 6.1 -"), QStringLiteral("FO 2.8 2.9"), QStringLiteral("PD - 7.2"),
                                      QStringLiteral("NF 4.4 4.51")}));
        // Ticked from the start are the installed modules that have a newer version. PD is left
        // out although 7.2 is available, because it is not installed. The suffix is S for NF,
        // whose version is the customer's own, and N for the others.
        QCOMPARE(principal.ModulosSelecionados(),
                 QStringList({QStringLiteral("VE=N"), QStringLiteral("ES=N"), QStringLiteral("FO=N"), QStringLiteral("NF=S")}));

        // Two of them: VE from EXE, NF from EXES_ESPECIFICOS. FO, the slow one, stays out, so
        // no question is asked.
        const QByteArray esAntes = Conteudo(Aplicacao() + QStringLiteral("/ES.exe"));
        // The call toggles a row counted from zero, so 2 is ES and 4 is FO, and both lose their
        // initial tick.
        principal.PaginaInstalacoes()->MarcarDesmarcarModulo(2);
        principal.PaginaInstalacoes()->MarcarDesmarcarModulo(4);
        QCOMPARE(principal.ModulosSelecionados(), QStringList({QStringLiteral("VE=N"), QStringLiteral("NF=S")}));
        principal.BaixarAgora();
        QCOMPARE(caixas->Chamadas().size(), 0u);

        // Contents are compared byte by byte with the repository, subfolders included. NF.exe must
        // come from the customer's folder, while the schema file still comes from the general one.
        for (const auto& [instalado, publicado] :
             std::initializer_list<std::pair<QString, QString>>{{QStringLiteral("VE.exe"), QStringLiteral("EXE/VE.exe")},
                                                                {QStringLiteral("AltverVE.rtf"), QStringLiteral("EXE/AltverVE.rtf")},
                                                                {QStringLiteral("Relatorios/Vendas/PedidoDeVenda.rel"),
                                                                 QStringLiteral("EXE/Relatorios/Vendas/PedidoDeVenda.rel")},
                                                                {QStringLiteral("NF.exe"), QStringLiteral("EXES_ESPECIFICOS/NF.exe")},
                                                                {QStringLiteral("Schemas/nfe_v4.00.xsd"), QStringLiteral("EXE/Schemas/nfe_v4.00.xsd")}}) {
            QVERIFY2(Conteudo(Aplicacao() + QLatin1Char('/') + instalado) == Conteudo(Repositorio(publicado)), qPrintable(instalado));
        }
        // ES has a newer version in the repository but was unticked, so its file must be as it
        // was.
        QCOMPARE(Conteudo(Aplicacao() + QStringLiteral("/ES.exe")), esAntes);
        QCOMPARE(modelo->index(0, TModeloInstalacoes::ColunaBaixar).data().toString(), QStringLiteral("Atualizado"));
        QCOMPARE(modelo->index(6, TModeloInstalacoes::ColunaBaixar).data().toString(), QStringLiteral("Atualizado"));
        // NF is entry 0 although VE comes first in the selection. The comparison takes in just the
        // end of the line, from the module name on.
        const QStringList historico = TArquivoHistorico().CarregarHistorico();
        QCOMPARE(historico.size(), 2);
        QVERIFY2(historico[0].endsWith(QStringLiteral("|NF|Atualização|4.4|4.51")), qPrintable(historico[0]));
        QVERIFY2(historico[1].endsWith(QStringLiteral("|VE|Atualização|5.3|5.42")), qPrintable(historico[1]));
    }

    // A wrong password is "not signed in"; a wrong token is a server error to the program, and
    // its version queries come back empty.
    void recusas_data()
    {
        // Each row spoils one thing. An empty token means that no Token line is written, so the
        // wrong password leaves the version queries working and all 7 modules come back.
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("senha");
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<bool>("versoes");
        QTest::newRow("senha errada") << QByteArray() << QStringLiteral("pao-quente-2025") << QString::fromUtf16(TTextosServicos::kNaoAutenticado)
                                      << true;
        QTest::newRow("token errado") << QByteArray("00000000000000000000000000000000000000ff") << QStringLiteral("pao-quente-2026")
                                      << QString::fromUtf16(TTextosServicos::kErroNoServidor) << false;
    }

    void recusas()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, senha);
        QFETCH(QString, mensagem);
        QFETCH(bool, versoes);
        TPastaDeAplicacaoDeTeste pasta;
        // The settings lead the client to the running server and name the catalogue's own CA file;
        // without that CA the TLS connection would be refused, and both rows would fail for the
        // wrong reason.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[WebAPI]\r\nHost=" + m_webapi.toLatin1() + "\r\n" + (token.isEmpty() ? QByteArray() : "Token=" + token + "\r\n") +
                           "[TLS]\r\nCertificadosCA=" + QFile::encodeName(Catalogo()) + "/tls/ca.pem\r\n");
        try {
            Entrar(QStringLiteral("34567892000129"), senha);
            QFAIL("signed in");
        } catch (const EErro& erro) {
            QCOMPARE(erro.Mensagem(), mensagem);
        }
        // Unlike the sign-in, this query reports a refusal as an empty list and throws nothing,
        // hence the size check outside the try block.
        QCOMPARE(TWebServiceRetornaVersoes().Retornar(QString::fromUtf16(TTextosPrincipal::kEmpresa))->Dados().size(), versoes ? 7u : 0u);
    }

    // Stopped, the stand-in takes nginx with it.
    void cleanupTestCase()
    {
        // On Unix this sends SIGTERM, which the process has to handle: killed by the signal, it
        // would neither exit with 0 nor print its closing word.
        m_fabricante.terminate();
        QVERIFY(m_fabricante.waitForFinished(20000));
        QCOMPARE(m_fabricante.exitCode(), 0);
        QVERIFY(m_fabricante.readAllStandardOutput().trimmed().endsWith("encerrado"));
        // The exit code covers the parent process alone. A connection still accepted on one of the
        // ports would mean that a child had outlived it.
        for (const QString& host : {m_webapi, m_repositorio}) {
            QTcpSocket sonda;
            sonda.connectToHost(QHostAddress::LocalHost, host.section(QLatin1Char(':'), 1).toUShort());
            QVERIFY2(!sonda.waitForConnected(2000), qPrintable(host));
        }
    }
};

// The main window is a widget, so the test needs the full QApplication that this macro creates,
// not the core one of the guiless variant.
QTEST_MAIN(TstFabricante)
#include "tst_fabricante.moc"
