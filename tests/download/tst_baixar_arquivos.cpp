/*
 * Drives the download engine TBaixarArquivos through whole runs and checks what it asked of the
 * server, what it staged in its temporary folder, what it installed and what it told the user. A
 * typical test sets up an application folder, a temporary folder and a local TLS server holding a
 * module list, then runs the engine on a pool thread and compares the results. The servers answer
 * from fixed routes, or through a handler that shapes the reply piece by piece when timing or
 * broken transfers matter. The installation step is a static hook shared by the engines:
 * initTestCase empties it, and tests that need files put in place hold a TInstalacaoReal.
 * Environment variables, the clock and the message presenter are also process-wide, so the helpers
 * that change them are declared before the engine runs.
 */
#include "ProgressoGravado.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"
#include "support/ServidorTlsBruto.h"
#include "comum/EscritorPE.h"

#include "download/BaixarArquivos.h"
#include "download/Instalacao.h"
#include "download/GravacaoEmLote.h"
#include "formatos/ListaDoModulo.h"
#include "platform/Plataforma.h"
#include "download/TextosDownload.h"
#include "formatos/Codificacao1252.h"
#include "escrita/Excecoes.h"
#include "download/Historico.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtConcurrent>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include "support/DescargasGravadas.h"
#endif

namespace {

// The user's temporary folder of the run while alive (TMPDIR; TMP and TEMP on Windows).
class TTemporariaDeTeste
{
public:
    // m_pasta is already created when this body runs, so the folder itself is made in the real
    // temporary folder, before the variables point into it.
    TTemporariaDeTeste()
    {
        // Values are saved in the order of kVariaveis; the destructor relies on the same index to
        // give each one back.
        for (const char* variavel : kVariaveis) {
            m_anteriores.push_back(qgetenv(variavel));
        }
        Apontar(m_pasta.path());
    }
    // The variables are restored before the members are destroyed, so by the time m_pasta removes
    // its folder the environment no longer names it.
    ~TTemporariaDeTeste()
    {
        for (std::size_t i = 0; i < std::size(kVariaveis); ++i) {
            qputenv(kVariaveis[i], m_anteriores[i]);
        }
    }
    // The download folder of the application folder the test set up.
    QString Instalacao(const QString& relativo = {}) const
    {
        // The folder's name comes from an engine built just for the question, because it depends
        // on the application folder in force at that moment: create the TPastaDeAplicacaoDeTeste
        // before calling this. With no argument the result ends in a slash, which callers wanting
        // the folder itself cut with chopped(1).
        return m_pasta.path() + QLatin1Char('/') + TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria() +
               QLatin1Char('/') + relativo;
    }
    QString Caminho() const { return m_pasta.path(); }
    // The user's temporary folder elsewhere, until the end.
    void Apontar(const QString& caminho) const
    {
        // Changes the process environment and no member, hence const. The destructor still
        // restores the values saved at construction, however often this is called.
        for (const char* variavel : kVariaveis) {
            qputenv(variavel, QFile::encodeName(caminho));
        }
    }

private:
#ifdef Q_OS_WIN
    // Both names are redirected together, so that a lookup through either one lands in the test's
    // folder.
    static constexpr const char* kVariaveis[] = {"TMP", "TEMP"};
#else
    static constexpr const char* kVariaveis[] = {"TMPDIR"};
#endif
    QTemporaryDir m_pasta;
    std::vector<QByteArray> m_anteriores;
};

const QByteArray kCabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";

// Builds one list line in the column order of kCabecalho. Linha("EXE", "FA.exe", "{app}", 2) gives
// EXE;FA.exe;{app};10/03/2020 12:00:00;2 and a line break. The size is the one published, which a
// test may set apart from what its server really sends.
QByteArray Linha(const QByteArray& pasta, const QByteArray& nome, const QByteArray& destino,
                 qsizetype tamanho)
{
    // Published long before any file the test writes, whatever the machine's clock says.
    return pasta + ';' + nome + ';' + destino + ";10/03/2020 12:00:00;" + QByteArray::number(tamanho) +
           "\r\n";
}

// A complete 200 answer carrying the bytes as a binary file; tests that need lengths, validators
// or delays under their control build a TRespostaBruta instead.
TRespostaDeTeste Arquivo(const QByteArray& conteudo)
{
    return TRespostaDeTeste{200, conteudo, "application/octet-stream"};
}

// Of TServidorHttpsDeTeste or TServidorTlsBruto.
template <typename TServidor>
QStringList Caminhos(const TServidor& servidor)
{
    // Paths keep the order in which the server recorded the requests, so a test can compare both
    // what was fetched and in what sequence.
    QStringList caminhos;
    for (const TPedidoRecebido& pedido : servidor.Pedidos()) {
        caminhos << pedido.caminho;
    }
    return caminhos;
}

// A missing file gives a marker text rather than empty bytes, so a comparison tells an absent file
// from an empty one and its failure output says which it was.
QByteArray LerArquivo(const QString& caminho)
{
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray("(ausente)");
}

// Prefixes the repository root the test servers are asked under. The argument must not start with
// a slash: EXE/FA.exe becomes /orbitel/orbitel/EXE/FA.exe.
QString Base(const QString& relativo)
{
    return QStringLiteral("/orbitel/orbitel/") + relativo;
}

// Runs Baixar on a pool thread, as the window does, while this thread keeps handling events.
void BaixarEmTarefa(TBaixarArquivos& motor)
{
    // The lambda holds the engine by reference, and callers read its results right after this
    // returns, so the wait has to cover the whole run.
    AguardarProcessandoEventos(QtConcurrent::run([&motor] { motor.Baixar(); }));
}

// The real installation step for the life of the object (the suite replaces it with nothing).
class TInstalacaoReal
{
public:
    // The member initialiser saves the current step before the body replaces it. Since the hook is
    // static, the replacement reaches engines created anywhere while this object lives.
    TInstalacaoReal() : m_anterior(TBaixarArquivos::EtapaDeInstalacao())
    {
        TBaixarArquivos::EtapaDeInstalacao() = [](const TPlanoDeInstalacao& plano, const std::function<void()>&) {
            // The machine handed to the step answers every query of its first function with an
            // empty list and leaves its second member unset.
            TEtapaDeInstalacao(plano, TMaquinaDaInstalacao{[](const QString&) { return QStringList{}; }, {}}).Executar();
        };
    }
    // Without this, later tests would install files while checking what a run leaves staged.
    ~TInstalacaoReal() { TBaixarArquivos::EtapaDeInstalacao() = m_anterior; }

private:
    TBaixarArquivos::TEtapaDeInstalacao m_anterior;
};

// A progress receiver that runs an action when a file's name is shown.
class TProgressoComAcao final : public IProgressoDoDownload
{
public:
    // Must be set before the run starts: NomeArquivo calls it unchecked, and calling an empty
    // std::function throws. The call happens inside the engine's own notification, so the action
    // takes effect in the middle of the run.
    std::function<void(const QString&)> aoMostrarNome;
    void Posicao(qint64) override {}
    void Maximo(qint64) override {}
    void Contador(const QString&) override {}
    void NomeArquivo(const QString& texto) override { aoMostrarNome(texto); }
    void RotulosVisiveis(bool) override {}
};

// Generates an executable whose product version is maior.menor.0.0. Two versions differ in content
// but not in size, which executavelAntigoDoMesmoTamanho checks before relying on it.
QByteArray Executavel(int maior, int menor)
{
    TEscritorPE pe;
    pe.versaoDoProduto = {static_cast<quint16>(maior), static_cast<quint16>(menor), 0, 0};
    return pe.Gerar();
}

// Reads the log that belongs to 12 March 2026, so a test has to hold a TRelogioFixo at that date
// while the engine runs. With no such log the result is empty, and a search for a message in it
// fails.
QString LogDoMes()
{
    QFile log(TLog::Arquivo(QDate(2026, 3, 12)));
    return log.open(QIODevice::ReadOnly) ? TCodificacao1252::DecodificarArquivo(log.readAll()) : QString();
}

} // namespace

