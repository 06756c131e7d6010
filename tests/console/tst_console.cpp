/*
 * Runs the console program as a child process and checks what its caller can observe: exit code,
 * standard output, error text, and the files, history and log left on disk. initTestCase sets the
 * shared environment and starts one nginx repository and one HTTPS stub API. A test that needs an
 * application folder creates a temporary one, writes a configuration pointing at the servers, and
 * drives the program through Iniciar, Concluir and Executar. Other tests call classes directly,
 * such as the option parser and the progress line. Several mix both, holding the folder's lock or
 * leaving a half-done installation in the test process before the child runs.
 */
#include "comum/EscritorPE.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"
#include "comum/ServidorNginx.h"

#include "app/ArquivoIniLogin.h"
#include "app/ExecucaoNaPasta.h"
#include "console/Console.h"
#include "console/ProgressoNoConsole.h"
#include "download/Historico.h"
#include "download/Instalacao.h"
#include "platform/Plataforma.h"
#include "webservices/Servicos.h"

#include <QDir>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <csignal>
#include <optional>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// Argumentos passes this number to the child and the login stub returns the same one, so both
// sides describe one account.
constexpr auto kNumero = "12.345.678/0001-95";
// The login stub accepts this password and no other. Tests also search output and logs for it, so
// it must stay a text that would not appear there by chance. It is plain ASCII, which makes the
// fromLatin1 and fromUtf8 conversions below give the same string.
constexpr auto kSenha = "s3nh@-do-teste";

using TResultado = TResultadoDoProcesso;

// Everything the console wrote in the application folder's log.
QString Log(const TPastaDeAplicacaoDeTeste& pasta)
{
    // Files are joined in the order the directory iterator yields them, so callers can look for a
    // text but not rely on its position. A missing folder or an unreadable file adds nothing, and
    // the result may be empty.
    QString texto;
    QDirIterator arquivos(pasta.Arquivo(QStringLiteral("orbitel_logs")), QDir::Files, QDirIterator::Subdirectories);
    while (arquivos.hasNext()) {
        QFile arquivo(arquivos.next());
        if (arquivo.open(QIODevice::ReadOnly)) {
            texto += QString::fromLatin1(arquivo.readAll());
        }
    }
    return texto;
}

} // namespace

// The console program against nginx as the repository and the local web API, on a temporary
// application folder: what scripts see (output, exit codes) and what stays on disk.
class TstConsole : public QObject
{
    Q_OBJECT

private:
    // The folders are declared before the servers on purpose of lifetime: members are destroyed in
    // reverse order, so nginx is gone before the root folder it serves is removed.
    QTemporaryDir m_execucao;
    QTemporaryDir m_raiz;
    QTemporaryDir m_temporaria;
    // Held by pointer because neither server can be built with the object: initTestCase first has
    // to set the environment and fill the repository folder.
    std::unique_ptr<TServidorNginx> m_nginx;
    std::unique_ptr<TServidorHttpsDeTeste> m_api;

    // The trailing slash is part of the contract: callers append relative paths such as
    // "EXE/VE.exe" directly.
    static QString Repositorio(const QString& raiz) { return raiz + QStringLiteral("/orbitel/orbitel/"); }

    // The repository is a parameter, so a test can point the program at an nginx of its own, a
    // slow one for example, while the login still goes to the shared API.
    void Configurar(const TPastaDeAplicacaoDeTeste& pasta, const TServidorNginx& nginx) const
    {
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[WebAPI]\r\nHost=" + m_api->Host().toLatin1() + "\r\n" + nginx.SecoesDeConfiguracao());
    }

    // Returns a process that is already started, so anything that must be set before the start
    // cannot be added by the caller. `dono` owns it: when that object goes out of scope the
    // QProcess is deleted, and a child still running is killed with it.
    static QProcess* Iniciar(const QStringList& argumentos, QObject* dono, const QByteArray& senha = kSenha,
                             const QProcessEnvironment& outras = {})
    {
        auto* processo = new QProcess(dono);
        // The child starts from the test process's current environment, which includes what
        // initTestCase changed; the entries of `outras` then replace variables of the same name.
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        for (const QString& nome : outras.keys()) {
            ambiente.insert(nome, outras.value(nome));
        }
        // An empty password removes the variable rather than setting it empty, so a value from the
        // machine running the tests cannot leak into a "no password" case. This runs after
        // `outras` was merged, so `senha` wins over an entry there.
        if (senha.isEmpty()) {
            ambiente.remove(QStringLiteral("ORBITEL_SENHA"));
        } else {
            ambiente.insert(QStringLiteral("ORBITEL_SENHA"), QString::fromUtf8(senha));
        }
        processo->setProcessEnvironment(ambiente);
        processo->setProgram(QStringLiteral(ORBITEL_CONSOLE));
        processo->setArguments(argumentos);
        IniciarProcesso(*processo);
        return processo;
    }

    static TResultado Concluir(QProcess* processo)
    {
        // Closing the child's standard input gives it end-of-file if it reads from there, instead
        // of leaving it waiting.
        processo->closeWriteChannel();
        return ConcluirProcesso(*processo, 120000);
    }

    TResultado Executar(const QStringList& argumentos, const QByteArray& senha = kSenha, const QProcessEnvironment& outras = {})
    {
        // The owner lives until the result has been returned by value, then takes the finished
        // process with it, so repeated runs in one test leave no process objects behind.
        QObject dono;
        return Concluir(Iniciar(argumentos, &dono, senha, outras));
    }

    // Reads the program's output until a line containing `marca` arrived; false when it ended
    // first.
    static bool AguardarSaida(QProcess* processo, const QString& marca, QByteArray& lido)
    {
        // Searching the whole of `lido` and not just the latest chunk finds a marker that arrived
        // split over two reads. What is read here leaves the process's buffer, so it has to be
        // looked for in `lido` afterwards.
        while (!lido.contains(marca.toUtf8())) {
            // Output may have arrived between the last read and the exit, so the remainder is read
            // once more before deciding. Without this a short run could be reported as lacking a
            // line it did print.
            if (processo->state() == QProcess::NotRunning) {
                lido += processo->readAllStandardOutput();
                return lido.contains(marca.toUtf8());
            }
            // The wait is bounded to one second so that the state is looked at again even when the
            // child prints nothing.
            processo->waitForReadyRead(1000);
            lido += processo->readAllStandardOutput();
        }
        return true;
    }

