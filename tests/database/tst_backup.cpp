#include "support/Fixtures.h"
#include "comum/ServidorFirebird.h"

#include "app/Codt.h"
#include "database/BackupBancoDeDados.h"
#include "database/Compactacao.h"
#include "database/RotinaDeBackup.h"
#include "formatos/Codificacao1252.h"
#include "platform/Plataforma.h"
#include "support/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <zip.h>

#include <memory>
#include <optional>

#include <csignal>

// The daily backup against the real Firebird 3 server of this machine.
class TstBackup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_configuracao; // where the coding library keeps its key
    QTemporaryDir m_servidor;     // the source database, open to the server's user
    QString m_banco;
    const QDateTime m_agora{QDate(2024, 3, 5), QTime(10, 0)};

    static QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }

    // An application folder as the maker's systems leave it: the coding library, "Tabelas" (where
    // the server of this machine writes the loose backup file) with "Backups", and the connection
    // settings. Closed to the server's user, it stands for a folder a server on another machine
    // cannot reach.
    struct TInstalacao
    {
        TPastaDeAplicacaoDeTeste pasta;

        explicit TInstalacao(const QStringList& conexao, bool abertaAoServidor = true)
        {
            CopiarCodt(pasta);
            if (abertaAoServidor) {
                TServidorFirebird::AbrirParaOServidor(pasta.Arquivo(QStringLiteral("Tabelas")));
            }
            QDir().mkpath(pasta.Arquivo(QStringLiteral("Tabelas/Backups")));
            if (!conexao.isEmpty()) {
                QStringList cifradas;
                for (const QString& linha : conexao) {
                    cifradas.append(TCodt::CodificaTexto(linha).value_or(QString()));
                }
                pasta.Escrever(QStringLiteral("ConfigConexaoDB.ini"), TCodificacao1252::Codificar(cifradas.join(QStringLiteral("\r\n"))));
            }
        }

        QString Backups() const { return pasta.Arquivo(QStringLiteral("Tabelas/Backups/")); }
        QString Log() const
        {
            QFile log(TLog::Arquivo(QDate(2024, 3, 5)));
            return log.open(QIODevice::ReadOnly) ? TCodificacao1252::Decodificar(log.readAll()) : QString();
        }
    };

    QStringList Conexao(const QString& senha, const QString& banco, const QString& servidor = {}, const QString& driver = QStringLiteral("FB")) const
    {
        return {QStringLiteral("DriverID=") + driver, QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=") + senha,
                QStringLiteral("CharacterSet=WIN1252"), QStringLiteral("Database=") + banco, QStringLiteral("Server=") + servidor,
                QStringLiteral("Port=3050")};
    }

    static void Datar(const QString& caminho, const QDateTime& momento)
    {
        QFile arquivo(caminho);
        QVERIFY(arquivo.open(QIODevice::ReadWrite));
        QVERIFY(arquivo.setFileTime(momento, QFileDevice::FileModificationTime));
    }

    static QStringList Arquivos(const QString& pasta)
    {
        QStringList nomes;
        QDir raiz(pasta);
        QDirIterator itens(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (itens.hasNext()) {
            nomes.append(raiz.relativeFilePath(itens.next()));
        }
        nomes.sort();
        return nomes;
    }

    static const char* Consulta()
    {
        return "SELECT ID, NOME, SALDO, CAST(OBS AS VARCHAR(200)) FROM CLIENTES ORDER BY ID;\nSELECT COUNT(*), SUM(SALDO) FROM CLIENTES;\n";
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configuracao.path()));
        const QString erro = TServidorFirebird::Preparar();
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        TServidorFirebird::AbrirParaOServidor(m_servidor.path());
        m_banco = m_servidor.filePath(QStringLiteral("VANTORA.FDB"));
        const QString criado = TServidorFirebird::CriarBanco(
            m_banco, QStringLiteral("CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), SALDO NUMERIC(15,2), "
                                    "OBS BLOB SUB_TYPE TEXT);\n"
                                    "SET TERM ^ ;\n"
                                    "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000) DO BEGIN "
                                    "INSERT INTO CLIENTES VALUES (:I, 'Cliente ' || :I, :I * 3.25 - 100, "
                                    "IIF(MOD(:I, 7) = 0, NULL, 'Observacao ' || :I || ' ' || LPAD('', MOD(:I, 50), 'x'))); "
                                    "I = I + 1; END END^\n"
                                    "SET TERM ; ^"));
        QVERIFY2(criado.isEmpty(), qPrintable(criado));
    }

    // The whole run: a leftover loose file of a failed run goes first, and so does an empty file at
    // today's name; the archive of the day holds the server's backup under its bare name, and that
    // backup restores to the same rows. The server of this machine writes the loose file; one
    // named otherwise (here the same server, by address and port) sends the backup over the
    // connection, into a folder it cannot reach.
    void backupRestauraAsMesmasLinhas_data()
    {
        QTest::addColumn<QString>("servidor");
        QTest::newRow("servidor desta máquina") << QString();
        QTest::newRow("servidor por outro nome, pasta fechada a ele") << QStringLiteral("127.0.0.1/3050");
    }

    void backupRestauraAsMesmasLinhas()
    {
        QFETCH(QString, servidor);
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco, servidor), servidor.isEmpty());
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"), "restos de um backup que falhou");
        Datar(instalacao.pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")), m_agora.addSecs(-3600));
        // An empty file at today's name is no backup: it gives way to the real one.
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/Backups/05_03_2024_BD_AUTO_BACKUP.zip"), QByteArray());

        // The deflating runs below the user's programs; the caller, which may be the window's
        // thread, stays as it was.
        const Plataforma::PrioridadeDaThread antes = Plataforma::PrioridadeDaThreadAtual();
        std::optional<Plataforma::PrioridadeDaThread> durante;
        TCompactacao::AntesDaConferencia() = [&durante](const QString&) { durante = Plataforma::PrioridadeDaThreadAtual(); };
        TSinalDeInterrupcao nunca{false};
        const TBackupBancoDeDados::TResultado resultado = TBackupBancoDeDados::Executar(nunca);
        TCompactacao::AntesDaConferencia() = {};
        QCOMPARE(resultado, TBackupBancoDeDados::TResultado::Feito);
        QVERIFY(durante.has_value());
        QCOMPARE(durante->processador, 19);
        QVERIFY(durante->disco != antes.disco);
        QVERIFY(Plataforma::PrioridadeDaThreadAtual() == antes);
        QCOMPARE(Arquivos(instalacao.pasta.Arquivo(QStringLiteral("Tabelas"))),
                 QStringList{QStringLiteral("Backups/05_03_2024_BD_AUTO_BACKUP.zip")});
        QCOMPARE(TEstadoDoBackup::Carregar().UltimoSucesso, m_agora);
        QCOMPARE(instalacao.Log(), QString());

        // Out of the archive with an independent reader, then back into a new database.
        int erro = 0;
        zip_t* zip = zip_open(QFile::encodeName(instalacao.Backups() + QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip")).constData(),
                              ZIP_RDONLY | ZIP_CHECKCONS, &erro);
        QVERIFY(zip != nullptr);
        QCOMPARE(zip_get_num_entries(zip, 0), zip_int64_t{1});
        zip_stat_t entrada;
        QCOMPARE(zip_stat_index(zip, 0, 0, &entrada), 0);
        QCOMPARE(QString::fromUtf8(entrada.name), QStringLiteral("BANCODEDADOS.FIREDAC"));
        QCOMPARE(entrada.comp_method, zip_uint16_t{ZIP_CM_DEFLATE});
        QByteArray backup(static_cast<qsizetype>(entrada.size), Qt::Uninitialized);
        zip_file_t* arquivo = zip_fopen_index(zip, 0, 0);
        QCOMPARE(zip_fread(arquivo, backup.data(), entrada.size), static_cast<zip_int64_t>(entrada.size));
        zip_fclose(arquivo);
        zip_close(zip);

        QTemporaryDir restauracao;
        TServidorFirebird::AbrirParaOServidor(restauracao.path());
        QFile extraido(restauracao.filePath(QStringLiteral("extraido.fbk")));
        QVERIFY(extraido.open(QIODevice::WriteOnly));
        extraido.write(backup);
        extraido.close();
        const QString restaurado = restauracao.filePath(QStringLiteral("RESTAURADO.FDB"));
        const QString falha = TServidorFirebird::Restaurar(extraido.fileName(), restaurado);
        QVERIFY2(falha.isEmpty(), qPrintable(falha));
        const QString original = TServidorFirebird::Consultar(m_banco, QString::fromLatin1(Consulta()));
        QVERIFY(original.contains(QStringLiteral("Cliente 1999")));
        QCOMPARE(TServidorFirebird::Consultar(restaurado, QString::fromLatin1(Consulta())), original);

        // A second tick the same day does nothing, not even the clean-up.
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/Backups/01_01_2024_BD_AUTO_BACKUP.zip"), "antigo");
        Datar(instalacao.Backups() + QStringLiteral("01_01_2024_BD_AUTO_BACKUP.zip"), m_agora.addDays(-60));
        QCOMPARE(TBackupBancoDeDados::Executar(nunca), TBackupBancoDeDados::TResultado::JaFeitoHoje);
        QVERIFY(QFile::exists(instalacao.Backups() + QStringLiteral("01_01_2024_BD_AUTO_BACKUP.zip")));
        QVERIFY(!QFile::exists(instalacao.pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"))));
    }

    // Archives of the five days before: those more than N days old go, in subfolders too; the
    // archive just made stays whatever N says; a setting that is not a whole number keeps all.
    void limpeza_data()
    {
        QTest::addColumn<QString>("copias");
        QTest::addColumn<bool>("relogioAdiante");
        QTest::addColumn<QStringList>("ficam");
        // The new archive, whatever the clock says its day is.
        const QString hoje = QStringLiteral("<hoje>");
        const QStringList todos{QStringLiteral("01_03_2024_BD_AUTO_BACKUP.zip"), QStringLiteral("03_03_2024_BD_AUTO_BACKUP.zip"),
                                QStringLiteral("04_03_2024_BD_AUTO_BACKUP.zip"), hoje, QStringLiteral("leia-me.txt"),
                                QStringLiteral("velhos/02_03_2024_BD_AUTO_BACKUP.zip"), QStringLiteral("velhos/28_02_2024_BD_AUTO_BACKUP.zip")};
        const QStringList recentes{QStringLiteral("03_03_2024_BD_AUTO_BACKUP.zip"), QStringLiteral("04_03_2024_BD_AUTO_BACKUP.zip"), hoje,
                                   QStringLiteral("leia-me.txt")};
        // Fixed in 2024, the clock lies behind the new archive's real time: the folder's times run
        // ahead of it.
        QTest::newRow("2 dias") << QStringLiteral("2") << false << recentes;
        QTest::newRow("0 dias: o de hoje fica") << QStringLiteral("0") << false << QStringList{hoje, QStringLiteral("leia-me.txt")};
        QTest::newRow("não inteiro: nada sai") << QStringLiteral("abc") << false << todos;
        // A clock ahead of the new archive's time, which would make it old at once.
        QTest::newRow("0 dias, relógio adiante: o de hoje fica") << QStringLiteral("0") << true
                                                                 << QStringList{hoje, QStringLiteral("leia-me.txt")};
        QTest::newRow("negativo, relógio adiante: o de hoje fica") << QStringLiteral("-1") << true
                                                                   << QStringList{hoje, QStringLiteral("leia-me.txt")};
        QTest::newRow("não inteiro, relógio adiante: nada sai") << QStringLiteral("abc") << true << todos;
    }

    void limpeza()
    {
        QFETCH(QString, copias);
        QFETCH(bool, relogioAdiante);
        QFETCH(QStringList, ficam);
        const QDateTime agora = relogioAdiante ? QDateTime(QDate::currentDate().addDays(3), QTime(10, 0)) : m_agora;
        TRelogioFixo relogio(agora);
        ficam.replaceInStrings(QStringLiteral("<hoje>"), TBackupBancoDeDados::NomeDoArquivo(agora.date()));
        ficam.sort();
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        TBackupBancoDeDados::GravarQuantidadeCopias(copias);
        // Each a few minutes younger than a whole number of days.
        const std::vector<std::pair<QString, int>> antigos{
            {QStringLiteral("04_03_2024_BD_AUTO_BACKUP.zip"), 1},     {QStringLiteral("03_03_2024_BD_AUTO_BACKUP.zip"), 2},
            {QStringLiteral("velhos/02_03_2024_BD_AUTO_BACKUP.zip"), 3}, {QStringLiteral("01_03_2024_BD_AUTO_BACKUP.zip"), 4},
            {QStringLiteral("velhos/28_02_2024_BD_AUTO_BACKUP.zip"), 5}, {QStringLiteral("leia-me.txt"), 5}};
        for (const auto& [nome, dias] : antigos) {
            instalacao.pasta.Escrever(QStringLiteral("Tabelas/Backups/") + nome, "x");
            Datar(instalacao.Backups() + nome, agora.addDays(-dias).addSecs(300));
        }
        TSinalDeInterrupcao nunca{false};
        QCOMPARE(TBackupBancoDeDados::Executar(nunca), TBackupBancoDeDados::TResultado::Feito);
        QCOMPARE(Arquivos(instalacao.Backups()), ficam);
    }

    // Once the database client has run (and installed its own handlers), the end signals of a
    // log-out or a shutdown still reach the program's quit: it ends, and ends well.
    void sinaisDeTerminoDepoisDoBackup_data()
    {
        QTest::addColumn<int>("sinal");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGINT") << int{SIGINT};
        QTest::newRow("SIGHUP") << int{SIGHUP};
    }

    void sinaisDeTerminoDepoisDoBackup()
    {
        QFETCH(int, sinal);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        QProcess programa;
        programa.start(QCoreApplication::applicationDirPath() + QStringLiteral("/auxiliar_backup"),
                       {QStringLiteral("sinais"), instalacao.pasta.Caminho()});
        QVERIFY(programa.waitForStarted(30000));
        QByteArray lido;
        while (!lido.contains('\n') && programa.waitForReadyRead(120000)) {
            lido += programa.readAllStandardOutput();
        }
        QCOMPARE(lido.trimmed(), QByteArray("pronto"));
        QCOMPARE(::kill(static_cast<pid_t>(programa.processId()), sinal), 0);
        // Bounded so a program that ignores the signal fails here instead of hanging the suite.
        const bool terminou = programa.waitForFinished(30000);
        if (!terminou) {
            programa.kill();
            programa.waitForFinished();
        }
        QVERIFY(terminou);
        QCOMPARE(programa.exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.exitCode(), 0);
    }

    // An archive whose directory does not say what the server sent (cut short, or naming another
    // CRC), or made from a loose file the server changed after it was read, never takes today's
    // name: the run fails, and the failure is recorded for the page and the log.
    void arquivoDanificadoNaoGanhaONomeDoDia_data()
    {
        QTest::addColumn<QString>("dano");
        QTest::newRow("cortado ao meio") << QStringLiteral("cortado");
        QTest::newRow("outro CRC no diretório") << QStringLiteral("crc");
        QTest::newRow("arquivo solto mudou depois de lido") << QStringLiteral("solto");
    }

    void arquivoDanificadoNaoGanhaONomeDoDia()
    {
        QFETCH(QString, dano);
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        const QString solto = instalacao.pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"));
        TCompactacao::AntesDaConferencia() = [dano, solto](const QString& temporario) {
            QFile arquivo(dano == QStringLiteral("solto") ? solto : temporario);
            if (!arquivo.open(QIODevice::ReadWrite)) {
                return;
            }
            if (dano == QStringLiteral("cortado")) {
                arquivo.resize(arquivo.size() / 2);
                return;
            }
            // The loose file's first byte; the central directory's entry: its signature, then
            // the CRC 16 bytes on.
            const QByteArray tudo = arquivo.readAll();
            const qsizetype diretorio = tudo.lastIndexOf(QByteArray("PK\x01\x02", 4));
            const qsizetype posicao = dano == QStringLiteral("solto") ? 0 : diretorio < 0 ? -1 : diretorio + 16;
            if (posicao >= 0 && posicao < tudo.size() && arquivo.seek(posicao)) {
                arquivo.putChar(static_cast<char>(tudo.at(posicao) ^ 0x5A));
            }
        };
        TSinalDeInterrupcao nunca{false};
        const TBackupBancoDeDados::TResultado resultado = TBackupBancoDeDados::Executar(nunca);
        TCompactacao::AntesDaConferencia() = {};
        QCOMPARE(resultado, TBackupBancoDeDados::TResultado::Falhou);
        QCOMPARE(Arquivos(instalacao.Backups()), QStringList());
        const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
        QCOMPARE(estado.UltimaFalha, m_agora);
        QCOMPARE(estado.MotivoDaFalha, Texto(TTextosBackup::kArquivoNaoGravado));
        QVERIFY(!estado.UltimoSucesso.isValid());
        QVERIFY(instalacao.Log().contains(Texto(TTextosBackup::kArquivoNaoGravado)));
    }

    // The program ending stops a run at its next check: no archive, and nothing logged or kept as
    // a failure.
    void interrupcaoNaoEFalha()
    {
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        TSinalDeInterrupcao interromper{true};
        QCOMPARE(TBackupBancoDeDados::Executar(interromper), TBackupBancoDeDados::TResultado::Interrompido);
        QCOMPARE(Arquivos(instalacao.Backups()), QStringList());
        QCOMPARE(instalacao.Log(), QString());
        QVERIFY(!TEstadoDoBackup::Carregar().UltimaFalha.isValid());
    }

    // Every failure ends the run with the reason in the log (never the password), the state of
    // the page, no archive, and the timer armed for six hours.
    void falhas_data()
    {
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("motivo");
        QTest::addColumn<QString>("pagina");
        QTest::newRow("senha errada") << 0 << QStringLiteral("user name and password are not defined")
                                      << Texto(TTextosBackup::kLoginRecusado);
        QTest::newRow("banco inexistente") << 1 << QStringLiteral("NAOEXISTE.FDB") << Texto(TTextosBackup::kBancoNaoEncontrado);
        // Nothing listens there, as with a stopped server; the shared server keeps running.
        QTest::newRow("servidor parado") << 2 << QStringLiteral("Unable to complete network request")
                                         << Texto(TTextosBackup::kServidorInacessivel);
        QTest::newRow("configuração de SQL Server") << 3 << QString() << QString();
        QTest::newRow("sem arquivo de conexão: nada a fazer") << 4 << QString() << QString();
    }

    void falhas()
    {
        QFETCH(int, caso);
        QFETCH(QString, motivo);
        QFETCH(QString, pagina);
        TRelogioFixo relogio(m_agora);
        const QString senha = TServidorFirebird::Senha();
        const std::vector<QStringList> conexoes{
            Conexao(QStringLiteral("Errada%1").arg(senha), m_banco),
            Conexao(senha, m_servidor.filePath(QStringLiteral("NAOEXISTE.FDB"))),
            Conexao(senha, m_banco, QStringLiteral("127.0.0.2")),
            Conexao(QStringLiteral("SenhaDoSa1"), QStringLiteral("VANTORA"), QStringLiteral("127.0.0.1"), QStringLiteral("MSSQL")),
            {}};
        TInstalacao instalacao(conexoes[static_cast<std::size_t>(caso)]);
        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
        rotina.TimerBackupTimer();
        QVERIFY(concluida.wait(120000));

        QVERIFY(rotina.TimerBackup().isActive());
        QCOMPARE(rotina.TimerBackup().interval(), 21'600'000);
        QCOMPARE(Arquivos(instalacao.Backups()), QStringList());
        const QString log = instalacao.Log();
        const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
        if (caso == 4) {
            QCOMPARE(log, QString());
            QVERIFY(!estado.UltimaFalha.isValid());
            return;
        }
        QVERIFY2(log.contains(QStringLiteral("-> Backup do Banco de Dados: ")), qPrintable(log));
        QVERIFY2(log.contains(motivo), qPrintable(log));
        QVERIFY(!log.contains(senha));
        QVERIFY(!log.contains(QStringLiteral("SenhaDoSa1")));
        QCOMPARE(estado.UltimaFalha, m_agora);
        QVERIFY(!estado.MotivoDaFalha.isEmpty());
        QVERIFY(!estado.MotivoDaFalha.contains(senha));
        // The page speaks Portuguese; the client's own words and code stay in the log.
        if (!pagina.isEmpty()) {
            QCOMPARE(estado.MotivoDaFalha, pagina);
            QVERIFY2(log.contains(QStringLiteral("(código 3355")), qPrintable(log));
        }
    }
};

QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