// The download engine's runs against a real local HTTPS server that records what was asked.
class TstBaixarArquivos : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test function. The empty step set here is
    // therefore what each TInstalacaoReal saves and puts back.
    void initTestCase()
    {
        // The downloading alone: what the run leaves in its folder is what these tests look at.
        TBaixarArquivos::EtapaDeInstalacao() = [](const TPlanoDeInstalacao&, const std::function<void()>&) {};
    }

    // Covers a plain run from list to staged files: two files are missing and get fetched, a third
    // is already installed and is left alone. A second engine then shows that staged files are not
    // fetched again.
    void baixaOQueFaltaParaAPastaTemporaria()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        const QByteArray fa("executável FA"), midas("biblioteca"), atual("já está aqui");
        // The remote folder and the destination are separate columns. EXE\Dll is asked for as
        // EXE/Dll/midas.dll and staged as Dll/midas.dll, the path below {app}. The last line
        // writes {APP} in capitals to show that the case of the marker does not matter.
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")),
                      TRespostaDeTeste{200,
                                       kCabecalho + Linha("EXE", "FA.exe", "{app}", fa.size()) +
                                           Linha(R"(EXE\Dll)", "midas.dll", R"({app}\Dll)", midas.size()) +
                                           Linha("EXE", "atual.dll", "{APP}", atual.size()),
                                       "text/plain", true});
        servidor.Rota(Base(QStringLiteral("EXE/FA.exe")), Arquivo(fa));
        servidor.Rota(Base(QStringLiteral("EXE/Dll/midas.dll")), Arquivo(midas));
        // Written now, so newer than the 2020 date of its list line, and with the published size:
        // that is enough for the engine to regard it as up to date.
        pasta.Escrever(QStringLiteral("atual.dll"), atual);
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TProgressoGravado progresso;
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FA=N")}, &progresso);
        BaixarEmTarefa(motor);

        QCOMPARE(caixas->Chamadas().size(), 0u);
        // Instalacao() ends in a slash and PastaTemp() does not, hence the cut.
        QCOMPARE(motor.PastaTemp(), temporaria.Instalacao().chopped(1));
        QFile baixado(temporaria.Instalacao(QStringLiteral("FA.exe")));
        QVERIFY(baixado.open(QIODevice::ReadOnly));
        QCOMPARE(baixado.readAll(), fa);
        QFile dll(temporaria.Instalacao(QStringLiteral("Dll/midas.dll")));
        QVERIFY(dll.open(QIODevice::ReadOnly));
        QCOMPARE(dll.readAll(), midas);
        // Neither staged nor requested: the request list below holds the module list and two
        // files, with nothing for atual.dll.
        QVERIFY(!QFileInfo::exists(temporaria.Instalacao(QStringLiteral("atual.dll"))));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("FA_VT.ini"))));
        // The list comes first because it names the rest; the files follow here in the order of
        // their lines.
        QCOMPARE(Caminhos(servidor), QStringList({Base(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")),
                                                  Base(QStringLiteral("EXE/FA.exe")),
                                                  Base(QStringLiteral("EXE/Dll/midas.dll"))}));

        const QStringList chamadas = progresso.Chamadas();
        // The labels are shown and the bar reset before anything else is reported, and hiding the
        // labels is the last call of the run.
        QCOMPARE(chamadas.mid(0, 2), QStringList({QStringLiteral("Rotulos 1"), QStringLiteral("Posicao 0")}));
        QCOMPARE(chamadas.last(), QStringLiteral("Rotulos 0"));
        // The counter runs over the lines of the list, not over the transfers: atual.dll is
        // counted as 3 of 3 although nothing is fetched for it.
        QCOMPARE(
            progresso.Chamadas(QStringLiteral("Contador ")),
            QStringList({QStringLiteral("Contador (FA - 1 de 3)"), QStringLiteral("Contador (FA - 2 de 3)"),
                         QStringLiteral("Contador (FA - 3 de 3)")}));
        QCOMPARE(progresso.Chamadas(QStringLiteral("NomeArquivo ")),
                 QStringList({QStringLiteral("NomeArquivo Arquivo: FA.exe"),
                              QStringLiteral("NomeArquivo Arquivo: midas.dll"),
                              QStringLiteral("NomeArquivo Arquivo: atual.dll")}));

        // What the interrupted or finished run left in the temporary folder counts as downloaded.
        TBaixarArquivos outro(QStringLiteral("VT"), {QStringLiteral("FA=N")});
        // A new engine has no memory of the first run, so what it knows comes from the folder. It
        // adds one request, for the list, taking the total from 3 to 4.
        BaixarEmTarefa(outro);
        QCOMPARE(Caminhos(servidor).size(), 4);
        QCOMPARE(Caminhos(servidor).last(), Base(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")));
    }

    // Files fetched side by side, the first of the list answered last: labels, progress and the
    // installation still follow the list, each file's progress ending at its own size.
    void variosAoMesmoTempoNaOrdemDaLista()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        constexpr int kArquivos = 9;
        // Sizes and letters differ by index: file 0 is 1000 bytes of a, file 8 is 1296 bytes of i.
        // Swapped contents or progress credited to the wrong file would therefore show.
        const auto conteudo = [](int i) { return QByteArray(1000 + 37 * i, static_cast<char>('a' + i)); };
        QByteArray lista = kCabecalho;
        for (int i = 0; i < kArquivos; ++i) {
            lista += Linha("EXE", "a" + QByteArray::number(i) + ".dll", "{app}", conteudo(i).size());
        }
        // The handler uses lista and conteudo by reference; both are declared before the server
        // and so outlive it.
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            if (pedido.caminho.endsWith(QStringLiteral("/FA_VT.ini"))) {
                return TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(lista.size())}, lista);
            }
            // Recovers the index from the path: .../EXE/a3.dll gives a3.dll, then 3.dll, then 3.
            const int i = pedido.caminho.section(QLatin1Char('/'), -1).mid(1).section(QLatin1Char('.'), 0, 0).toInt();
            TRespostaBruta resposta =
                TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(conteudo(i).size())}, conteudo(i));
            if (i == 0) {
                // Holds back the first file for 300 ms, long enough for the others to be answered
                // before it. Labels that followed completion instead of list order would then come
                // out wrong.
                resposta.passos.front().esperaMs = 300;
            }
            return resposta;
        });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta);
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        TProgressoGravado progresso;
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FA=N")}, &progresso);
        BaixarEmTarefa(motor);

        // Checked first, so that a failed run reports its reason instead of a puzzling missing
        // file further down.
        QCOMPARE(motor.Falha(), QString());
        QStringList nomes, destinos;
        for (int i = 0; i < kArquivos; ++i) {
            const QString nome = QStringLiteral("a%1.dll").arg(i);
            QFile baixado(temporaria.Instalacao(nome));
            QVERIFY(baixado.open(QIODevice::ReadOnly));
            QCOMPARE(baixado.readAll(), conteudo(i));
            nomes << QStringLiteral("NomeArquivo Arquivo: ") + nome;
            // Both sides of the later comparison go through cleanPath, so that a different
            // spelling of one path does not count as a difference.
            destinos << QDir::cleanPath(pasta.Arquivo(nome));
        }
        QCOMPARE(progresso.Chamadas(QStringLiteral("NomeArquivo ")), nomes);
        QStringList plano;
        // The files the run hands to the installation, expected in list order even though file 0
        // arrived last.
        for (const auto& arquivo : motor.ArquivosDaExecucao()) {
            plano << QDir::cleanPath(arquivo.destino);
        }
        QCOMPARE(plano, destinos);
        // The last position shown under each name is that file's whole size.
        std::vector<qint64> ultima(kArquivos, -1);
        // -1 means that no file name has been shown yet. Positions reported before the first name,
        // such as the initial reset, are skipped, and a label not in nomes turns it back to -1.
        int atual = -1;
        for (const QString& chamada : progresso.Chamadas()) {
            if (chamada.startsWith(QStringLiteral("NomeArquivo "))) {
                atual = static_cast<int>(nomes.indexOf(chamada));
            } else if (chamada.startsWith(QStringLiteral("Posicao ")) && atual >= 0) {
                // The prefix with its space is 8 characters long, so Posicao 1037 yields 1037.
                // Each call overwrites the one before, which leaves the last position shown under
                // that name.
                ultima[atual] = chamada.mid(8).toLongLong();
            }
        }
        for (int i = 0; i < kArquivos; ++i) {
            QCOMPARE(ultima[i], qint64(conteudo(i).size()));
        }
    }

    // A list with no file lines is valid: FA adds no counter and no request beyond its list, and
    // the run goes on to the next module. That makes three requests: two lists and ES.exe.
    void listaSoComCabecalho()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho, "text/plain"});
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/ES_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "ES.exe", "{app}", 2), "text/plain"});
        servidor.Rota(Base(QStringLiteral("EXE/ES.exe")), Arquivo("es"));
        TProgressoGravado progresso;
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FA=N"), QStringLiteral("ES=N")},
                              &progresso);
        BaixarEmTarefa(motor);
        QCOMPARE(progresso.Chamadas(QStringLiteral("Contador ")),
                 QStringList{QStringLiteral("Contador (ES - 1 de 1)")});
        QCOMPARE(Caminhos(servidor).size(), 3);
    }

    // Each row gives a module argument, one list line and the path the engine must ask for. The
    // specific folder replaces EXE when the module is marked S and the line names its executable.
    void versaoEspecifica_data()
    {
        QTest::addColumn<QString>("modulo");
        QTest::addColumn<QByteArray>("linha");
        QTest::addColumn<QString>("pedido");
        QTest::newRow("marcado S") << "FA=S" << Linha("EXE", "FA.exe", "{app}", 1)
                                   << "EXES_ESPECIFICOS/FA.exe";
        QTest::newRow("código em outra caixa")
            << "fa=S" << Linha("EXE", "FA.exe", "{app}", 1) << "EXES_ESPECIFICOS/FA.exe";
        // The replacement works on each part of the remote path, ignoring case: Exe\exe becomes
        // EXES_ESPECIFICOS twice over.
        QTest::newRow("EXE em qualquer caixa, em cada parte")
            << "FA=S" << Linha(R"(Exe\exe)", "FA.exe", "{app}", 1)
            << "EXES_ESPECIFICOS/EXES_ESPECIFICOS/FA.exe";
        QTest::newRow("marcado N") << "FA=N" << Linha("EXE", "FA.exe", "{app}", 1) << "EXE/FA.exe";
        QTest::newRow("sem marca") << "FA" << Linha("EXE", "FA.exe", "{app}", 1) << "EXE/FA.exe";
        // The module code may come in another case, as the fa=S row shows, but the file name may
        // not: fa.exe and FA.EXE are fetched from the general folder even for a module marked S.
        QTest::newRow("nome em outra caixa") << "FA=S" << Linha("EXE", "fa.exe", "{app}", 1) << "EXE/fa.exe";
        QTest::newRow("extensão em outra caixa")
            << "FA=S" << Linha("EXE", "FA.EXE", "{app}", 1) << "EXE/FA.EXE";
        // The mark alone is not enough: ZZ=S with a matching ZZ.exe is still fetched from EXE.
        QTest::newRow("fora da tabela") << "ZZ=S" << Linha("EXE", "ZZ.exe", "{app}", 1) << "EXE/ZZ.exe";
    }

    // Processes one list directly instead of calling Baixar, so the path of the file is the single
    // request recorded.
    void versaoEspecifica()
    {
        QFETCH(QString, modulo);
        QFETCH(QByteArray, linha);
        QFETCH(QString, pedido);
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        // The list publishes the general executable's size: the customer's own is another file.
        const QByteArray conteudo = pedido.startsWith(QStringLiteral("EXES_ESPECIFICOS")) ? "outro tamanho" : "x";
        // The expected path is the one route there is; an engine asking for another folder would
        // find nothing there.
        servidor.Rota(Base(pedido), Arquivo(conteudo));
        TBaixarArquivos motor(QStringLiteral("VT"), {modulo});
        // Baixar is not called here, so the folder the file is staged in has to be created
        // explicitly before the list is processed.
        motor.CriarPastaTemporaria();
        // Takes the code before the equals sign: FA=S gives FA, and FA without a mark stays FA.
        motor.ProcessarListaDoModulo(modulo.section(QLatin1Char('='), 0, 0),
                                     TListaDoModulo::Linhas(kCabecalho + linha));
        QCOMPARE(Caminhos(servidor), QStringList{Base(pedido)});
        QFile baixado(motor.PastaTemp() + QLatin1Char('/') + pedido.section(QLatin1Char('/'), -1));
        QVERIFY(baixado.open(QIODevice::ReadOnly));
        // For a specific executable the 13 bytes received are kept although the list publishes 1,
        // so its size is not held against the list. The general one matches its published single
        // byte.
        QCOMPARE(baixado.readAll(), conteudo);
    }

    // Each row describes one way a run fails: the modules asked for, the text FA's list holds, the
    // pieces the log must contain, how many requests reach the server and which files stay staged.
    void falhas_data()
    {
        QTest::addColumn<QStringList>("modulos");
        QTest::addColumn<QByteArray>("lista"); // FA's list; ES's is always missing
        QTest::addColumn<QStringList>("noLog");
        QTest::addColumn<int>("pedidos");
        QTest::addColumn<QStringList>("naTemporaria");
        const QStringList fa{QStringLiteral("FA=N")};
        const QByteArray boa = kCabecalho + Linha("EXE", "FA.exe", "{app}", 2);
        // Builds the two pieces logged for a bad first file line: the reason with its line number,
        // which is 3 after the two header lines, and the offending line as it was written.
        const auto malformada = [](const char* motivo, const char* linha) {
            return QStringList{QStringLiteral("Linha 3 da lista FA_VT.ini inválida: ") +
                                   QString::fromUtf8(motivo),
                               QString::fromUtf8(linha)};
        };

        // An empty list text means that no route is set for FA's list. Here only ES is asked for,
        // so the run ends at its first request.
        QTest::newRow("lista ausente")
            << QStringList{QStringLiteral("ES=N")} << QByteArray()
            << QStringList{QStringLiteral("Erro ao baixar o arquivo: ES_VT.ini"),
                           QStringLiteral("Motivo: o servidor respondeu 404 Not Found"),
                           QStringLiteral("Caminho: ORBITEL/VERSOES_PARA_OB")}
            << 1 << QStringList();
        // FA is processed in full before ES's list is asked for. The three requests are FA's list,
        // FA.exe and ES's list, and the failure of the last does not remove the staged FA.exe.
        QTest::newRow("módulos anteriores ficam na temporária")
            << QStringList{QStringLiteral("FA=N"), QStringLiteral("ES=N")} << boa
            << QStringList{QStringLiteral("Erro ao baixar o arquivo: ES_VT.ini")} << 3
            << QStringList{QStringLiteral("FA.exe")};
        // FB.exe has no route, so the list is fetched and the file is not: two requests and
        // nothing staged.
        QTest::newRow("arquivo ausente") << fa << QByteArray(kCabecalho + Linha("EXE", "FB.exe", "{app}", 2))
                                         << QStringList{QStringLiteral("Erro ao baixar o arquivo: FB.exe"),
                                                        QStringLiteral("Caminho: ORBITEL/EXE")}
                                         << 2 << QStringList();
        // The date in these handwritten lines has no time of day, unlike the ones Linha writes, so
        // this row fails on the number of fields alone.
        QTest::newRow("quatro campos")
            << fa << QByteArray(kCabecalho + "EXE;FA.exe;{app};10/03/2026\r\n")
            << malformada("a linha não tem os cinco campos", "EXE;FA.exe;{app};10/03/2026") << 1
            << QStringList();
        QTest::newRow("data fora do formato")
            << fa << QByteArray(kCabecalho + "EXE;FA.exe;{app};2026-03-10;2\r\n")
            << malformada("data inválida: \"2026-03-10\"", "EXE;FA.exe;{app};2026-03-10;2") << 1
            << QStringList();
        QTest::newRow("tamanho não inteiro")
            << fa << QByteArray(kCabecalho + "EXE;FA.exe;{app};10/03/2026;dois\r\n")
            << malformada("tamanho inválido: \"dois\"", "EXE;FA.exe;{app};10/03/2026;dois") << 1
            << QStringList();
        // A file name that climbs out of its folder is refused while the list is read, before the
        // file is asked for: one request, for the list.
        QTest::newRow("nome que sobe de pasta")
            << fa << QByteArray(kCabecalho + R"(EXE;..\..\x.exe;{app};10/03/2026;2)" + "\r\n")
            << malformada(R"(nome de arquivo inválido: "..\..\x.exe")",
                          R"(EXE;..\..\x.exe;{app};10/03/2026;2)")
            << 1 << QStringList();
        QTest::newRow("destino fora da aplicação")
            << fa
            << QByteArray(kCabecalho + boa.mid(kCabecalho.size()) + R"(EXE;x.exe;{app}\..\..;10/03/2026;2)" +
                          "\r\n")
            << QStringList{QStringLiteral(
                   "Linha 4 da lista FA_VT.ini inválida: pasta de destino inválida: \"{app}\\..\\..\"")}
            << 2 << QStringList{QStringLiteral("FA.exe")};
        // A destination has to start from {app} or be a full path, like the outside folder in
        // instalaSoOQueAsPropriasListasNomearam; a bare folder name is neither.
        QTest::newRow("destino relativo")
            << fa << QByteArray(kCabecalho + R"(EXE;x.exe;Ferramentas;10/03/2026;2)" + "\r\n")
            << malformada("pasta de destino inválida: \"Ferramentas\"", "EXE;x.exe;Ferramentas;10/03/2026;2")
            << 1 << QStringList();
        // The code would become part of a path, so it is refused before anything is sent: zero
        // requests.
        QTest::newRow("código de módulo com caminho")
            << QStringList{QStringLiteral("../FA=N")} << boa
            << QStringList{QStringLiteral("Código de módulo inválido: \"../FA\".")} << 0 << QStringList();
    }

    // Whatever the cause, the user sees the same single warning and the details go to the log. The
    // rows differ in the log text, the number of requests and the files left staged.
    void falhas()
    {
        QFETCH(QStringList, modulos);
        QFETCH(QByteArray, lista);
        QFETCH(QStringList, noLog);
        QFETCH(int, pedidos);
        QFETCH(QStringList, naTemporaria);
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        // Puts the engine's log entries at the date LogDoMes reads.
        TRelogioFixo relogio(QDateTime(QDate(2026, 3, 12), QTime(9, 30)));
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        if (!lista.isEmpty()) {
            servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")),
                          TRespostaDeTeste{200, lista, "text/plain"});
        }
        servidor.Rota(Base(QStringLiteral("EXE/FA.exe")), Arquivo("fa"));
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        TProgressoGravado progresso;

        TBaixarArquivos motor(QStringLiteral("VT"), modulos, &progresso);
        BaixarEmTarefa(motor);

        const auto chamadas = caixas->Chamadas();
        // The size is checked before the element is read; the unsigned suffix matches the type
        // that size() returns.
        QCOMPARE(chamadas.size(), 1u);
        QCOMPARE(chamadas[0].texto, QStringLiteral("Ocorreu um erro ao buscar os dados no servidor.\r\nPor "
                                                   "favor, tente novamente em alguns minutos."));
        QCOMPARE(chamadas[0].titulo, QStringLiteral("Orbitel"));
        QCOMPARE(chamadas[0].tipo, TTipoMensagem::Aviso);
        const QString log = LogDoMes();
        for (const QString& trecho : noLog) {
            QVERIFY2(log.contains(trecho), qPrintable(log));
        }
        // The labels are hidden on failure too; otherwise the window would keep showing the
        // progress of a run that is over.
        QCOMPARE(progresso.Chamadas().last(), QStringLiteral("Rotulos 0"));
        QCOMPARE(Caminhos(servidor).size(), pedidos);
        // Hidden files are included so that a partial transfer, whose name starts with a dot,
        // would also show up as a leftover.
        QCOMPARE(QDir(temporaria.Instalacao()).entryList(QDir::Files | QDir::Hidden), naTemporaria);
        // The module lists must not stay in the application folder: the one .ini file expected
        // there is the configuration.
        QCOMPARE(QDir(pasta.Caminho()).entryList({QStringLiteral("*.ini")}, QDir::Files),
                 QStringList{QStringLiteral("ConfigOrbitel.ini")});
    }

    // When the download folder cannot be made, Baixar throws to its caller instead of showing the
    // warning box, so the test calls it directly on this thread and catches the error.
    void pastaTemporariaQueNaoPodeSerCriada()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        pasta.Escrever(QStringLiteral("arquivo"), "não é pasta");
        // An ordinary file stands where the temporary folder should be, so no folder can be
        // created below it, whatever rights the user has.
        temporaria.Apontar(pasta.Arquivo(QStringLiteral("arquivo")));
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FA=N")});
        QString erro;
        try {
            motor.Baixar();
        } catch (const EErro& e) {
            erro = e.Mensagem();
        }
        QVERIFY2(erro.startsWith(QStringLiteral("Erro ao criar pasta temporaria\r\n")), qPrintable(erro));
        QCOMPARE(caixas->Chamadas().size(), 0u);
    }

    // The note beside the download folder that says which start of the system wrote its files.
    // What stands at its name and cannot be replaced fails the run saying so; a note someone else
    // wrote is never taken for this start's.
    void notaDaGravacaoPendente_data()
    {
        // Each row names what stands at the note's path before the run.
        QTest::addColumn<QString>("ocupante");
        QTest::addColumn<QString>("noLog"); // empty: the run succeeds
        QTest::addColumn<QString>("subpasta"); // where the list puts the file, below the application folder
        QTest::newRow("pasta no lugar da nota") << "pasta" << "há uma pasta com esse nome" << "";
#ifndef Q_OS_WIN
        QTest::newRow("nota desta inicialização, de outro usuário") << "alheia" << "" << "";
#endif
        // The machine went down: nothing the folder holds is trusted, in its subfolders neither.
        QTest::newRow("nota de outra inicialização, arquivo numa subpasta") << "outra" << "" << "Dll/Antigas";
    }

    // Plants a staged file of the right size with the wrong bytes, plus a note that must not vouch
    // for it. Either the run fetches the file again and installs the server's bytes, or it fails
    // and installs nothing.
    void notaDaGravacaoPendente()
    {
        QFETCH(QString, ocupante);
        QFETCH(QString, noLog);
        QFETCH(QString, subpasta);
        TInstalacaoReal instalacao;
        TRelogioFixo relogio(QDateTime(QDate(2026, 3, 12), QTime(9, 30)));
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        const QString download = temporaria.Instalacao().chopped(1);
        // The note's path is the folder's path with a suffix added, so it lies beside the folder
        // and not in it.
        const QString nota = download + QString::fromUtf16(TGravacaoEmLote::kNota);
        // Same length on purpose: a check of size alone would accept the damaged file.
        const QByteArray nosso("do servidor"), estragado(nosso.size(), '\0');
        const QString relativo = subpasta.isEmpty() ? QStringLiteral("VE.dll") : subpasta + QStringLiteral("/VE.dll");
        // Lists write folders with backslashes while local paths and requests use slashes.
        // Dll/Antigas becomes EXE\Dll\Antigas as the remote folder and {app}\Dll\Antigas as the
        // destination.
        const QByteArray comBarras = QString(subpasta).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8();
        const QByteArray remota = subpasta.isEmpty() ? QByteArray("EXE") : "EXE\\" + comBarras;
        const QByteArray destino = subpasta.isEmpty() ? QByteArray("{app}") : "{app}\\" + comBarras;
        // Left by a run the machine's fall cut short: its size is right, its bytes lost.
        QVERIFY(QDir().mkpath(download));
        Gravar(download + QLatin1Char('/') + relativo, estragado);
        if (ocupante == QLatin1String("pasta")) {
            QVERIFY(QDir().mkpath(nota));
        } else if (ocupante == QLatin1String("outra")) {
            Gravar(nota, "outra inicialização");
        } else {
            // The content is exactly what this start of the system would write, so the owner is
            // all that tells the note apart from one of our own.
            Gravar(nota, QByteArray::fromStdString(Plataforma::IdentificadorDaInicializacao()));
#ifndef Q_OS_WIN
            // Giving a file to another user takes administrator rights on Linux; without them this
            // check fails the row.
            QCOMPARE(::chown(QFile::encodeName(nota).constData(), 54321, 54321), 0);
#endif
        }
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/VE_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha(remota, "VE.dll", destino, nosso.size()), "text/plain"});
        // Serves the good bytes at the path the list leads to, for example EXE/Dll/Antigas/VE.dll.
        // A run that trusted the planted file would not come here for it.
        servidor.Rota(Base(QStringLiteral("EXE/") + relativo), Arquivo(nosso));
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
        BaixarEmTarefa(motor);

        if (noLog.isEmpty()) {
            QCOMPARE(caixas->Chamadas().size(), 0u);
            // Equal sizes make the content the real proof: zero bytes here would mean that the
            // planted file was installed.
            QCOMPARE(pasta.Ler(relativo), nosso);
            return;
        }
        QCOMPARE(caixas->Chamadas().size(), 1u);
        // The box carries a general text, so the reason is looked for in the log.
        QVERIFY2(LogDoMes().contains(noLog), qPrintable(LogDoMes()));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("VE.dll"))));
    }