    static QStringList Argumentos(std::initializer_list<const char*> argumentos)
    {
        // The account option precedes the command, so these runs also show that the program
        // accepts an option before the command word.
        QStringList lista{QStringLiteral("--numero"), QString::fromLatin1(kNumero)};
        for (const char* argumento : argumentos) {
            lista << QString::fromUtf8(argumento);
        }
        return lista;
    }

private slots:
    void initTestCase()
    {
        // XDG_RUNTIME_DIR is expected to be a folder accessible to its owner alone, hence the
        // owner-only permissions before it is announced.
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set in the test process itself, so the classes used directly here and the children they
        // compete with see the same folders. travaNaoObtida gives its child another runtime folder
        // to break exactly this sharing.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_execucao.path()));
        qputenv("TMPDIR", QFile::encodeName(m_temporaria.path()));
        // Dropped so that a value set on the machine running the tests is not inherited by the
        // children.
        qunsetenv("AMBIENTE_SISTEMA");

        const QByteArray cabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
        const QString repositorio = Repositorio(m_raiz.path());
        GravarRepositorioDeDoisModulos(repositorio);
        m_nginx = std::make_unique<TServidorNginx>(m_raiz.path());
        // A failure here stops the whole run: Qt Test executes no test function after a failed
        // initTestCase, so the tests can take the servers as started.
        QVERIFY2(m_nginx->Iniciado(), qPrintable(m_nginx->Erro()));

        m_api = std::make_unique<TServidorHttpsDeTeste>();
        // The body must carry the password field in exactly this form; anything else gets 400,
        // which is how the "errada" row comes to be refused. The accepted answer lists two
        // products, VE and FI, in the order the status table is expected to show them. A module
        // outside this list, such as XX, counts as outside the contract.
        m_api->Rota(QStringLiteral("/api/orbitel/v2/login"), [](const TPedidoRecebido& pedido) {
            if (!pedido.corpo.contains(QByteArray("\"senha\":\"") + kSenha + "\"")) {
                return TRespostaDeTeste{400, "{}"};
            }
            return TRespostaDeTeste{200, QByteArray("{\"dados\":{\"numero\":\"") + kNumero +
                                             "\",\"razsoc\":\"Padaria Teste\",\"produtos\":["
                                             "{\"codigo\":\"VE\",\"descricao\":\"Sistema VE\"},"
                                             "{\"codigo\":\"FI\",\"descricao\":\"Sistema FI\"}]}}"};
        });
        // These published versions are what installed files are judged against: a VE.exe built as
        // 3.1 is outdated and one built as 3.2 is current. The flag set for VE alone produces the
        // "may take long" warning that atualizarDoisModulos expects for that system and no other.
        m_api->Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                    TRespostaDeTeste{200, R"({"dados":[)"
                                          R"({"modulo":"VE","versao":"3.2","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":true},)"
                                          R"({"modulo":"FI","versao":"1.00","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false}]})"});
        // An empty list here leaves the versions of the previous route as the ones the tests
        // expect.
        m_api->Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
    }

    void linhaDeComando_data()
    {
        // Every row but the help is a usage error. The test writes no configuration file, so each
        // of these outcomes has to be reached without any server being set up.
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("mensagem");

        QTest::newRow("ajuda") << QStringList{QStringLiteral("--help")} << TCodigoDeSaida::kSucesso << QStringLiteral("Códigos de saída");
        QTest::newRow("sem comando") << QStringList{} << TCodigoDeSaida::kUsoIncorreto << QStringLiteral("Nenhum comando informado.");
        QTest::newRow("comando desconhecido") << QStringList{QStringLiteral("instalar")} << TCodigoDeSaida::kUsoIncorreto
                                              << QStringLiteral("Comando desconhecido: instalar");
        // --limite is valid for historico, so this row checks that an option is judged against the
        // command given and not merely against the list of known options.
        QTest::newRow("opção de outro comando") << QStringList{QStringLiteral("status"), QStringLiteral("--limite"), QStringLiteral("3")}
                                                << TCodigoDeSaida::kUsoIncorreto
                                                << QStringLiteral("O comando status não aceita a opção --limite.");
        // Zero is the edge value: it is a well-formed number and still refused. The expected text
        // is just the beginning of the message.
        QTest::newRow("limite zero") << QStringList{QStringLiteral("historico"), QStringLiteral("--limite=0")}
                                     << TCodigoDeSaida::kUsoIncorreto << QStringLiteral("--limite precisa");
        QTest::newRow("senha sem valor") << QStringList{QStringLiteral("status"), QStringLiteral("--senha")}
                                         << TCodigoDeSaida::kUsoIncorreto << QStringLiteral("A opção --senha precisa de um valor.");
        // The value of a mistyped option may be the password: it is never repeated.
        QTest::newRow("opção desconhecida com valor") << QStringList{QStringLiteral("status"), QStringLiteral("--senah=") + QString::fromLatin1(kSenha)}
                                                      << TCodigoDeSaida::kUsoIncorreto << QStringLiteral("Opção desconhecida: --senah");
        QTest::newRow("backup com dois arquivos") << QStringList{QStringLiteral("backup"), QStringLiteral("a.zip"), QStringLiteral("b.zip")}
                                                  << TCodigoDeSaida::kUsoIncorreto << QStringLiteral("Argumentos demais");
    }

    void linhaDeComando()
    {
        QFETCH(QStringList, argumentos);
        QFETCH(int, codigo);
        QFETCH(QString, mensagem);
        TPastaDeAplicacaoDeTeste pasta;
        // The password is in the child's environment in all rows, and in one row also on the
        // command line, which gives the last check below something to find.
        const TResultado resultado = Executar(argumentos);
        QCOMPARE(resultado.codigo, codigo);
        // Output and error text are joined, so the rows do not pin down which of the two streams
        // carries the message.
        QVERIFY2((resultado.saida + resultado.erro).contains(mensagem), qPrintable(resultado.saida + resultado.erro));
        QVERIFY(!(resultado.saida + resultado.erro).contains(QString::fromLatin1(kSenha)));
    }

    // "--aguardar" takes its seconds after "=" or as the next argument; a module code is never
    // taken for them.
    void opcaoAguardar_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<int>("segundos"); // -1: a usage error
        QTest::addColumn<QStringList>("modulos");
        // Splits at spaces as a shell would, so a row can be written the way a user types it;
        // unlike in the other tests, program and account options are left out.
        const auto lista = [](const char* texto) { return QString::fromLatin1(texto).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
        QTest::newRow("com igual") << lista("atualizar --aguardar=300") << 300 << QStringList{};
        QTest::newRow("com espaço") << lista("atualizar --aguardar 300") << 300 << QStringList{};
        QTest::newRow("entre módulos") << lista("atualizar VE --aguardar 45 FI") << 45 << lista("VE FI");
        // "VE" is not a number, so the option keeps its default of 600 seconds and VE stays in the
        // list of modules.
        QTest::newRow("sem valor antes de um módulo") << lista("atualizar --aguardar VE") << 600 << lista("VE");
        QTest::newRow("sem valor no fim") << lista("atualizar VE --aguardar") << 600 << lista("VE");
        // A number after the option is taken as its value even when it is out of range. Both 0 and
        // 99999999999, which exceeds a 32-bit int, must end in an error and not be passed on as
        // module codes.
        QTest::newRow("zero com espaço") << lista("atualizar --aguardar 0") << -1 << QStringList{};
        QTest::newRow("grande demais com espaço") << lista("atualizar --aguardar 99999999999") << -1 << QStringList{};
    }

    void opcaoAguardar()
    {
        QFETCH(QStringList, argumentos);
        QFETCH(int, segundos);
        QString erro;
        // The parser is called in this process, with no child: the error comes back through
        // `erro`, and the options are looked at only when it is empty.
        const TOpcoesDoConsole opcoes = TOpcoesDoConsole::Ler(argumentos, erro);
        if (segundos < 0) {
            QVERIFY(erro.startsWith(QStringLiteral("--aguardar aceita")));
            return;
        }
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QCOMPARE(opcoes.comando, QStringLiteral("atualizar"));
        // A missing option would read as -1, which no successful row expects, so it cannot pass
        // for a parsed value.
        QCOMPARE(opcoes.aguardarSegundos.value_or(-1), segundos);
        QTEST(opcoes.argumentos, "modulos");
    }

    // The terminal's progress line: the bar never overflows, an unknown size shows no fill, and
    // the line never reaches the terminal's last column.
    void linhaDoTerminal_data()
    {
        QTest::addColumn<qint64>("posicao");
        QTest::addColumn<qint64>("maximo");
        QTest::addColumn<int>("largura");
        QTest::addColumn<QString>("esperada");
        const QString contador = QStringLiteral("(VE - 2 de 3)");
        // 50 of 100 fills 10 of the 20 cells. The percentage is padded to three characters, so the
        // text after it does not shift as the number grows.
        QTest::newRow("metade") << qint64(50) << qint64(100) << 120
                                << contador + QStringLiteral(" [##########----------]  50%  1,5 MB/s  Arquivo: VE.exe");
        // 300 of 100 would be 60 cells and 300%; both are held at the full bar and 100%.
        QTest::newRow("além do máximo") << qint64(300) << qint64(100) << 120
                                        << contador + QStringLiteral(" [####################] 100%  1,5 MB/s  Arquivo: VE.exe");
        // With a maximum of zero there is nothing to divide by: the bar stays empty and "-" takes
        // the place of the number, in the same width.
        QTest::newRow("tamanho desconhecido") << qint64(300) << qint64(0) << 120
                                              << contador + QStringLiteral(" [--------------------]   -%  1,5 MB/s  Arquivo: VE.exe");
        // For 30 columns the line is cut to 29 characters: 13 of the counter, 2 for " [" and 14
        // cells. Filling the last column could make a terminal wrap, and the line could then no
        // longer be redrawn in place.
        QTest::newRow("terminal estreito") << qint64(0) << qint64(100) << 30 << contador + QStringLiteral(" [--------------");
    }

    void linhaDoTerminal()
    {
        QFETCH(qint64, posicao);
        QFETCH(qint64, maximo);
        QFETCH(int, largura);
        QFETCH(QString, esperada);
        // 3 MiB in 2000 ms gives 1.5 MB/s, written with a decimal comma as the expected lines
        // show.
        const QString vazao = TProgressoNoConsole::Vazao(3 * 1024 * 1024, 2000);
        QCOMPARE(TProgressoNoConsole::Linha(QStringLiteral("(VE - 2 de 3)"), QStringLiteral("Arquivo: VE.exe"), posicao, maximo, vazao,
                                            largura),
                 esperada);
    }

    void statusMostraATabela()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        // VE is installed one step behind the published 3.2 and FI has no file at all, which gives
        // one row for each of the two situations checked below.
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1));

        const TResultado resultado = Executar(Argumentos({"status"}));
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kSucesso);
        const QStringList linhas = resultado.saida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line for the account, one for the headings and one for each of the two contracted
        // modules.
        QCOMPARE(linhas.size(), 4);
        QVERIFY(linhas[0].contains(QStringLiteral("Padaria Teste")));
        QVERIFY(linhas[1].startsWith(QStringLiteral("Código")));
        // Columns are at least two spaces apart, while single spaces occur inside a cell, as in
        // "01/12/2026 14:30:00". Splitting at two spaces keeps such cells whole; the padding
        // yields empty parts, which are skipped, and trimmed() removes an odd space left over. An
        // empty cell would show as fewer than six parts.
        const QStringList ve = linhas[2].split(QStringLiteral("  "), Qt::SkipEmptyParts);
        QCOMPARE(ve.size(), 6);
        QCOMPARE(ve[0].trimmed(), QStringLiteral("VE"));
        QCOMPARE(ve[2].trimmed(), QStringLiteral("3.1"));
        QCOMPARE(ve[3].trimmed(), QStringLiteral("3.2"));
        // Same hour as the "Z" time in the stub's answer, so the date must be shown as published,
        // without a shift to the machine's time zone.
        QCOMPARE(ve[4].trimmed(), QStringLiteral("01/12/2026 14:30:00"));
        QCOMPARE(ve[5].trimmed(), QStringLiteral("Desatualizado"));
        QVERIFY(linhas[3].startsWith(QStringLiteral("FI")));
        QVERIFY(linhas[3].endsWith(QStringLiteral("Não instalado")));
        QVERIFY(!Log(pasta).contains(QString::fromLatin1(kSenha)));
    }

    // An installation that died right after the module's executable took its new content: the
    // next command settles it before it judges the module, and the history gets its line once;
    // while another run holds the folder, the module still reads as it was.
    void instalacaoInterrompida_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<bool>("pastaOcupada");
        QTest::newRow("status") << Argumentos({"status"}) << false;
        QTest::newRow("atualizar") << Argumentos({"atualizar", "VE"}) << false;
        QTest::newRow("status com outra execução") << Argumentos({"status"}) << true;
    }

    void instalacaoInterrompida()
    {
        QFETCH(QStringList, argumentos);
        QFETCH(bool, pastaOcupada);
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        // With VE.exe this makes four files in the plan. The stop comes after the first, so three
        // replacements are still open for the next command to settle.
        constexpr int kRelatorios = 3;
        const auto relatorio = [](int i) { return QStringLiteral("Relatorios/r%1.fr3").arg(i); };
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1));
        QVERIFY(QDir().mkpath(pasta.Arquivo(QStringLiteral("Relatorios"))));
        QTemporaryDir baixados;
        // The plan is built by hand from pairs of downloaded file and destination, so the
        // installation step can run here without a server or a download.
        TPlanoDeInstalacao plano;
        plano.PastaTemp = baixados.path();
        plano.Modulos = {QStringLiteral("VE")};
        QFile ve(baixados.filePath(QStringLiteral("VE.exe")));
        QVERIFY(ve.open(QIODevice::WriteOnly) && ve.write(Modulo(3, 2)) > 0);
        // `ve` stays in scope while the step runs, so it is closed explicitly; otherwise its bytes
        // might still sit in the buffer. The report files below are closed by their destructor at
        // the end of each pass.
        ve.close();
        // The executable has to be first in the list: the observer stops the step after one file,
        // and the test needs that file to be VE.exe.
        plano.Arquivos.push_back({ve.fileName(), pasta.Arquivo(QStringLiteral("VE.exe"))});
        for (int i = 1; i <= kRelatorios; ++i) {
            pasta.Escrever(relatorio(i), "antigo");
            QFile novo(baixados.filePath(QStringLiteral("r%1.fr3").arg(i)));
            QVERIFY(novo.open(QIODevice::WriteOnly) && novo.write("novo") == 4);
            plano.Arquivos.push_back({novo.fileName(), pasta.Arquivo(relatorio(i))});
        }
        // Nothing undoes what the step did when it stops here, as when the process dies.
        struct TParada
        {
        };
        // The observer is told the name of the step and how many files are done; it throws when
        // one file is in place. TParada does not derive from std::exception, so a handler for that
        // type does not catch it.
        TEtapaDeInstalacao::ObservadorDaCopia() = [](const char* passo, std::size_t feitos) {
            if (QByteArray(passo) == "colocado" && feitos == 1) {
                throw TParada{};
            }
        };
        // Requires that the exception really came out. If the step finished, or the observer was
        // never reached, the test fails here instead of going on with a completed installation.
        QVERIFY_THROWS_EXCEPTION(TParada, TEtapaDeInstalacao(plano, TMaquinaDaInstalacao::Real({})).Executar());
        // The hook outlives this one step object, so it is cleared at once; a later installation
        // in this process would otherwise be stopped as well.
        TEtapaDeInstalacao::ObservadorDaCopia() = {};
        // Confirms the starting point for the child: the executable already reads 3.2 while the
        // reports are still to come.
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 2));

        // An optional lets the lock be taken in one row only and still be held until the test
        // ends, across the child's whole run and the checks after it.
        std::optional<TExecucaoNaPasta> outraExecucao;
        if (pastaOcupada) {
            outraExecucao.emplace();
            QVERIFY(outraExecucao->Obter());
        }
        const TResultado resultado = Executar(argumentos);
        // Success is expected in the busy row too, because status reads and does not have to take
        // the folder.
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kSucesso);
        const QStringList linhas = resultado.saida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (argumentos.contains(QStringLiteral("status"))) {
            QCOMPARE(linhas.size(), 4);
            const QStringList situacao = linhas[2].split(QStringLiteral("  "), Qt::SkipEmptyParts);
            // In the busy row VE.exe on disk is already 3.2, yet 3.1 is expected: the unfinished
            // installation may not count while another run could still be working on it. In the
            // free row it is completed first, and then the module is up to date.
            QCOMPARE(situacao[2].trimmed(), pastaOcupada ? QStringLiteral("3.1") : QStringLiteral("3.2"));
            QCOMPARE(situacao[5].trimmed(), pastaOcupada ? QStringLiteral("Desatualizado") : QStringLiteral("Atualizado"));
        } else {
            // Settling first leaves nothing to update. Were the module judged before that, the
            // command could download it again or record a second change.
            QVERIFY2(resultado.saida.contains(QStringLiteral("já está na versão publicada")), qPrintable(resultado.saida));
        }
        for (int i = 1; i <= kRelatorios; ++i) {
            // The interrupted installation is carried forward and not rolled back: the reports end
            // with the new content. While the folder is busy they must stay untouched.
            QCOMPARE(pasta.Ler(relatorio(i)), pastaOcupada ? QByteArray("antigo") : QByteArray("novo"));
        }
        // One entry, although both the interrupted step and the child worked on the same
        // installation.
        QCOMPARE(TArquivoHistorico().CarregarHistorico().size(), pastaOcupada ? 0 : 1);
        if (pastaOcupada) {
            return;
        }
        // The previous version must still be 3.1, which can no longer be read from VE.exe, since
        // that file had been replaced before the stop.
        QVERIFY(TArquivoHistorico().CarregarHistorico().first().endsWith(QStringLiteral("|VE|Atualização|3.1|3.2")));
        QStringList sobras;
        // Looks for dot files left behind in the two folders the plan wrote to. QDir::Hidden is
        // needed because such names are otherwise not listed on Unix. The lock file is exempt, as
        // it may remain after a run.
        for (const QString& sub : {QString(), QStringLiteral("Relatorios/")}) {
            for (const QString& nome : QDir(pasta.Arquivo(sub)).entryList(QDir::Files | QDir::Hidden)) {
                if (nome.startsWith(QLatin1Char('.')) && nome != QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao)) {
                    sobras << sub + nome;
                }
            }
        }
        QCOMPARE(sobras, QStringList());
    }

    void senhaErradaOuAusente_data()
    {
        QTest::addColumn<QByteArray>("senha");
        QTest::addColumn<QString>("mensagem");
        // A wrong password gets its refusal from the API, a missing one from the console itself.
        // Both give the same exit code, so only the message tells them apart.
        QTest::newRow("errada") << QByteArray("outra") << QString::fromUtf16(TTextosServicos::kNaoAutenticado);
        QTest::newRow("ausente") << QByteArray() << QString::fromUtf16(TTextosConsole::kSemSenha);
    }

    void senhaErradaOuAusente()
    {
        QFETCH(QByteArray, senha);
        QFETCH(QString, mensagem);
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        const TResultado resultado = Executar(Argumentos({"atualizar"}), senha);
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kLoginRecusado);
        QCOMPARE(resultado.erro.trimmed(), mensagem);
        // On a refused login the message belongs on the error stream alone, so a script that reads
        // standard output gets nothing.
        QVERIFY(resultado.saida.isEmpty());
        QVERIFY(!Log(pasta).contains(QString::fromLatin1("outra")));
    }

    // The saved password belongs to the saved number: --numero of another account never sends
    // it, and without a password of its own the command stops before any request.
    void loginSalvoDeOutraConta()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        QVERIFY(CopiarCodt(pasta));
        TArquivoIniLogin salvo;
        // Differs from the number Argumentos passes, while the password saved with it is the one
        // the stub accepts. If the program sent it along with the other number, the login would
        // succeed and the expected refusal would not come.
        salvo.Login().Numero = QStringLiteral("98.765.432/0001-10");
        salvo.Login().Senha = QString::fromLatin1(kSenha);
        salvo.Salvar(true);
        // Read back through a second object, so the value comes from the saved file and not from
        // the memory of the first.
        TArquivoIniLogin relido;
        relido.CarregarLogin();
        QCOMPARE(relido.Login().Senha, QString::fromLatin1(kSenha)); // the saved login does hold it

        const TResultado resultado = Executar(Argumentos({"status"}), QByteArray());
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kLoginRecusado);
        QCOMPARE(resultado.erro.trimmed(), QString::fromUtf16(TTextosConsole::kSemSenha));
        QVERIFY(resultado.saida.isEmpty());
    }

    void servidorInacessivel()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // The API address is a local port on which nothing listens, so the connection itself
        // fails, before any answer that could be taken for a refused login.
        TServidorHttpsDeTeste::ConfigurarPara(QStringLiteral("127.0.0.1:%1").arg(TServidorHttpsDeTeste::PortaFechada()), pasta);
        const TResultado resultado = Executar(Argumentos({"status"}));
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kServidorInacessivel);
        QCOMPARE(resultado.erro.trimmed(), QString::fromUtf16(TTextosServicos::kErroNoServidor));
    }

    // A file this machine cannot write (here a file-size limit stands for a full disk) fails the
    // step, never reads as an unreachable server; an unreachable repository does.
    void codigoDeSaidaPeloTipoDaFalha_data()
    {
        QTest::addColumn<bool>("discoCheio");
        QTest::addColumn<int>("codigo");
#ifdef Q_OS_UNIX
        // A file-size limit stands for the full disk; Windows has none to set on a child.
        QTest::newRow("disco cheio") << true << TCodigoDeSaida::kFalhaNaEtapa;
#endif
        // Both rows fail while fetching FI and give the same download message, so the exit code is
        // what separates a local failure from a network one.
        QTest::newRow("repositório fora do ar") << false << TCodigoDeSaida::kServidorInacessivel;
    }

    void codigoDeSaidaPeloTipoDaFalha()
    {
        QFETCH(bool, discoCheio);
        TPastaDeAplicacaoDeTeste pasta;
        if (discoCheio) {
            Configurar(pasta, *m_nginx);
        } else {
            // The login still works here; only the repository address leads to a closed port. From
            // the nginx settings just the part from "[TLS]" on is kept, so that the sections
            // before it do not bring the working address back.
            pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                           "[WebAPI]\r\nHost=" + m_api->Host().toLatin1() + "\r\n[Repositorio]\r\nHost=127.0.0.1:" +
                               QByteArray::number(TServidorHttpsDeTeste::PortaFechada()) + "\r\nNovasTentativas=0\r\n" + m_nginx->SecoesDeConfiguracao().mid(m_nginx->SecoesDeConfiguracao().indexOf("[TLS]")));
        }
        QObject dono;
        // Built by hand because Iniciar returns a process that is already running, and the child
        // modifier below has to be in place before the start.
        auto* processo = new QProcess(&dono);
        processo->setProgram(QStringLiteral(ORBITEL_CONSOLE));
        processo->setArguments(Argumentos({"atualizar", "FI"}));
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("ORBITEL_SENHA"), QString::fromLatin1(kSenha));
        processo->setProcessEnvironment(ambiente);
