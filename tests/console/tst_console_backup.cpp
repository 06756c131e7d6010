/*
 * Runs the real console program as a child process and judges `backup` and `backup --testar` by
 * exit code, printed text, files left in the folder and the state saved on disk. One source
 * database is created before the first test and shared by them; each test then builds its own
 * application folder whose settings point to that database. Runs that need no attention go through
 * one blocking call, while the signal tests start the process and collect its result separately so
 * they can act in between. Those tests put a mute listener or a relay in front of the server, so
 * that the signal lands at a known point of the backup.
 */
#include "support/Fixtures.h"
#include "support/ProxyComAtraso.h"
#include "comum/ServidorFirebird.h"

#include "app/Codt.h"
#include "console/Console.h"
#include "database/BackupBancoDeDados.h"
#include "database/Compactacao.h"
#include "database/CopiaEmOutroLocal.h"
#include "formatos/Codificacao1252.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

using TResultado = TResultadoDoProcesso;

// Joins the text of the files under the log folder, subfolders included, so a caller need not know
// which file a message went to. The order of the files is not defined: use it to look for a
// message, not to check a sequence. A file that cannot be opened is skipped, and with no files the
// result is empty.
QString Log(const TPastaDeAplicacaoDeTeste& pasta)
{
    QString texto;
    QDirIterator arquivos(pasta.Arquivo(QStringLiteral("orbitel_logs")), QDir::Files, QDirIterator::Subdirectories);
    while (arquivos.hasNext()) {
        QFile arquivo(arquivos.next());
        if (arquivo.open(QIODevice::ReadOnly)) {
            texto += TCodificacao1252::Decodificar(arquivo.readAll());
        }
    }
    return texto;
}

} // namespace

// `ob-console backup` against the machine's Firebird server: what a script sees (output, exit
// code) and what stays in the backup folder.
class TstConsoleBackup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_configuracao; // where the coding library keeps its key
    // Serves as XDG_RUNTIME_DIR for this process and the commands it starts, which keeps them off
    // the user's own runtime folder.
    QTemporaryDir m_execucao;
    QTemporaryDir m_servidor;
    // Path of the shared source database, set once in initTestCase and written into the settings
    // by Preparar; the tests only read from that database.
    QString m_banco;

    static QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }

    // An application folder with the coding library, "Tabelas/Backups" and, unless `servidor` is
    // null, the connection settings to the test database on that server.
    void Preparar(const TPastaDeAplicacaoDeTeste& pasta, const QString& servidor = QString()) const
    {
        QVERIFY(CopiarCodt(pasta));
        TServidorFirebird::AbrirParaOServidor(pasta.Arquivo(QStringLiteral("Tabelas")));
        QDir().mkpath(pasta.Arquivo(QStringLiteral("Tabelas/Backups")));
        // Null and empty differ here. Most tests pass a non-null empty string and still need the
        // settings file, with an empty "Server=" line; testing with isEmpty() would leave them
        // without a database.
        if (servidor.isNull()) {
            return;
        }
        QStringList linhas{QStringLiteral("DriverID=FB"), QStringLiteral("User_Name=SYSDBA"),
                           QStringLiteral("Password=") + TServidorFirebird::Senha(), QStringLiteral("Database=") + m_banco,
                           QStringLiteral("Server=") + servidor};
        // Each line is encoded by itself and the line breaks are added afterwards, so the file
        // keeps plain CR LF between encoded lines. A line that fails to encode becomes an empty
        // one.
        for (QString& linha : linhas) {
            linha = TCodt::CodificaTexto(linha).value_or(QString());
        }
        pasta.Escrever(QStringLiteral("ConfigConexaoDB.ini"), TCodificacao1252::Codificar(linhas.join(QStringLiteral("\r\n"))));
    }

    // Returns with the process started and not waited for; finish it with Concluir. `dono` becomes
    // its parent and deletes it, so it must outlive the last use of the pointer. A
    // `limiteDeArquivo` of 0 sets no limit.
    static QProcess* Iniciar(const QStringList& argumentos, QObject* dono, qint64 limiteDeArquivo = 0)
    {
        auto* processo = new QProcess(dono);
        processo->setProgram(QStringLiteral(ORBITEL_CONSOLE));
        processo->setArguments(QStringList{QStringLiteral("backup")} + argumentos);
        if (limiteDeArquivo > 0) {
            // Runs in the child between fork and exec, so the limit binds the command and not the
            // test program. Soft and hard limits are equal, so an unprivileged child cannot raise
            // its own. It holds for each file by itself, not for their sum, and going over it
            // raises SIGXFSZ, which ends a process that neither ignores nor handles it.
            processo->setChildProcessModifier([limiteDeArquivo] {
                const rlimit limite{static_cast<rlim_t>(limiteDeArquivo), static_cast<rlim_t>(limiteDeArquivo)};
                setrlimit(RLIMIT_FSIZE, &limite);
            });
        }
        IniciarProcesso(*processo);
        return processo;
    }

    static TResultado Concluir(QProcess* processo)
    {
        return ConcluirProcesso(*processo, 120000);
    }

    static TResultado Executar(const QStringList& argumentos, qint64 limiteDeArquivo = 0)
    {
        // The result is already copied out when `dono` goes out of scope and deletes the process.
        QObject dono;
        return Concluir(Iniciar(argumentos, &dono, limiteDeArquivo));
    }

    // The entry name is part of the check: a readable zip holding something else must not count as
    // a backup.
    static bool Integro(const QString& zip) { return TCompactacao::ArquivoIntegro(zip, QStringLiteral("BANCODEDADOS.FIREDAC")); }