#ifdef Q_OS_LINUX
    // The note has to outlive a power cut whenever the files it speaks for may have: before the
    // first file is asked for, its content and then its name are on disk (its folder flushed, or
    // its whole volume). Only what the run asked of the system shows that here.
    void notaNoDiscoAntesDosDownloads()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        const std::string nota =
            QFile::encodeName(temporaria.Instalacao().chopped(1) + QString::fromUtf16(TGravacaoEmLote::kNota)).toStdString();
        const QByteArray dll("biblioteca");
        // Declared before the server, whose handler writes to it, and before the engine runs, so
        // that the flushes of the whole run are recorded.
        TDescargasGravadas descargas;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/VE_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "VE.dll", "{app}", dll.size()), "text/plain"});
        servidor.Rota(Base(QStringLiteral("EXE/VE.dll")), [&](const TPedidoRecebido&) {
            // Marks the moment the first file is asked for. What counts is which flushes of the
            // note came before this mark; later ones would be too late.
            descargas.Marcar(nota);
            return Arquivo(dll);
        });
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
        BaixarEmTarefa(motor);

        QCOMPARE(caixas->Chamadas().size(), 0u);
        // The list and the file: this shows that the handler ran and that a mark exists for the
        // next check to measure against.
        QCOMPARE(Caminhos(servidor).size(), 2);
        const std::string falta = descargas.FaltaAntesDoPrimeiroMarco();
        QVERIFY2(falta.empty(), falta.c_str());
    }