#ifdef Q_OS_UNIX
        if (discoCheio) {
            // FI.dll has 70000 bytes: its write fails past 40 000 with EFBIG, as a full disk
            // fails, while the transfer is under way.
            processo->setChildProcessModifier([] {
                // The default action of SIGXFSZ ends the process. An ignored signal stays ignored
                // across exec, so the write returns an error that the program itself can handle.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limite{40000, 40000};
                // The modifier runs in the child between fork and exec, so the limit applies to
                // the console program and not to the tests or to nginx.
                setrlimit(RLIMIT_FSIZE, &limite);
            });
        }
#endif
        IniciarProcesso(*processo);
        const TResultado resultado = Concluir(processo);
        QTEST(resultado.codigo, "codigo");
        QVERIFY2(resultado.erro.contains(QStringLiteral("Erro ao baixar o arquivo: FI")), qPrintable(resultado.erro));
        // Neither failure may leave a partial FI.dll at the destination, nor a history line for an
        // installation that did not happen.
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("FI.dll"))));
        QVERIFY(TArquivoHistorico().CarregarHistorico().isEmpty());
    }

    void atualizarDoisModulos()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        // Another size than the published one, so the planning fetches it.
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");

        // VE is outdated, FI not installed: only a named module is installed anew.
        TResultado resultado = Executar(Argumentos({"atualizar", "VE", "fi"}));
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kSucesso);
        QVERIFY2(resultado.erro.isEmpty(), qPrintable(resultado.erro));
        // Not a terminal: one plain line per file, then the versions now installed.
        QVERIFY(resultado.saida.contains(QStringLiteral("(VE - 1 de 1) Arquivo: VE.exe\n")));
        QVERIFY(resultado.saida.contains(QStringLiteral("(FI - 2 de 2) Arquivo: FI.dll\n")));
        QVERIFY(resultado.saida.contains(QStringLiteral("Atenção: a atualização destes sistemas pode demorar: Sistema VE.")));
        QVERIFY(resultado.saida.contains(QStringLiteral("VE: versão instalada 3.2\nFI: versão instalada 1.00\n")));
        // Redirected output must hold no carriage return, not even from a progress line redrawn in
        // place.
        QVERIFY(!resultado.saida.contains(QLatin1Char('\r')));

        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 2));
        QCOMPARE(pasta.Ler(QStringLiteral("FI.dll")), QByteArray(70000, 'f'));
        const QStringList historico = TArquivoHistorico().CarregarHistorico();
        QCOMPARE(historico.size(), 2);
        // The list comes newest first. VE was named first and installed first, so FI, installed
        // after it, is at index 0. A new installation has "-" where an update has the previous
        // version.
        QVERIFY(historico[0].endsWith(QStringLiteral("|FI|Nova Instalação|-|1.00")));
        QVERIFY(historico[1].endsWith(QStringLiteral("|VE|Atualização|3.1|3.2")));

        // The same history through the console, newest first, and the limit.
        resultado = Executar({QStringLiteral("historico"), QStringLiteral("--limite"), QStringLiteral("1")});
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kSucesso);
        QStringList linhas = resultado.saida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(linhas.size(), 2);
        QVERIFY(linhas[1].contains(QStringLiteral("FI")) && linhas[1].contains(QStringLiteral("Nova Instalação")));
        resultado = Executar({QStringLiteral("historico")});
        linhas = resultado.saida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(linhas.size(), 3);
        QVERIFY(linhas[2].contains(QStringLiteral("VE")) && linhas[2].contains(QStringLiteral("3.1")));

        // Nothing left to do is a success too.
        resultado = Executar(Argumentos({"atualizar"}));
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kSucesso);
        QVERIFY(resultado.saida.contains(QString::fromUtf16(TTextosConsole::kNadaAAtualizar)));
        // The run with nothing to do must not add an entry, so the two of the first run remain.
        QCOMPARE(TArquivoHistorico().CarregarHistorico().size(), 2);
    }

    void moduloForaDoContrato()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        // The refusal needs the login first, because the contract comes with its answer. It must
        // come before the repository is asked for anything about the module.
        const TResultado resultado = Executar(Argumentos({"atualizar", "XX"}));
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kUsoIncorreto);
        QVERIFY(resultado.erro.contains(QStringLiteral("O módulo XX não faz parte do contrato")));
        // Filtered by name and not counted, since other tests use the same nginx and leave
        // requests of their own in its access list.
        QVERIFY(m_nginx->Acessos().filter(QStringLiteral("XX")).isEmpty());
    }

    void interrompidoNoMeio_data()
    {
        QTest::addColumn<bool>("pararServidor");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("mensagem");
        // The same moment of the download is cut in two ways. A server that vanishes and a
        // requested stop must give different exit codes, so a script can tell whether trying again
        // makes sense.
        QTest::newRow("servidor parado") << true << TCodigoDeSaida::kServidorInacessivel
                                         << QStringLiteral("Erro ao baixar o arquivo: VE.dat");
        QTest::newRow("pedido de término") << false << TCodigoDeSaida::kInterrompido
                                           << QString::fromUtf16(TTextosConsole::kInterrompido);
    }

    void interrompidoNoMeio()
    {
        QFETCH(bool, pararServidor);
        QFETCH(int, codigo);
        QFETCH(QString, mensagem);
#ifdef Q_OS_WIN
        if (!pararServidor) {
            QSKIP("Ctrl-C reaches a console program only through its console, which a test's child has not");
        }
#endif
        // A repository of its own that sends slowly; the run is cut while a file is on its way.
        QTemporaryDir raiz;
        const QByteArray cabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
        const QByteArray ve = Modulo(3, 2);
        // At the 64 KiB per second set for the server below, these 4 MiB take about 64 seconds.
        // That leaves ample time to cut the run after the file has been announced.
        const QByteArray grande(4 * 1024 * 1024, 'g');
        Gravar(Repositorio(raiz.path()) + QStringLiteral("EXE/VE.exe"), ve);
        Gravar(Repositorio(raiz.path()) + QStringLiteral("EXE/VE.dat"), grande);
        // The catalogue names one file per line with folder, name, destination, date and size. The
        // sizes are computed from the arrays just written, so they cannot drift away from the real
        // files.
        Gravar(Repositorio(raiz.path()) + QStringLiteral("VERSOES_PARA_OB/VE_VT.ini"),
               cabecalho + "EXE;VE.exe;{app};10/03/2020 12:00:00;" + QByteArray::number(ve.size()) +
                   "\r\nEXE;VE.dat;{app};10/03/2020 12:00:00;" + QByteArray::number(grande.size()) + "\r\n");
        // Held by pointer so that the test can stop this server in the middle of the run by
        // resetting it.
        auto lento = std::make_unique<TServidorNginx>(raiz.path(), "limit_rate 64k;");
        QVERIFY2(lento->Iniciado(), qPrintable(lento->Erro()));

        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *lento);
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        pasta.Escrever(QStringLiteral("VE.dat"), "dados antigos");

        QObject dono;
        // Started without waiting for the end, as Executar would do, because the test has to act
        // while the child is running.
        QProcess* processo = Iniciar(Argumentos({"atualizar"}), &dono);
        QByteArray lido;
        // Waiting for the line of VE.dat makes the cut fall during that transfer and not before
        // the login or the planning.
        QVERIFY(AguardarSaida(processo, QStringLiteral("Arquivo: VE.dat"), lido));
        if (pararServidor) {
            // Destroys the server while it is sending, so the child loses a connection in use and
            // cannot open a new one.
            lento.reset();
        } else {
            processo->terminate(); // SIGTERM, handled as Ctrl-C is
        }
        const TResultado resultado = Concluir(processo);
        QCOMPARE(resultado.codigo, codigo);
        QVERIFY2(resultado.erro.contains(mensagem), qPrintable(resultado.erro));

        // Nothing of the run reached the installation.
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 1) + "antigo");
        QCOMPARE(pasta.Ler(QStringLiteral("VE.dat")), QByteArray("dados antigos"));
        QVERIFY(TArquivoHistorico().CarregarHistorico().isEmpty());
        // QDir::Files leaves out folders, such as the one for the logs, and hidden files, so the
        // count covers ordinary files alone. A partial download under a visible name would make it
        // four.
        QCOMPARE(QDir(pasta.Caminho()).entryList(QDir::Files).size(), 3); // the two files and ConfigOrbitel.ini
    }

    void validarRestauraArquivoApagado()
    {
        QTemporaryDir raiz;
        const QByteArray cabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
        const QByteArray ve = Modulo(3, 2);
        // The catalogue needs the size in bytes: the text has 18 characters but 20 bytes, as "ç"
        // and "ã" take two each in UTF-8. QByteArray counts bytes.
        const QByteArray configuracao = "configuração do VE";
        Gravar(Repositorio(raiz.path()) + QStringLiteral("EXE/VE.exe"), ve);
        Gravar(Repositorio(raiz.path()) + QStringLiteral("EXE/VE.cfg"), configuracao);
        Gravar(Repositorio(raiz.path()) + QStringLiteral("VERSOES_PARA_OB/VE_VT.ini"),
               cabecalho + "EXE;VE.exe;{app};10/03/2020 12:00:00;" + QByteArray::number(ve.size()) +
                   "\r\nEXE;VE.cfg;{app};10/03/2020 12:00:00;" + QByteArray::number(configuracao.size()) + "\r\n");
        // A repository of its own, so the access list below holds the requests of this one run.
        TServidorNginx repositorio(raiz.path());
        QVERIFY2(repositorio.Iniciado(), qPrintable(repositorio.Erro()));

        // VE is in the published version and lost its support file; FI is not installed.
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, repositorio);
        // The same bytes as the published file, so the check has no reason to fetch VE.exe; the
        // missing VE.cfg is the only thing to repair.
        pasta.Escrever(QStringLiteral("VE.exe"), ve);

        const TResultado resultado = Executar(Argumentos({"validar"}));
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kSucesso);
        QVERIFY2(resultado.erro.isEmpty(), qPrintable(resultado.erro));
        QVERIFY(resultado.saida.contains(QStringLiteral("Verificar: VE\n")));
        QVERIFY(resultado.saida.contains(QStringLiteral("Substituído: VE.cfg\n")));
        QVERIFY(resultado.saida.endsWith(QString::fromUtf16(TTextosConsole::kVerificacaoConcluida) + QLatin1Char('\n')));
        QCOMPARE(pasta.Ler(QStringLiteral("VE.cfg")), configuracao);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), ve);
        // Restoring a file changes no version, so it does not count as an installation in the
        // history.
        QVERIFY(TArquivoHistorico().CarregarHistorico().isEmpty());
        const QStringList acessos = repositorio.Acessos();
        // A module that is not installed is not checked: not even its file list is requested. For
        // VE the list is read, but the intact executable is not downloaded.
        QVERIFY(acessos.filter(QStringLiteral("FI_VT.ini")).isEmpty());
        QVERIFY(acessos.filter(QStringLiteral("VE.exe")).isEmpty());
    }

    // What a script reads from validar's exit code: the repository out of reach (4) is not a
    // step that failed (1).
    void validarCodigosDeSaida_data()
    {
        QTest::addColumn<bool>("repositorioFechado");
        QTest::addColumn<int>("codigo");
        QTest::newRow("repositório inacessível") << true << TCodigoDeSaida::kServidorInacessivel;
        QTest::newRow("arquivo que não pode ser substituído") << false << TCodigoDeSaida::kFalhaNaEtapa;
    }

    void validarCodigosDeSaida()
    {
        QFETCH(bool, repositorioFechado);
        QFETCH(int, codigo);
        TPastaDeAplicacaoDeTeste pasta;
        QByteArray secoes = m_nginx->SecoesDeConfiguracao();
        if (repositorioFechado) {
            // Replaces the address in a copy of the settings; the shared nginx keeps running but
            // cannot be reached through this configuration.
            secoes.replace(m_nginx->Host().toLatin1(), "127.0.0.1:" + QByteArray::number(TServidorHttpsDeTeste::PortaFechada()));
        }
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), "[WebAPI]\r\nHost=" + m_api->Host().toLatin1() + "\r\n" + secoes);
        // VE in the published version; FI's support file has a folder in its place.
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 2));
        pasta.Escrever(QStringLiteral("FI.exe"), Modulo(1, 0));
        // The folder at FI.dll is not empty, so a file cannot simply take its place. It exists in
        // both rows, and with the repository out of reach the code must still be the one for the
        // network.
        QVERIFY(QDir().mkpath(pasta.Arquivo(QStringLiteral("FI.dll/dentro"))));

        const TResultado resultado = Executar(Argumentos({"validar"}));
        // Written as a condition with a message so that a wrong code is reported together with the
        // child's error text, which a plain comparison would not show.
        QVERIFY2(resultado.codigo == codigo, qPrintable(QString::number(resultado.codigo) + QLatin1Char(' ') + resultado.erro));
        // The folder in the way must survive with its content: validar may fail on it but not
        // clear it.
        QVERIFY(QFileInfo(pasta.Arquivo(QStringLiteral("FI.dll/dentro"))).isDir());
    }

    void pastaOcupadaNosDoisSentidos()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");

        // Another process's run holds the folder: the console refuses before signing in.
        const qsizetype acessosAntes = m_nginx->Acessos().size();
        {
            // The inner scope releases this lock before the second half, in which the console has
            // to be the one that holds the folder.
            TExecucaoNaPasta outraExecucao;
            QVERIFY(outraExecucao.Obter());
            for (const QStringList& argumentos : {Argumentos({"atualizar"}), QStringList{QStringLiteral("backup")}}) {
                const TResultado resultado = Executar(argumentos);
                QCOMPARE(resultado.codigo, TCodigoDeSaida::kPastaOcupada);
                // The shared text has Windows line ends, while the console's output is expected
                // with plain ones, so they are converted before comparing.
                QCOMPARE(resultado.erro.trimmed(), QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupada).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            }
            // Reading is never refused.
            QCOMPARE(Executar({QStringLiteral("historico")}).codigo, TCodigoDeSaida::kSucesso);
        }
        QCOMPARE(m_nginx->Acessos().size(), acessosAntes);

        // The console's run holds it while it waits for an open program of the run to close:
        // another process (the window) is refused meanwhile.
        TProgramaAberto aberto(pasta.Caminho(), QStringLiteral("ve.EXE"));

        QObject dono;
        QProcess* processo = Iniciar(Argumentos({"atualizar", "--aguardar=120"}), &dono);
        QByteArray lido;
        // The wait message is the sign that the child has taken the folder. Trying the lock
        // earlier would be a race that the test process could win.
        QVERIFY(AguardarSaida(processo, QStringLiteral("aguardando que sejam fechados"), lido));
        {
            TExecucaoNaPasta janela;
            QVERIFY(!janela.Obter());
        }
        // Closing the program lets the waiting run go on; it must then complete normally, well
        // within its 120 seconds.
        aberto.Fechar();
        const TResultado resultado = Concluir(processo);
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kSucesso);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 2));
        // The folder is free again.
        TExecucaoNaPasta depois;
        QVERIFY(depois.Obter());
    }

    // Whatever keeps the folder's lock from being taken refuses the run before it signs in: a
    // run of another session reaching the folder through a link, or a lock file that cannot be
    // opened. Nothing ever goes on unlocked.
    void travaNaoObtida_data()
    {
        QTest::addColumn<QString>("caso");
        // In this case another run really holds the lock, so the answer is "busy". In the others
        // something else stands at the lock file's name, and the run fails with an error of its
        // own.
        QTest::newRow("outra sessão, pela pasta real") << QStringLiteral("sessao");
#ifndef Q_OS_WIN
        // On Windows QFile::link makes a shell shortcut: an ordinary file at that name.
        QTest::newRow("link no lugar da trava") << QStringLiteral("link");
#endif
        QTest::newRow("pasta no lugar da trava") << QStringLiteral("pasta");
#ifndef Q_OS_WIN
        QTest::newRow("fifo no lugar da trava") << QStringLiteral("fifo");
#endif
    }

    void travaNaoObtida()
    {
        QFETCH(QString, caso);
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        const QString trava = pasta.Arquivo(QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao));
        QTemporaryDir fora;
        // Nothing exists at this path, so the link to it is dangling. Opening the lock through the
        // link could create the file, and the check near the end shows that it did not.
        const QString alvo = fora.filePath(QStringLiteral("alvo"));
        QProcessEnvironment outras;