private slots:
    void initTestCase()
    {
        // The environment comes before everything else: the child processes inherit it, and
        // Preparar encodes settings in this process with a key kept under that folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configuracao.path()));
        // The XDG rules ask for a runtime folder open to its owner alone, mode 0700, which is what
        // these three flags give.
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        // Drops a value inherited from the shell that runs the tests, so it cannot reach the
        // commands.
        qunsetenv("AMBIENTE_SISTEMA");
        const QString erro = TServidorFirebird::Preparar();
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        TServidorFirebird::AbrirParaOServidor(m_servidor.path());
        m_banco = m_servidor.filePath(QStringLiteral("VANTORA.FDB"));
        const QString criado = TServidorFirebird::CriarBanco(
            m_banco, QStringLiteral("CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60));\n"
                                    "SET TERM ^ ;\n"
                                    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3000) DO BEGIN "
                                    "INSERT INTO CLIENTES VALUES (:I, 'Cliente ' || :I || ' ' || UUID_TO_CHAR(GEN_UUID())); "
                                    "I = I + 1; END END^\n"
                                    "SET TERM ; ^"));
        QVERIFY2(criado.isEmpty(), qPrintable(criado));
    }

    void backup_data()
    {
        // `caso` picks both the preparation and the final checks in backup(); a new row with an
        // unknown name would get only the common checks.
        QTest::addColumn<QString>("caso");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("hoje") << QStringLiteral("hoje") << TCodigoDeSaida::kSucesso << QStringLiteral("Backup gravado em");
        QTest::newRow("hoje já feito") << QStringLiteral("feito") << TCodigoDeSaida::kSucesso
                                       << QStringLiteral("O backup de hoje já existe");
        // Anything else at today's name is no backup: a new one takes its place.
        QTest::newRow("arquivo do dia danificado") << QStringLiteral("danificado") << TCodigoDeSaida::kSucesso
                                                   << QStringLiteral("Backup gravado em");
        QTest::newRow("arquivo nomeado") << QStringLiteral("nomeado") << TCodigoDeSaida::kSucesso << QStringLiteral("Backup gravado em");
        // A named archive is never overwritten, nor reported as written.
        QTest::newRow("arquivo nomeado que existe") << QStringLiteral("nomeado-existe") << TCodigoDeSaida::kFalhaNaEtapa
                                                    << QStringLiteral("já existe; nada foi gravado");
        QTest::newRow("sem banco de dados") << QStringLiteral("sem-banco") << TCodigoDeSaida::kFalhaNaEtapa
                                            << Texto(TTextosConsole::kSemBancoDeDados);
        // A file size limit: the write fails as a step, reported and recorded, the process lives.
        QTest::newRow("limite de tamanho de arquivo") << QStringLiteral("limite") << TCodigoDeSaida::kFalhaNaEtapa
                                                      << Texto(TTextosBackup::kArquivoNaoGravado);
    }

    void backup()
    {
        QFETCH(QString, caso);
        QFETCH(int, codigo);
        QFETCH(QString, mensagem);
        TPastaDeAplicacaoDeTeste pasta;
        // Only "sem-banco" passes a null server, which leaves the folder without connection
        // settings.
        Preparar(pasta, caso == QStringLiteral("sem-banco") ? QString() : QStringLiteral(""));
        const QString hoje = pasta.Arquivo(QStringLiteral("Tabelas/Backups/")) + TBackupBancoDeDados::NomeDoArquivo(QDate::currentDate());
        const QString nomeado = pasta.Arquivo(QStringLiteral("copia.zip"));
        QStringList argumentos;
        // The prefix matches both "nomeado" and "nomeado-existe".
        if (caso.startsWith(QStringLiteral("nomeado"))) {
            argumentos << nomeado;
        }
        if (caso == QStringLiteral("nomeado-existe")) {
            pasta.Escrever(QStringLiteral("copia.zip"), "outro arquivo");
        }
        if (caso == QStringLiteral("danificado")) {
            // Starts with a zip entry's signature but has no directory, so neither the file's
            // existence nor its first bytes are enough to tell it from a backup. The space after
            // \x04 matters: the "c" that follows is a hexadecimal digit and would otherwise join
            // the escape.
            pasta.Escrever(QStringLiteral("Tabelas/Backups/") + QFileInfo(hoje).fileName(), "PK\x03\x04 cortado");
        }
        if (caso == QStringLiteral("feito")) {
            // A real first run makes the day's archive, so the run under test finds one the
            // command itself wrote.
            QCOMPARE(Executar({}).codigo, TCodigoDeSaida::kSucesso);
        }
        // Taken after the preparation and before the run under test; only "feito" compares it, to
        // show that the archive was not rewritten.
        const QByteArray antes = pasta.Ler(QStringLiteral("Tabelas/Backups/") + QFileInfo(hoje).fileName());

        // The limit is 8192 bytes, well under the size of this database's archive and enough for
        // the small log and state files, which must still be written.
        const TResultado resultado = Executar(argumentos, caso == QStringLiteral("limite") ? 8 * 1024 : 0);
        QCOMPARE(resultado.codigo, codigo);
        // Both streams are joined because successes and failures share this check, whichever
        // stream carries the text.
        QVERIFY2((resultado.saida + resultado.erro).contains(mensagem), qPrintable(resultado.saida + resultado.erro));

        if (caso == QStringLiteral("hoje") || caso == QStringLiteral("danificado")) {
            QVERIFY(Integro(hoje));
            // Read back from disk by this process, so it shows that the command saved its success
            // and did not just print it.
            QCOMPARE(TEstadoDoBackup::Carregar().UltimoSucesso.date(), QDate::currentDate());
        } else if (caso == QStringLiteral("feito")) {
            QCOMPARE(pasta.Ler(QStringLiteral("Tabelas/Backups/") + QFileInfo(hoje).fileName()), antes);
        } else if (caso == QStringLiteral("nomeado")) {
            QVERIFY(Integro(nomeado));
            // A named archive takes the place of the day's one; it does not come in addition to
            // it.
            QVERIFY(!QFileInfo::exists(hoje));
        } else if (caso == QStringLiteral("nomeado-existe")) {
            QCOMPARE(pasta.Ler(QStringLiteral("copia.zip")), QByteArray("outro arquivo"));
        } else if (caso == QStringLiteral("limite")) {
            QVERIFY(!QFileInfo::exists(hoje));
            const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
            QCOMPARE(estado.UltimaFalha.date(), QDate::currentDate());
            QCOMPARE(estado.MotivoDaFalha, Texto(TTextosBackup::kArquivoNaoGravado));
            QVERIFY2(Log(pasta).contains(Texto(TTextosBackup::kArquivoNaoGravado)), qPrintable(Log(pasta)));
        }
        // Only the archive, never a temporary one, stays; the backup goes straight into it, so no
        // loose file is left either, not even by a failure.
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"))));
        // Hidden files are listed too, since temporary archives have names that start with a dot.
        // In the cases that leave no daily archive, the list must be empty and the loop does not
        // run.
        for (const QString& nome : QDir(pasta.Arquivo(QStringLiteral("Tabelas/Backups"))).entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY2(nome == QFileInfo(hoje).fileName(), qPrintable(nome));
        }
    }

    // Ctrl-C while the server is being reached: the command ends as interrupted (130), makes no
    // archive, and records no failure. The "server" takes the connection and never answers, so
    // the signal surely comes during the backup; the client gets its answer (a closed
    // connection) only after the signal.
    void ctrlCDuranteOBackup()
    {
        QTcpServer mudo;
        QVERIFY(mudo.listen(QHostAddress::LocalHost));
        TPastaDeAplicacaoDeTeste pasta;
        Preparar(pasta, QStringLiteral("127.0.0.1/%1").arg(mudo.serverPort()));
        QObject dono;
        QProcess* processo = Iniciar({}, &dono);
        // An accepted connection proves that the command has reached the point of talking to the
        // server; a fixed delay after the start would not.
        QVERIFY(mudo.waitForNewConnection(120000));
        // The socket is also a child of `mudo`; declared after it, the pointer deletes the socket
        // first, and it is not deleted twice.
        std::unique_ptr<QTcpSocket> conexao(mudo.nextPendingConnection());
        QCOMPARE(::kill(static_cast<pid_t>(processo->processId()), SIGINT), 0);
        // Gives the command time to note the signal before the connection drops. The other way
        // round, the run could end as a server failure instead of an interruption.
        QTest::qWait(500);
        conexao->abort();
        const TResultado resultado = Concluir(processo);
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kInterrompido);
        QVERIFY2(resultado.erro.contains(Texto(TTextosConsole::kInterrompido)), qPrintable(resultado.erro));
        QCOMPARE(QDir(pasta.Arquivo(QStringLiteral("Tabelas/Backups"))).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!TEstadoDoBackup::Carregar().UltimaFalha.isValid());
    }

    // The day's backup also goes to the second place and says where; a failed copy after a good
    // local backup has its own exit code, and the local archive stays.
    void copiaEmOutroLocal_data()
    {
        QTest::addColumn<bool>("pastaExiste");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("pasta disponível") << true << TCodigoDeSaida::kSucesso << QStringLiteral("Cópia em outro local gravada e conferida em ");
        QTest::newRow("pasta ausente") << false << TCodigoDeSaida::kCopiaFalhou
                                       << QStringLiteral("falhou: A pasta da cópia em outro local não foi encontrada ou não está acessível");
    }

    void copiaEmOutroLocal()
    {
        QFETCH(bool, pastaExiste);
        QFETCH(int, codigo);
        QFETCH(QString, mensagem);
        TPastaDeAplicacaoDeTeste pasta;
        Preparar(pasta, QStringLiteral(""));
        QTemporaryDir outroDisco;
        const QString destino = outroDisco.filePath(QStringLiteral("copias"));
        if (pastaExiste) {
            QDir().mkpath(destino);
        }
        // Must be set before the command starts, which reads it as its own configuration.
        TCopiaEmOutroLocal::GravarPasta(destino);
        const QString nome = TBackupBancoDeDados::NomeDoArquivo(QDate::currentDate());
        const TResultado resultado = Executar({});
        QCOMPARE(resultado.codigo, codigo);
        QVERIFY2((resultado.saida + resultado.erro).contains(mensagem), qPrintable(resultado.saida + resultado.erro));
        // Looks at standard output alone: the local backup is announced as made even when the copy
        // fails and the exit code says so.
        QVERIFY2(resultado.saida.contains(QStringLiteral("Backup gravado em")), qPrintable(resultado.saida));
        QVERIFY(Integro(pasta.Arquivo(QStringLiteral("Tabelas/Backups/")) + nome));
        // One comparison serves both rows: the copy must be sound when the folder exists, and
        // there must be none when it is missing.
        QCOMPARE(Integro(destino + QLatin1Char('/') + nome), pastaExiste);
        if (pastaExiste) {
            QVERIFY2(resultado.saida.contains(destino + QLatin1Char('/') + nome), qPrintable(resultado.saida));
        }
    }

    // `backup --testar`: exit 0 only when the data came back.
    void testar_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("mensagem");
        // The counts come from the table filled in initTestCase; change them together.
        QTest::newRow("backup íntegro") << QStringLiteral("integro") << TCodigoDeSaida::kSucesso
                                        << QStringLiteral("Os dados voltaram: 1 tabelas, 3000 linhas.");
        QTest::newRow("backup danificado") << QStringLiteral("danificado") << TCodigoDeSaida::kFalhaNaEtapa
                                           << QStringLiteral("O teste de restauração do backup falhou: O arquivo do backup está danificado");
        QTest::newRow("nenhum backup") << QStringLiteral("nenhum") << TCodigoDeSaida::kFalhaNaEtapa << Texto(TTextosBackup::kTesteSemBackup);
        QTest::newRow("com arquivo nomeado") << QStringLiteral("uso") << TCodigoDeSaida::kUsoIncorreto
                                             << QStringLiteral("Argumentos demais para o comando backup.");
    }

    void testar()
    {
        QFETCH(QString, caso);
        QFETCH(int, codigo);
        QFETCH(QString, mensagem);
        TPastaDeAplicacaoDeTeste pasta;
        Preparar(pasta, QStringLiteral(""));
        // "uso" gets a valid backup as well, so its refusal can only come from the extra argument.
        if (caso != QStringLiteral("nenhum")) {
            QCOMPARE(Executar({}).codigo, TCodigoDeSaida::kSucesso);
        }
        if (caso == QStringLiteral("danificado")) {
            QFile arquivo(pasta.Arquivo(QStringLiteral("Tabelas/Backups/")) + TBackupBancoDeDados::NomeDoArquivo(QDate::currentDate()));
            QVERIFY(arquivo.open(QIODevice::ReadWrite));
            // Overwrites nine bytes halfway through, inside the compressed data. The size, the
            // header at the start and the directory at the end stay as they were, so only reading
            // the contents reveals the damage.
            QVERIFY(arquivo.seek(arquivo.size() / 2));
            arquivo.write("estragado");
        }
        const TResultado resultado =
            Executar(caso == QStringLiteral("uso") ? QStringList{QStringLiteral("--testar"), QStringLiteral("x.zip")}
                                                   : QStringList{QStringLiteral("--testar")});
        QCOMPARE(resultado.codigo, codigo);
        QVERIFY2((resultado.saida + resultado.erro).contains(mensagem), qPrintable(resultado.saida + resultado.erro));
        // Checked for each row, so neither a pass, a failed test nor a refused command line may
        // leave the restored database or the extracted backup behind.
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("Tabelas/TESTE_RESTAURACAO.FDB"))));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("Tabelas/TESTE_RESTAURACAO.FIREDAC"))));
    }

    // The server goes silent in the middle of the streamed backup, both ends of the connection
    // left open: Ctrl-C or a termination request still ends the command as interrupted, with no
    // archive, no leftover and no failure recorded, and the folder is free for the next run.
    void interrupcaoComServidorMudo_data()
    {
        QTest::addColumn<int>("sinal");
        QTest::newRow("SIGINT") << int{SIGINT};
        QTest::newRow("SIGTERM") << int{SIGTERM};
    }

    void interrupcaoComServidorMudo()
    {
        QFETCH(int, sinal);
        TProxyComAtraso mudo(3050, 0);
        // The first connection counts the rows; the second is the backup's stream.
        mudo.EmudecerProximaConexaoApos(48 * 1024, 1);
        TPastaDeAplicacaoDeTeste pasta;
        Preparar(pasta, QStringLiteral("127.0.0.1/%1").arg(mudo.Porta()));
        QObject dono;
        QProcess* processo = Iniciar({}, &dono);
        // Also stops waiting if the command ends early; the next check then fails at once, instead
        // of after two minutes, and no signal goes to a process that has gone.
        QTRY_VERIFY_WITH_TIMEOUT(mudo.Emudecidas() == 1 || processo->state() == QProcess::NotRunning, 120000);
        QCOMPARE(processo->state(), QProcess::Running);
        QCOMPARE(::kill(static_cast<pid_t>(processo->processId()), sinal), 0);
        // Bounded so a command deaf to the signal fails here instead of hanging the suite.
        const bool terminou = processo->waitForFinished(30000);
        // A stuck command is killed and collected first, and `terminou` is checked only
        // afterwards, so a failure leaves no process running.
        if (!terminou) {
            processo->kill();
        }
        const TResultado resultado = Concluir(processo);
        QVERIFY(terminou);
        QCOMPARE(resultado.codigo, TCodigoDeSaida::kInterrompido);
        QCOMPARE(QDir(pasta.Arquivo(QStringLiteral("Tabelas/Backups"))).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!TEstadoDoBackup::Carregar().UltimaFalha.isValid());
        // The next run takes the folder and does the backup.
        mudo.EmudecerProximaConexaoApos(-1);
        QCOMPARE(Executar({}).codigo, TCodigoDeSaida::kSucesso);
    }
};

// Needs no display: the tests run under a QCoreApplication, which is enough for the processes and
// sockets used here.
QTEST_GUILESS_MAIN(TstConsoleBackup)
#include "tst_console_backup.moc"