#endif

#ifndef Q_OS_WIN
    // A temporary folder every local user writes to (TMPDIR=/tmp): another user who knows the
    // application's path can make its download folder first, with her own file of the list's
    // size and a fresh date in it. Nothing of hers is installed; an own folder is made private.
    void pastaNaTemporariaCompartilhada_data()
    {
        // Rows with aceita true must install the server's file into a folder made private; the
        // others must be refused before any request is sent.
        QTest::addColumn<QString>("situacao");
        QTest::addColumn<bool>("aceita");
        QTest::newRow("sem pasta de ninguém") << "nenhuma" << true;
        QTest::newRow("nossa, aberta só à leitura") << "nossa 0755" << true;
        QTest::newRow("de outro usuário") << "outro" << false;
        QTest::newRow("nossa, mas outros gravam nela") << "nossa 0777" << false;
        QTest::newRow("vínculo para a pasta dela") << "vinculo" << false;
        // Nothing is planted in this row. The fault lies in the temporary folder itself, where
        // without the sticky bit other users could rename or remove our folder.
        QTest::newRow("temporária sem sticky") << "sem sticky" << false;
    }

    // Prepares the download folder as the row says, runs the engine and checks either the
    // installed bytes and the folder's mode, or the refusal.
    void pastaNaTemporariaCompartilhada()
    {
        QFETCH(QString, situacao);
        QFETCH(bool, aceita);
        TInstalacaoReal instalacao;
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        const QByteArray nosso("do servidor"), dela("da vizinha!");
        // Guards the premise: if the two texts differed in length, the size alone would give the
        // planted file away and the test would prove nothing.
        QVERIFY(nosso.size() == dela.size());
        const QByteArray temporariaNativa = QFile::encodeName(temporaria.Caminho());
        // 01777 is the usual mode of a shared temporary folder: anyone may create entries, but the
        // sticky bit keeps users from removing or renaming those of others. The sem sticky row
        // drops that bit.
        QCOMPARE(::chmod(temporariaNativa.constData(), situacao == QLatin1String("sem sticky") ? 0777 : 01777), 0);
        const QString download = temporaria.Instalacao().chopped(1);
        const QByteArray downloadNativo = QFile::encodeName(download);
        // An unused uid: the folder is hers, whatever user the suite runs as.
        constexpr uid_t kVizinha = 54321;
        // Creates the folder if needed and puts a VE.dll in it that matches the list in size but
        // not in content.
        const auto plantar = [&](const QString& onde) {
            QVERIFY(QDir().mkpath(onde));
            Gravar(onde + QStringLiteral("/VE.dll"), dela);
        };
        // Lies outside the shared temporary folder and serves as the target of the link in the
        // vinculo row.
        QTemporaryDir fora;
        if (situacao == QLatin1String("nossa 0755")) {
            // An earlier version made it so.
            QVERIFY(QDir().mkpath(download));
            // An explicit chmod, because the mode mkpath leaves depends on the umask of the
            // process.
            QCOMPARE(::chmod(downloadNativo.constData(), 0755), 0);
        } else if (situacao == QLatin1String("nossa 0777")) {
            plantar(download);
            QCOMPARE(::chmod(downloadNativo.constData(), 0777), 0);
        } else if (situacao == QLatin1String("outro")) {
            plantar(download);
            // The folder and the file both change owner, as they would if the other user had
            // created them.
            QCOMPARE(::chown(downloadNativo.constData(), kVizinha, kVizinha), 0);
            QCOMPARE(::chown(QFile::encodeName(download + QStringLiteral("/VE.dll")).constData(), kVizinha, kVizinha), 0);
        } else if (situacao == QLatin1String("vinculo")) {
            plantar(fora.path());
            QVERIFY(QFile::link(fora.path(), download));
        }
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/VE_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "VE.dll", "{app}", nosso.size()), "text/plain"});
        servidor.Rota(Base(QStringLiteral("EXE/VE.dll")), Arquivo(nosso));
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        // The folder as the installation found it, before the run removed it.
        int modo = -1;
        // The observer is static and holds locals by reference, so it has to be cleared before the
        // function ends; that is done right after the run, whether or not it threw.
        TEtapaDeInstalacao::ObservadorDaCopia() = [&](const char*, std::size_t) {
            struct stat dados {};
            // lstat does not follow links, so the mode read is that of whatever stands at the
            // path. The mask drops the file type and keeps the permission, set-id and sticky bits.
            if (::lstat(downloadNativo.constData(), &dados) == 0) {
                modo = static_cast<int>(dados.st_mode & 07777);
            }
        };
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
        QString erro;
        try {
            // Called directly, because a refused folder comes back as an EErro for the caller to
            // catch.
            motor.Baixar();
        } catch (const EErro& e) {
            erro = e.Mensagem();
        }
        TEtapaDeInstalacao::ObservadorDaCopia() = {};
        if (aceita) {
            QVERIFY2(erro.isEmpty(), qPrintable(erro));
            QCOMPARE(caixas->Chamadas().size(), 0u);
            QCOMPARE(pasta.Ler(QStringLiteral("VE.dll")), nosso);
            // The folder ends up private even in the row where it already existed with 0755. If
            // the observer had never run, modo would still be -1 and this would fail.
            QCOMPARE(modo, 0700);
            return;
        }
        QVERIFY2(erro.contains(QStringLiteral("não é segura")), qPrintable(erro));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("VE.dll"))));
        // The refusal comes before even the module list is fetched.
        QVERIFY(Caminhos(servidor).isEmpty());
        // Hers, and left as it was.
        if (situacao != QLatin1String("sem sticky")) {
            QCOMPARE(QFileInfo(download + QStringLiteral("/VE.dll")).size(), dela.size());
        }
    }