#ifdef Q_OS_WIN
        // The console reaches the folder through another spelling of its path, which Windows
        // does not tell apart.
        outras.insert(QStringLiteral("ORBITEL_DIRETORIO"), QDir::toNativeSeparators(pasta.Caminho()).toUpper());
#else
        // The console reaches the folder through a link, with a runtime folder of its own.
        const QString atalho = fora.filePath(QStringLiteral("atalho"));
        // The child sees another path and another runtime folder, so neither can reveal the other
        // run. The conflict has to be found through the real folder both paths lead to.
        QVERIFY(QFile::link(QDir(pasta.Caminho()).absolutePath(), atalho));
        outras.insert(QStringLiteral("ORBITEL_DIRETORIO"), atalho + QLatin1Char('/'));
        outras.insert(QStringLiteral("XDG_RUNTIME_DIR"), fora.path());
#endif

        std::unique_ptr<Plataforma::TravaDeExecucao> outraSessao;
        if (caso == QStringLiteral("sessao")) {
            bool ocupada = false;
            // The lock is taken through the platform layer with the folder's real path, and the
            // pointer keeps it until the test ends, after the child has finished.
            outraSessao = Plataforma::ObterTravaDeExecucao(QFile::encodeName(pasta.Caminho()).toStdString(), ocupada);
            QVERIFY(outraSessao);
        } else if (caso == QStringLiteral("link")) {
            QVERIFY(QFile::link(alvo, trava));
        } else if (caso == QStringLiteral("pasta")) {
            QVERIFY(QDir().mkpath(trava));
        } else {
#ifndef Q_OS_WIN
            // Opening a FIFO can block until another process opens the other end, so the program
            // has to recognise it and report it instead of hanging.
            QCOMPARE(::mkfifo(QFile::encodeName(trava).constData(), 0600), 0);
#endif
        }
        const qsizetype acessosAntes = m_nginx->Acessos().size();
        const TResultado resultado = Executar(Argumentos({"atualizar"}), kSenha, outras);
        if (caso == QStringLiteral("sessao")) {
            QCOMPARE(resultado.codigo, TCodigoDeSaida::kPastaOcupada);
            QCOMPARE(resultado.erro.trimmed(),
                     QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupada).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        } else {
            // No other run: waiting for one would never help, so it is no "busy".
            QVERIFY2(resultado.codigo == TCodigoDeSaida::kFalhaNaEtapa,
                     qPrintable(QStringLiteral("código %1: %2").arg(resultado.codigo).arg(resultado.erro)));
            const QString esperado = caso == QStringLiteral("link") ? QStringLiteral("há um vínculo")
                                     : caso == QStringLiteral("pasta") ? QStringLiteral("há uma pasta")
                                                                       : QStringLiteral("há um pipe");
            QVERIFY2(resultado.erro.contains(QStringLiteral("A trava de execução desta instalação")) && resultado.erro.contains(esperado),
                     qPrintable(resultado.erro));
        }
        // In all cases the refusal comes before any request to the repository, and VE.exe keeps
        // its old content.
        QCOMPARE(m_nginx->Acessos().size(), acessosAntes);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 1) + "antigo");
        QVERIFY(!QFileInfo::exists(alvo));
        if (caso != QStringLiteral("sessao")) {
            // Logged for the obstructed lock file, where someone has to remove the obstacle; the
            // check leaves out the ordinary busy case.
            QVERIFY(Log(pasta).contains(QStringLiteral("Não foi possível obter a trava de execução da pasta")));
        }
    }

    // Inside one process the backup timer's run goes beside any other, while two runs a user
    // started (a window left running by a log-off, and the new one) do not.
    void execucoesDoMesmoProcesso()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Held by pointer so that it can be released near the end, before the scopes of the other
        // runs close.
        auto backup = std::make_unique<TExecucaoNaPasta>(TExecucaoNaPasta::TModo::Compartilhada);
        QVERIFY(backup->Obter());
        {
            TExecucaoNaPasta janelaAnterior;
            // The default mode is granted beside a shared holder, but the next run in that mode is
            // refused while this one lives.
            QVERIFY(janelaAnterior.Obter());
            TExecucaoNaPasta novaJanela;
            QVERIFY(!novaJanela.Obter());
            {
                TExecucaoNaPasta outroBackup(TExecucaoNaPasta::TModo::Compartilhada);
                QVERIFY(outroBackup.Obter());
            }
            // A backup that ends leaves the download it ran beside as alone as it was.
            TExecucaoNaPasta depoisDoBackup;
            QVERIFY(!depoisDoBackup.Obter());
            QCOMPARE(depoisDoBackup.Recusa(), TExecucaoNaPasta::TRecusa::Ocupada);
            // The holder is in this same process, so the text differs from the one shown when
            // another process has the folder.
            QCOMPARE(depoisDoBackup.Mensagem(), QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaNestaJanela));
        }
        // Both user runs are gone and only the first backup remains, which does not stand in the
        // way of a new one.
        TExecucaoNaPasta depois;
        QVERIFY(depois.Obter());
        // Still held for other processes while any holder lives.
        backup.reset();
        QCOMPARE(Executar({QStringLiteral("backup")}).codigo, TCodigoDeSaida::kPastaOcupada);
    }

    void sistemasAbertosSemAguardar()
    {
        TPastaDeAplicacaoDeTeste pasta;
        Configurar(pasta, *m_nginx);
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        // A program of the run is open: its executable's name differs only in case, as Windows
        // compares it.
        // On Windows the open program is the module's own file, which it replaced.
        TProgramaAberto aberto(pasta.Caminho(), QStringLiteral("ve.EXE"));
        // Read after the program was opened, since opening it may have replaced this file. The
        // content seen now is what the refused run has to leave unchanged.
        const QByteArray antes = pasta.Ler(QStringLiteral("VE.exe"));

        // Without --aguardar the run does not wait for the program to close; it ends with an exit
        // code reserved for this case.
        const TResultado resultado = Executar(Argumentos({"atualizar"}));
        // Closed before the checks because a failing check returns from the function at once.
        aberto.Fechar();
        QVERIFY2(resultado.codigo == TCodigoDeSaida::kSistemasAbertos, qPrintable(QString::number(resultado.codigo) + QLatin1Char(' ') + resultado.saida + resultado.erro));
        QCOMPARE(resultado.erro.trimmed(), QString::fromUtf16(TTextosConsole::kSistemasAbertos));
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), antes);
        QVERIFY(TArquivoHistorico().CarregarHistorico().isEmpty());
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstConsole)
#include "tst_console.moc"