#endif

    // A transfer of a run that broke off keeps what arrived, and its next attempt asks only for
    // the rest: later in the same run, or in the next run after this one was cut by the network,
    // or stopped by the user (a quit, Ctrl-C) while the body came or during a pause.
    void retomaOQueChegou_data()
    {
        QTest::addColumn<QString>("fim"); // how the first run ends
        QTest::newRow("cortado, tentado de novo na mesma execução") << "cortado";
        QTest::newRow("interrompido durante a transferência") << "durante";
        QTest::newRow("interrompido na pausa entre tentativas") << "pausa";
    }

    // The server sends the first half of a 1000-byte file and then cuts or stalls. The row decides
    // whether the same run retries or is interrupted and followed by a second one. Both ways must
    // end with two requests, the second for the missing half.
    void retomaOQueChegou()
    {
        QFETCH(QString, fim);
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        // The halves hold different letters, so a file joined from the wrong pieces would not
        // compare equal.
        const QByteArray v1 = QByteArray(500, 'a') + QByteArray(500, 'b');
        const QByteArray lista = kCabecalho + Linha("EXE", "VE.dll", "{app}", v1.size());
        // Atomic because the exchange in the handler must let exactly one request see true.
        std::atomic<bool> primeira{true};
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            if (pedido.caminho.endsWith(QStringLiteral("/VE_VT.ini"))) {
                return TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(lista.size())}, lista);
            }
            // The partial answer needs both the exact offset and the validator of the first
            // answer, so the engine must have kept the ETag along with the bytes. A quoted tag is
            // compared with its quotes.
            if (pedido.cabecalhos.value("range") == "bytes=500-" && pedido.cabecalhos.value("if-range") == "\"v1\"") {
                return TRespostaBruta::Http(206, {"Content-Length: 500", "Content-Range: bytes 500-999/1000", "ETag: \"v1\""},
                                            v1.mid(500));
            }
            // The first request without a matching range gets the broken transfer. Any later one
            // gets the whole file, so an engine that started over would still finish and be caught
            // by the list of ranges at the end.
            if (!primeira.exchange(false)) {
                return TRespostaBruta::Http(200, {"Content-Length: 1000", "ETag: \"v1\""}, v1);
            }
            // In two pieces: the network library reports progress at most every 100 ms or so, and
            // the second piece is what tells the test that the first half arrived.
            TRespostaBruta resposta = TRespostaBruta::Http(200, {"Content-Length: 1000", "ETag: \"v1\""}, v1.left(250),
                                                           fim == QLatin1String("durante") ? TRespostaBruta::TFim::Manter
                                                                                           : TRespostaBruta::TFim::Cortar);
            // 250 bytes at once and 250 after 300 ms: 500 of the 1000 announced. The connection is
            // then held open for the durante row, so the interruption finds a live transfer, and
            // cut for the others.
            resposta.passos.push_back({300, v1.mid(250, 250)});
            return resposta;
        });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta);
        // The settings fix where each run ends. cortado retries once after 1 ms; pausa waits 60
        // seconds between attempts, so the interruption surely falls in the pause; durante allows
        // no retry.
        const QByteArray tentativas = fim == QLatin1String("cortado") ? "NovasTentativas=1\r\nPausaEntreTentativasMs=1"
                                      : fim == QLatin1String("pausa") ? "NovasTentativas=3\r\nPausaEntreTentativasMs=60000"
                                                                      : "NovasTentativas=0";
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       pasta.Ler(QStringLiteral("ConfigOrbitel.ini")).replace("NovasTentativas=0", tentativas));
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        {
            TProgressoGravado progresso;
            TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")}, &progresso);
            // Started without waiting, since the test has to interrupt the run while it is going.
            const QFuture<void> tarefa = QtConcurrent::run([&motor] { motor.Baixar(); });
            // Also when a check below fails: the run must not outlive what it works on.
            struct TAoSair
            {
                TBaixarArquivos& motor;
                const QFuture<void>& tarefa;
                // aoSair is declared last in the block and so destroyed first, while the engine,
                // the future and the progress receiver still exist. After a normal end the
                // interruption finds nothing left to stop.
                ~TAoSair()
                {
                    motor.Interromper();
                    AguardarProcessandoEventos(tarefa);
                }
            } aoSair{motor, tarefa};
            if (fim == QLatin1String("durante")) {
                // The bytes of the list count as received too, so the threshold is its size plus
                // the first 500 bytes of the file.
                QTRY_VERIFY_WITH_TIMEOUT(progresso.SomaDosRecebidosDaRede() >= lista.size() + 500, 20000);
                motor.Interromper();
            } else if (fim == QLatin1String("pausa")) {
                // The retry label appears when the first attempt has failed and the pause begins,
                // which is the moment this row wants to interrupt.
                QTRY_VERIFY_WITH_TIMEOUT(!progresso.Chamadas(QStringLiteral("NomeArquivo Arquivo: VE.dll - Tentando de novo")).isEmpty(),
                                         20000);
                motor.Interromper();
            }
            AguardarProcessandoEventos(tarefa);
            // Neither an interruption nor a cut that a retry repaired counts as a failure.
            QCOMPARE(motor.Falha(), QString());
        }
        if (fim != QLatin1String("cortado")) {
            // What arrived waits under a hidden name with its own ending, so it cannot be mistaken
            // for the finished VE.dll. The second engine is a new object and has nothing but the
            // folder to resume from.
            QCOMPARE(QFile(temporaria.Instalacao(QStringLiteral(".VE.dll.parcial"))).size(), qint64{500});
            TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
            BaixarEmTarefa(motor);
            QCOMPARE(motor.Falha(), QString());
        }

        QCOMPARE(caixas->Chamadas().size(), 0u);
        QCOMPARE(LerArquivo(temporaria.Instalacao(QStringLiteral("VE.dll"))), v1);
        QByteArrayList intervalos;
        for (const TPedidoRecebido& pedido : servidor.Pedidos()) {
            if (pedido.caminho.endsWith(QStringLiteral("/VE.dll"))) {
                intervalos << pedido.cabecalhos.value("range");
            }
        }
        // An empty value is a request with no Range header. Exactly two entries mean that the
        // first 500 bytes were not asked for again.
        QCOMPARE(intervalos, (QByteArrayList{"", "bytes=500-"}));
    }

    // Two lines naming one staged file: the second is judged, and fetched if need be, only once
    // the first arrived, never into the same part beside it.
    void mesmoArquivoEmDuasLinhas_data()
    {
        // preparado is the content the staged file must end with: the first line's when both
        // agree, the second line's when it publishes another size.
        QTest::addColumn<QByteArray>("pastaRemota"); // of the second line
        QTest::addColumn<int>("tamanho");            // of the second line
        QTest::addColumn<QStringList>("buscados");   // below EXE/
        QTest::addColumn<QByteArray>("preparado");   // what the download folder ends with
        const QByteArray a = QByteArray(1000, 'a');
        const QByteArray b = QByteArray(2000, 'b');
        QTest::newRow("a mesma linha duas vezes") << QByteArray("EXE") << 1000 << QStringList{QStringLiteral("VE.dll")} << a;
        QTest::newRow("de outra pasta, com outro tamanho")
            << QByteArray("EXE\\Novo") << 2000 << QStringList{QStringLiteral("VE.dll"), QStringLiteral("Novo/VE.dll")} << b;
    }

    // Both lines stage a file at the same path, so they must be handled one after the other. The
    // server delays the first file to expose an engine that would transfer them side by side.
    void mesmoArquivoEmDuasLinhas()
    {
        QFETCH(QByteArray, pastaRemota);
        QFETCH(int, tamanho);
        QFETCH(QStringList, buscados);
        QFETCH(QByteArray, preparado);
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        const QByteArray a = QByteArray(1000, 'a');
        const QByteArray b = QByteArray(2000, 'b');
        const QByteArray lista = kCabecalho + Linha("EXE", "VE.dll", "{app}", a.size()) +
                                 Linha(pastaRemota, "VE.dll", "{app}", tamanho);
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            if (pedido.caminho.endsWith(QStringLiteral("/VE_VT.ini"))) {
                return TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(lista.size())}, lista);
            }
            // Matched before the general case, because this path also ends in /VE.dll and would
            // otherwise receive the first file.
            if (pedido.caminho.endsWith(QStringLiteral("/Novo/VE.dll"))) {
                return TRespostaBruta::Http(200, {"Content-Length: 2000", "ETag: \"b\""}, b);
            }
            // The first line's file takes its time: a second transfer beside it would end first.
            TRespostaBruta resposta = TRespostaBruta::Http(200, {"Content-Length: 1000", "ETag: \"a\""}, a.left(500));
            resposta.passos.push_back({300, a.mid(500)});
            return resposta;
        });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta);
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
        BaixarEmTarefa(motor);

        QCOMPARE(motor.Falha(), QString());
        QCOMPARE(caixas->Chamadas().size(), 0u);
        QCOMPARE(LerArquivo(temporaria.Instalacao(QStringLiteral("VE.dll"))), preparado);
        QStringList pedidos;
        for (const QString& caminho : Caminhos(servidor)) {
            if (caminho.endsWith(QStringLiteral("VE.dll"))) {
                // Keeps what follows /EXE/: a request ending in EXE/Novo/VE.dll gives Novo/VE.dll,
                // the form used in buscados.
                pedidos << caminho.section(QStringLiteral("/EXE/"), 1);
            }
        }
        QCOMPARE(pedidos, buscados);
        // Two lines for one staged file must leave a single entry, or the installation would
        // handle the same file twice.
        QCOMPARE(motor.ArquivosDaExecucao().size(), std::size_t{1});
        // The folder holds the finished file and nothing else, hidden partial files included.
        QCOMPARE(QDir(temporaria.Instalacao()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("VE.dll")});
    }

    // An interruption is the user's own wish: it must end the run without a warning box and
    // without a finished file in the folder.
    void interrompidoTerminaSemAviso()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "FA.exe", "{app}", 2), "text/plain"});
        TRespostaDeTeste parada;
        parada.parada = true;
        servidor.Rota(Base(QStringLiteral("EXE/FA.exe")), parada);
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FA=N")});
        const QFuture<void> tarefa = QtConcurrent::run([&motor] { motor.Baixar(); });
        // Two recorded requests mean that the list was read and FA.exe was asked for, so the
        // interruption falls while the file is pending.
        QTRY_VERIFY_WITH_TIMEOUT(servidor.Pedidos().size() == 2, 20000);
        motor.Interromper();
        AguardarProcessandoEventos(tarefa);
        QCOMPARE(caixas->Chamadas().size(), 0u);
        QVERIFY(!QFileInfo::exists(temporaria.Instalacao(QStringLiteral("FA.exe"))));
    }

    // What a hostile or broken repository answers for a published 1000-byte VE.exe. Each is a
    // failed transfer: the run reports it and the application folder stays byte for byte.
    void respostasHostis_data()
    {
        // motivo is the part of the failure text that shows which check stopped the transfer; a
        // run failing for another reason does not pass.
        QTest::addColumn<TRespostaBruta>("resposta");
        QTest::addColumn<QString>("motivo");
        const QByteArray binario = "application/octet-stream";
        // With no Content-Length the end of the connection looks like a normal end of the body, so
        // the shortfall shows only against the published size: 100 bytes against 1000.
        QTest::newRow("cortado sem tamanho")
            << TRespostaBruta::Http(200, {"Content-Type: " + binario}, QByteArray(100, 'x'))
            << "o arquivo recebido tem 100 bytes, e o publicado tem 1000";
        // A status of 200 with a web page as the body, such as a maintenance notice. The expected
        // count comes from the size in bytes, where an accented letter takes more than one.
        const QByteArray pagina = "<html><body>Em manutenção</body></html>";
        QTest::newRow("página HTML")
            << TRespostaBruta::Http(200, {"Content-Type: text/html", "Content-Length: " + QByteArray::number(pagina.size())}, pagina)
            << QStringLiteral("o arquivo recebido tem %1 bytes").arg(pagina.size());
        // The redirect is followed, and the 500 bytes found at its target are then refused by
        // size.
        QTest::newRow("redirecionado para outro arquivo")
            << TRespostaBruta::Http(302, {"Location: /orbitel/orbitel/EXE/outro.exe", "Content-Length: 0"})
            << "o arquivo recebido tem 500 bytes";
        // 64 MiB of zeros pack into a small body, so Content-Length gives no warning. The limit
        // has to apply to the unpacked bytes, and the reason expected says that the published size
        // was passed.
        const QByteArray bomba = TServidorHttpsDeTeste::Gzip(QByteArray(64 * 1024 * 1024, '\0'));
        QTest::newRow("bomba gzip")
            << TRespostaBruta::Http(200, {"Content-Encoding: gzip", "Content-Length: " + QByteArray::number(bomba.size())}, bomba)
            << "o arquivo recebido passa do tamanho publicado (1000 bytes)";
        // The length announced equals the published one, so nothing about the size is wrong while
        // the bytes trickle in; the speed has to end it.
        QTest::newRow("aos poucos") << TRespostaBruta::AosPoucos(200, {"Content-Length: 1000"}, QByteArray(40, 'x'), 200)
                                    << "a transferência ficou lenta demais";
    }

    // Serves the row's answer for VE.exe and a correct list, then checks that the failure left no
    // trace: same installed program, no history, empty download folder.
    void respostasHostis()
    {
        QFETCH(TRespostaBruta, resposta);
        QFETCH(QString, motivo);
        TInstalacaoReal instalacao;
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        const QByteArray lista = kCabecalho + Linha("EXE", "VE.exe", "{app}", 1000);
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            if (pedido.caminho.endsWith(QStringLiteral("/VE_VT.ini"))) {
                return TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(lista.size())}, lista);
            }
            // The target of the redirect row, half the published size.
            if (pedido.caminho.endsWith(QStringLiteral("/outro.exe"))) {
                return TRespostaBruta::Http(200, {"Content-Length: 500"}, QByteArray(500, 'o'));
            }
            return resposta;
        });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta);
        // A window of silence or slowness of one second: the trickle is cut in a second or two.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       pasta.Ler(QStringLiteral("ConfigOrbitel.ini")).replace("[TLS]", "TempoLimiteSegundos=1\r\n[TLS]"));
        // Its size differs from the published 1000 bytes, so the engine has to fetch a
        // replacement; the content then shows whether it was touched.
        pasta.Escrever(QStringLiteral("VE.exe"), "o programa instalado");
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
        BaixarEmTarefa(motor);

        QVERIFY2(motor.Falha().contains(motivo), qPrintable(motor.Falha()));
        QCOMPARE(caixas->Chamadas().size(), 1u);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), QByteArray("o programa instalado"));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("historico"))));
        // Unlike a cut that can be resumed, these answers must leave not even a partial file
        // behind.
        QCOMPARE(QDir(temporaria.Instalacao()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // An installed executable older than published but of the same size and a newer date: its
    // size and date prove nothing, and a run that leaves it old is a failure.
    void executavelAntigoDoMesmoTamanho_data()
    {
        QTest::addColumn<bool>("servidorAtualizado");
        QTest::newRow("o repositório tem a versão publicada") << true;
        QTest::newRow("o repositório ainda serve a antiga") << false;
    }

    // Installed and published executables agree in size, and the installed one has the newer date.
    // The version is what makes the engine fetch the file, and what makes it refuse a download
    // that is just as old.
    void executavelAntigoDoMesmoTamanho()
    {
        QFETCH(bool, servidorAtualizado);
        TInstalacaoReal instalacao;
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        const QByteArray antigo = Executavel(3, 17), novo = Executavel(3, 18);
        // Guards the premise of the test: with different sizes the file would be fetched for that
        // reason alone.
        QCOMPARE(antigo.size(), novo.size());
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/VE_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "VE.exe", "{app}", novo.size()), "text/plain"});
        servidor.Rota(Base(QStringLiteral("EXE/VE.exe")), Arquivo(servidorAtualizado ? novo : antigo));
        pasta.Escrever(QStringLiteral("VE.exe"), antigo);
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
        // Given before the run starts: it tells the engine that VE should be at 3.18, while the
        // installed file says 3.17.
        motor.DefinirVersoesPublicadas({{QStringLiteral("VE"), QStringLiteral("3.18")}});
        BaixarEmTarefa(motor);

        // Holds in both rows: the request is made although size and date alone would have called
        // the file current.
        QVERIFY(Caminhos(servidor).contains(Base(QStringLiteral("EXE/VE.exe"))));
        if (servidorAtualizado) {
            QCOMPARE(caixas->Chamadas().size(), 0u);
            QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), novo);
            QCOMPARE(TArquivoHistorico().CarregarHistorico().size(), 1);
            // The history line ends with the module, the kind of change and the versions before
            // and after.
            QVERIFY(TArquivoHistorico().CarregarHistorico().constFirst().endsWith(QStringLiteral("|VE|Atualização|3.17|3.18")));
        } else {
            QCOMPARE(caixas->Chamadas().size(), 1u);
            // The file served is still 3.17, so installing it would leave the program old. The run
            // fails with the version it would have had and records nothing.
            QVERIFY2(motor.Falha().contains(QStringLiteral("VE.exe ficaria na versão 3.17")), qPrintable(motor.Falha()));
            QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), antigo);
            QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("historico"))));
        }
    }

    // A run of one module never installs what a failed run of another left in the folder, nor
    // writes outside the application folder before the installation puts everything in place.
    void instalaSoOQueAsPropriasListasNomearam()
    {
        // Three runs share one temporary folder: VE fails with files staged, FI succeeds beside
        // them, and VE succeeds once its missing file is published.
        TInstalacaoReal instalacao;
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        QTemporaryDir fora;
        Gravar(fora.filePath(QStringLiteral("Supervisor.ini")), "antigo");
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        // The destination is a full path outside the application folder, written with the
        // separators of the platform as a list would have it.
        const QByteArray destinoFora = QDir::toNativeSeparators(fora.path()).toUtf8();
        // The sizes match the contents served below: 7 for novo VE and 4 for novo. VE.exe stands
        // last and has no route yet, so the run breaks after the other two lines.
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/VE_VT.ini")),
                      TRespostaDeTeste{200,
                                       kCabecalho + Linha("EXE", "VE.dll", "{app}", 7) + Linha("EXE", "Supervisor.ini", destinoFora, 4) +
                                           Linha("EXE", "VE.exe", "{app}", 2),
                                       "text/plain"});
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/FI_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "FI.dll", "{app}", 2), "text/plain"});
        servidor.Rota(Base(QStringLiteral("EXE/VE.dll")), Arquivo("novo VE"));
        servidor.Rota(Base(QStringLiteral("EXE/Supervisor.ini")), Arquivo("novo"));
        servidor.Rota(Base(QStringLiteral("EXE/FI.dll")), Arquivo("fi"));
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        // VE.exe is missing from the repository: the run fails with two files staged.
        {
            TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
            BaixarEmTarefa(motor);
            QCOMPARE(caixas->Chamadas().size(), 1u);
        }
        QFile externo(fora.filePath(QStringLiteral("Supervisor.ini")));
        QVERIFY(externo.open(QIODevice::ReadOnly));
        // The file outside keeps its content although its replacement was already downloaded:
        // nothing is put in place until the whole list has arrived.
        QCOMPARE(externo.readAll(), QByteArray("antigo"));
        // Closed so that the later installation finds no open handle on it, and because a QFile
        // must be closed before it can be opened again below.
        externo.close();
        QVERIFY(QFileInfo::exists(temporaria.Instalacao(QStringLiteral("VE.dll"))));

        {
            TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FI=N")});
            BaixarEmTarefa(motor);
            // The presenter gathers the boxes of the three runs, so a count still at 1 means that
            // this run showed none.
            QCOMPARE(caixas->Chamadas().size(), 1u);
        }
        QCOMPARE(pasta.Ler(QStringLiteral("FI.dll")), QByteArray("fi"));
        // VE.dll was staged in the same folder at the time, but FI's list does not name it.
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("VE.dll"))));
        QCOMPARE(TArquivoHistorico().CarregarHistorico().size(), 1);

        // Once the repository is whole, VE installs with the file outside the folder.
        servidor.Rota(Base(QStringLiteral("EXE/VE.exe")), Arquivo("ve"));
        {
            TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
            BaixarEmTarefa(motor);
            QCOMPARE(caixas->Chamadas().size(), 1u);
        }
        QCOMPARE(pasta.Ler(QStringLiteral("VE.dll")), QByteArray("novo VE"));
        QVERIFY(externo.open(QIODevice::ReadOnly));
        // Opened again by name after the installation, so this reads the file now standing at that
        // path.
        QCOMPARE(externo.readAll(), QByteArray("novo"));
    }

    void bancoDeDadosNuncaSubstituido_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::newRow("minúsculas") << "banco.fdb";
        QTest::newRow("maiúsculas") << "BANCO.FDB";
        QTest::newRow("misturadas") << "Banco.Fdb";
    }

    // The installed database differs in size from the published file, which would normally lead to
    // a download. Its name alone must prevent that, in any mix of upper and lower case.
    void bancoDeDadosNuncaSubstituido()
    {
        QFETCH(QString, nome);
        TInstalacaoReal instalacao;
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/VE_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("Dados", nome.toUtf8(), R"({app}\Tabelas)", 5), "text/plain"});
        // The file is available on purpose: if it stays untouched, that is the engine's decision
        // and not a failed download.
        servidor.Rota(Base(QStringLiteral("Dados/") + nome), Arquivo("vazio"));
        pasta.Escrever(QStringLiteral("Tabelas/") + nome, "os dados do cliente");
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("VE=N")});
        BaixarEmTarefa(motor);
        // The one request is for the list; the database was not even asked for.
        QCOMPARE(Caminhos(servidor).size(), 1);
        QCOMPARE(pasta.Ler(QStringLiteral("Tabelas/") + nome), QByteArray("os dados do cliente"));
    }

    // A quit asked once the last file arrived, before the installation: nothing is installed.
    void encerramentoAntesDaInstalacao()
    {
        // With the real step in place, a missing FA.exe in the application folder proves that the
        // installation was skipped, not that the suite had turned it off.
        TInstalacaoReal instalacao;
        TPastaDeAplicacaoDeTeste pasta;
        TTemporariaDeTeste temporaria;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        const QByteArray atual("já está aqui");
        servidor.Rota(Base(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "FA.exe", "{app}", 2) + Linha("EXE", "atual.dll", "{app}", atual.size()),
                                       "text/plain"});
        servidor.Rota(Base(QStringLiteral("EXE/FA.exe")), Arquivo("fa"));
        pasta.Escrever(QStringLiteral("atual.dll"), atual);
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);
        TProgressoComAcao progresso;
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FA=N")}, &progresso);
        // Set after the engine exists, because it refers to it. atual.dll is the last line and
        // needs no transfer, so its name appears when FA.exe has already been handled: the
        // interruption lands between the last download and the installation.
        progresso.aoMostrarNome = [&motor](const QString& nome) {
            if (nome.endsWith(QStringLiteral("atual.dll"))) {
                motor.Interromper();
            }
        };
        BaixarEmTarefa(motor);
        // The download was complete and stays staged for a later run, while the application folder
        // and the history show no sign of it.
        QVERIFY(QFileInfo::exists(temporaria.Instalacao(QStringLiteral("FA.exe"))));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("FA.exe"))));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("historico"))));
        QCOMPARE(caixas->Chamadas().size(), 0u);
    }

    // Two installations of one user download into folders of their own.
    void pastaTemporariaPorAplicacao()
    {
        // The name is computed by engines that never run: constructing one is enough to ask for
        // it.
        TTemporariaDeTeste temporaria;
        QString primeira;
        {
            // The block ends the first application folder before the second is set up, so each
            // name is computed with one application folder in force.
            TPastaDeAplicacaoDeTeste pasta;
            primeira = TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria();
        }
        TPastaDeAplicacaoDeTeste outra;
        const QString segunda = TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria();
        QVERIFY(primeira.startsWith(QStringLiteral("InstalacaoVT-")));
        QVERIFY(primeira != segunda);
        // A link to the folder is the same folder.
        QTemporaryDir links;
        const QString link = links.filePath(QStringLiteral("link"));
        // Where the system does not let the test create a link, this part is skipped and the
        // checks above still count.
        if (CriarLinkSimbolico(QDir::cleanPath(outra.Caminho()), link)) {
            // The application folder is taken from this variable. Reached through the link it must
            // give the same name, or one installation would get two download folders; the variable
            // is set back to the real path afterwards.
            qputenv("ORBITEL_DIRETORIO", QFile::encodeName(link));
            QCOMPARE(TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria(), segunda);
            qputenv("ORBITEL_DIRETORIO", QFile::encodeName(outra.Caminho()));
        }
    }
};

// Provides a main with an event loop but no graphical interface. The include after it brings in
// the code generated for the Q_OBJECT class, which is needed here because the class is declared in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TstBaixarArquivos)
#include "tst_baixar_arquivos.moc"
