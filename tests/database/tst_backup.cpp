#include "support/Fixtures.h"
#include "support/ProxyComAtraso.h"
#include "comum/ServidorFirebird.h"

#include "app/Codt.h"
#include "database/BackupBancoDeDados.h"
#include "database/Compactacao.h"
#include "database/CopiaEmOutroLocal.h"
#include "database/RotinaDeBackup.h"
#include "database/ServicoDeBackupFirebird.h"
#include "database/TesteDeRestauracao.h"
#include "formatos/Codificacao1252.h"
#include "escrita/EscritaSegura.h"
#include "platform/Plataforma.h"
#include "support/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

#include <zip.h>

#include <algorithm>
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

    // A folder of its own file system, which a test can make read-only or full and then give
    // back; unmounted whatever happens. Mounting needs root: without it the test skips.
    struct TMontagem
    {
        QString pasta;
        bool montada = false;

        TMontagem(const QString& caminho, const QString& opcoes) : pasta(caminho)
        {
            QDir().mkpath(pasta);
            montada = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                                  opcoes, QStringLiteral("tmpfs"), pasta}) == 0;
        }
        bool Remontar(const QString& opcoes) const
        {
            return QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-o"), QStringLiteral("remount,") + opcoes, pasta}) == 0;
        }
        ~TMontagem()
        {
            if (montada) {
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), pasta});
            }
        }
    };

    static QByteArray Conteudo(const QString& caminho)
    {
        QFile arquivo(caminho);
        return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
    }

    // The one entry of an archive, read to its end with libzip's own checks; empty when it cannot be.
    static QByteArray EntradaDoArquivo(const QString& caminho)
    {
        int erro = 0;
        zip_t* zip = zip_open(QFile::encodeName(caminho).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
        if (zip == nullptr) {
            return {};
        }
        QByteArray dados;
        zip_stat_t entrada;
        zip_file_t* arquivo = nullptr;
        if (zip_get_num_entries(zip, 0) == 1 && zip_stat_index(zip, 0, 0, &entrada) == 0 &&
            (arquivo = zip_fopen_index(zip, 0, 0)) != nullptr) {
            dados.resize(static_cast<qsizetype>(entrada.size));
            char resto = 0;
            if (zip_fread(arquivo, dados.data(), entrada.size) != static_cast<zip_int64_t>(entrada.size) ||
                zip_fread(arquivo, &resto, 1) != 0) {
                dados.clear();
            }
            zip_fclose(arquivo);
        }
        zip_close(zip);
        return dados;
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
        // By a bare address on the default port, as a server on another machine is named; here
        // this machine's own address on the network, with a relay on it in front of the server.
        QTest::newRow("servidor por um endereço de rede, pasta fechada a ele") << QStringLiteral("<rede>");
    }

    void backupRestauraAsMesmasLinhas()
    {
        QFETCH(QString, servidor);
        std::unique_ptr<TProxyComAtraso> naRede;
        if (servidor == QStringLiteral("<rede>")) {
            const QList<QHostAddress> enderecos = QNetworkInterface::allAddresses();
            const auto endereco = std::find_if(enderecos.begin(), enderecos.end(), [](const QHostAddress& e) {
                return e.protocol() == QAbstractSocket::IPv4Protocol && !e.isLoopback() && !e.isLinkLocal();
            });
            if (endereco == enderecos.end()) {
                QSKIP("esta máquina não tem endereço de rede fora do loopback");
            }
            naRede = std::make_unique<TProxyComAtraso>(3050, 0, *endereco, 3050);
            if (naRede->Porta() == 0) {
                QSKIP("a porta 3050 do endereço de rede está ocupada");
            }
            servidor = endereco->toString();
        }
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco, servidor), servidor.isEmpty());
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"), "restos de um backup que falhou");
        Datar(instalacao.pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")), m_agora.addSecs(-3600));
        // An empty file at today's name is no backup: it gives way to the real one.
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/Backups/05_03_2024_BD_AUTO_BACKUP.zip"), QByteArray());
        // What a run killed a moment ago left half-written (its own temporary archive and
        // libzip's) goes too, however young.
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/Backups/.05_03_2024_BD_AUTO_BACKUP.zip.00ff00ff00ff00ff.tmp"), "PK");
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/Backups/.05_03_2024_BD_AUTO_BACKUP.zip.00ff00ff00ff00ff.tmp.Ab12Cd"), "PK");

        // The deflating runs below the user's programs; the caller, which may be the window's
        // thread, stays as it was.
        const Plataforma::PrioridadeDaThread antes = Plataforma::PrioridadeDaThreadAtual();
        std::optional<Plataforma::PrioridadeDaThread> durante;
        TCompactacao::AntesDaConferencia() = [&durante](const QString&) { durante = Plataforma::PrioridadeDaThreadAtual(); };
        TSinalDeInterrupcao nunca{false};
        const TBackupBancoDeDados::TResultado resultado = TBackupBancoDeDados::Executar(nunca);
        TCompactacao::AntesDaConferencia() = {};
        QCOMPARE(resultado, TBackupBancoDeDados::TResultado::Feito);
        QVERIFY(!naRede || naRede->Conexoes() > 0);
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

    // An archive whose directory does not say what the server sent (cut short, naming another
    // CRC, or a sound archive of other bytes of the same size, which libzip itself finds
    // consistent), or made from a loose file the server changed after it was read, never takes
    // today's name: the run fails, and the failure is recorded for the page and the log.
    void arquivoDanificadoNaoGanhaONomeDoDia_data()
    {
        QTest::addColumn<QString>("dano");
        QTest::newRow("cortado ao meio") << QStringLiteral("cortado");
        QTest::newRow("outro CRC no diretório") << QStringLiteral("crc");
        QTest::newRow("outro conteúdo do mesmo tamanho") << QStringLiteral("outro");
        QTest::newRow("arquivo solto mudou depois de lido") << QStringLiteral("solto");
    }

    void arquivoDanificadoNaoGanhaONomeDoDia()
    {
        QFETCH(QString, dano);
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        const QString solto = instalacao.pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"));
        TCompactacao::AntesDaConferencia() = [dano, solto](const QString& temporario) {
            if (dano == QStringLiteral("outro")) {
                QByteArray outro = EntradaDoArquivo(temporario);
                QVERIFY(!outro.isEmpty());
                outro[outro.size() / 2] = static_cast<char>(outro[outro.size() / 2] ^ 0x01);
                int erro = 0;
                zip_t* zip = zip_open(QFile::encodeName(temporario).constData(), ZIP_TRUNCATE, &erro);
                QVERIFY(zip != nullptr);
                zip_source_t* origem = zip_source_buffer(zip, outro.constData(), static_cast<zip_uint64_t>(outro.size()), 0);
                QCOMPARE(zip_file_add(zip, "BANCODEDADOS.FIREDAC", origem, 0), zip_int64_t{0});
                QCOMPARE(zip_close(zip), 0);
                QCOMPARE(EntradaDoArquivo(temporario), outro);
                return;
            }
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

    // A server elsewhere sends the backup over the connection while this side deflates it, at the
    // lowest priority and on a busy machine slower than the server sends: whatever arrived before
    // the server said it was done still reaches the reader, so what was read restores to every
    // row. The reader here takes its time over each piece, as such a machine does.
    void fluxoRemotoChegaInteiroAoLeitorLento()
    {
        TParametrosDoBackup parametros;
        parametros.Servidor = QStringLiteral("127.0.0.1/3050");
        parametros.Usuario = QStringLiteral("SYSDBA");
        parametros.Senha = TServidorFirebird::Senha();
        parametros.BancoDeDados = m_banco;
        TSinalDeInterrupcao nunca{false};
        QByteArray recebido;
        {
            TServicoDeBackupFirebird servico(parametros, nunca);
            QByteArray pedaco(64 * 1024, Qt::Uninitialized);
            for (qint64 n = 0; (n = servico.Ler(pedaco.data(), pedaco.size())) > 0;) {
                recebido.append(pedaco.constData(), n);
                QThread::msleep(20);
            }
        }

        QTemporaryDir restauracao;
        TServidorFirebird::AbrirParaOServidor(restauracao.path());
        QFile backup(restauracao.filePath(QStringLiteral("recebido.fbk")));
        QVERIFY(backup.open(QIODevice::WriteOnly));
        QCOMPARE(backup.write(recebido), recebido.size());
        backup.close();
        const QString restaurado = restauracao.filePath(QStringLiteral("RESTAURADO.FDB"));
        const QString falha = TServidorFirebird::Restaurar(backup.fileName(), restaurado);
        QVERIFY2(falha.isEmpty(), qPrintable(QStringLiteral("%1 bytes recebidos: %2").arg(recebido.size()).arg(falha)));
        const QString original = TServidorFirebird::Consultar(m_banco, QString::fromLatin1(Consulta()));
        QVERIFY(original.contains(QStringLiteral("Cliente 1999")));
        QCOMPARE(TServidorFirebird::Consultar(restaurado, QString::fromLatin1(Consulta())), original);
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

    // A server that goes silent with the connection left open, while it is being reached or in the
    // middle of the backup, fails the run once the time without an answer has passed: the failure
    // recorded for the page and the log, and nothing left in the backup folder.
    void servidorMudoFalhaNoTempoLimite_data()
    {
        // The run reaches the server three times: the rows counted (which a backup does without,
        // when they cannot be had), the backup service, the rows counted again.
        QTest::addColumn<int>("conexoesAntes");
        QTest::addColumn<qint64>("bytesAteOSilencio");
        QTest::newRow("ao conectar ao serviço") << 1 << qint64{0};
        QTest::newRow("no meio do backup") << 1 << qint64{48 * 1024};
    }

    void servidorMudoFalhaNoTempoLimite()
    {
        QFETCH(int, conexoesAntes);
        QFETCH(qint64, bytesAteOSilencio);
        TRelogioFixo relogio(m_agora);
        TProxyComAtraso mudo(3050, 0);
        mudo.EmudecerProximaConexaoApos(bytesAteOSilencio, conexoesAntes);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco, QStringLiteral("127.0.0.1/%1").arg(mudo.Porta())), false);
        const std::chrono::milliseconds antes = TServicoDeBackupFirebird::TempoSemResposta();
        TServicoDeBackupFirebird::TempoSemResposta() = std::chrono::seconds(2);
        TSinalDeInterrupcao nunca{false};
        const TBackupBancoDeDados::TResultado resultado = TBackupBancoDeDados::Executar(nunca);
        TServicoDeBackupFirebird::TempoSemResposta() = antes;

        QCOMPARE(mudo.Emudecidas(), 1);
        QCOMPARE(resultado, TBackupBancoDeDados::TResultado::Falhou);
        const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
        QCOMPARE(estado.UltimaFalha, m_agora);
        QCOMPARE(estado.MotivoDaFalha, Texto(TTextosBackup::kServidorInacessivel));
        QVERIFY2(instalacao.Log().contains(QStringLiteral("sem resposta em 2 s")), qPrintable(instalacao.Log()));
        QCOMPARE(Arquivos(instalacao.Backups()), QStringList());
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
        QTest::newRow("servidor parado") << 2 << QStringLiteral("127.0.0.2/3050")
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

    // The day's archive goes to the second place byte for byte; when that place is missing,
    // read-only or full, the local backup still counts, the reason is kept and logged, nothing
    // stays under the archive's name there, and the next tick copies it once the place is back.
    void segundaCopia_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::newRow("disponível") << QStringLiteral("disponivel");
        QTest::newRow("ausente") << QStringLiteral("ausente");
        QTest::newRow("somente leitura") << QStringLiteral("leitura");
        QTest::newRow("cheia") << QStringLiteral("cheia");
        // What the place kept differs from what was written to it.
        QTest::newRow("cópia não confere") << QStringLiteral("difere");
    }

    void segundaCopia()
    {
        QFETCH(QString, caso);
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        QTemporaryDir outroDisco;
        const QString pasta = outroDisco.filePath(QStringLiteral("copias"));
        std::unique_ptr<TMontagem> montagem;
        if (caso == QStringLiteral("leitura") || caso == QStringLiteral("cheia")) {
            montagem = std::make_unique<TMontagem>(pasta, caso == QStringLiteral("leitura") ? QStringLiteral("ro,size=8m")
                                                                                           : QStringLiteral("size=8k"));
            if (!montagem->montada) {
                QSKIP("sem permissão para montar um sistema de arquivos");
            }
        } else if (caso == QStringLiteral("disponivel") || caso == QStringLiteral("difere")) {
            QDir().mkpath(pasta);
        }
        if (caso == QStringLiteral("difere")) {
            TCopiaEmOutroLocal::AntesDaConferencia() = [](const QString& temporario) {
                QFile arquivo(temporario);
                if (arquivo.open(QIODevice::ReadWrite) && arquivo.seek(arquivo.size() / 2)) {
                    arquivo.write("x");
                }
            };
        }
        TCopiaEmOutroLocal::GravarPasta(QDir::toNativeSeparators(pasta));
        const QString local = instalacao.Backups() + QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip");
        const QString copia = pasta + QStringLiteral("/05_03_2024_BD_AUTO_BACKUP.zip");

        TSinalDeInterrupcao nunca{false};
        TResultadoDaCopia resultado;
        QCOMPARE(TBackupBancoDeDados::Executar(nunca, nullptr, &resultado), TBackupBancoDeDados::TResultado::Feito);
        TCopiaEmOutroLocal::AntesDaConferencia() = {};
        QVERIFY(TCompactacao::ArquivoIntegro(local, QStringLiteral("BANCODEDADOS.FIREDAC")));
        QCOMPARE(TEstadoDoBackup::Carregar().UltimoSucesso, m_agora);
        if (caso == QStringLiteral("disponivel")) {
            QCOMPARE(resultado.Situacao, TResultadoDaCopia::TSituacao::Copiada);
            QCOMPARE(resultado.Destino, copia);
            QCOMPARE(Conteudo(copia), Conteudo(local));
            QCOMPARE(Arquivos(pasta), QStringList{QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip")});
            QCOMPARE(TEstadoDoBackup::Carregar().UltimaCopia, m_agora);
            // A sound copy already there is left as it is.
            QCOMPARE(TBackupBancoDeDados::Executar(nunca, nullptr, &resultado), TBackupBancoDeDados::TResultado::JaFeitoHoje);
            QCOMPARE(resultado.Situacao, TResultadoDaCopia::TSituacao::JaEstava);
            return;
        }
        QCOMPARE(resultado.Situacao, TResultadoDaCopia::TSituacao::Falhou);
        QVERIFY(!resultado.Motivo.isEmpty());
        if (caso == QStringLiteral("cheia")) {
            QCOMPARE(resultado.Motivo, Texto(TTextosBackup::kCopiaSemEspaco));
        } else if (caso == QStringLiteral("difere")) {
            QCOMPARE(resultado.Motivo, Texto(TTextosBackup::kCopiaNaoConfere));
        }
        QVERIFY(!QFileInfo::exists(copia));
        if (QFileInfo(pasta).isDir()) {
            QCOMPARE(Arquivos(pasta), QStringList());
        }
        TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
        QVERIFY(estado.CopiaFalhouPorUltimo());
        QCOMPARE(estado.MotivoDaFalhaDaCopia, resultado.Motivo);
        QCOMPARE(estado.CopiaDesde(), m_agora);
        QVERIFY(!estado.CopiaAtrasada(m_agora.addDays(2)));
        QVERIFY(estado.CopiaAtrasada(m_agora.addDays(2).addSecs(1)));
        QVERIFY(instalacao.Log().contains(Texto(TTextosBackup::kPrefixoDoLogDaCopia) + resultado.Motivo));

        // The place is back: the next tick copies the day's archive.
        if (caso == QStringLiteral("ausente")) {
            QDir().mkpath(pasta);
        } else if (montagem) {
            QVERIFY(montagem->Remontar(QStringLiteral("rw,size=8m")));
        }
        relogio.Definir(m_agora.addSecs(6 * 3600));
        QCOMPARE(TBackupBancoDeDados::Executar(nunca, nullptr, &resultado), TBackupBancoDeDados::TResultado::JaFeitoHoje);
        QCOMPARE(resultado.Situacao, TResultadoDaCopia::TSituacao::Copiada);
        QCOMPARE(Conteudo(copia), Conteudo(local));
        estado = TEstadoDoBackup::Carregar();
        QVERIFY(!estado.CopiaFalhouPorUltimo());
        QCOMPARE(estado.UltimaCopia, m_agora.addSecs(6 * 3600));
    }

    // A damaged archive at the day's name in the second place gives way to a verified copy, and
    // the age rule there takes only our own archives of that folder: what is not ours stays.
    void segundaPastaSubstituiDanificadoEGuardaOQueNaoENosso()
    {
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        QTemporaryDir pasta;
        TCopiaEmOutroLocal::GravarPasta(pasta.path());
        TBackupBancoDeDados::GravarQuantidadeCopias(QStringLiteral("2"));
        const auto escrever = [&](const QString& nome, const QByteArray& conteudo, int diasAtras) {
            QDir().mkpath(QFileInfo(pasta.filePath(nome)).absolutePath());
            QFile arquivo(pasta.filePath(nome));
            QVERIFY(arquivo.open(QIODevice::WriteOnly));
            arquivo.write(conteudo);
            arquivo.close();
            Datar(pasta.filePath(nome), m_agora.addDays(-diasAtras));
        };
        escrever(QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip"), "PK danificado", 0);
        escrever(QStringLiteral("04_03_2024_BD_AUTO_BACKUP.zip"), "recente", 1);
        escrever(QStringLiteral("01_03_2024_BD_AUTO_BACKUP.zip"), "antigo", 4);
        escrever(QStringLiteral("relatorio_BD_AUTO_BACKUP.zip"), "de outra pessoa", 30);
        escrever(QStringLiteral("31_02_2024_BD_AUTO_BACKUP.zip"), "não é uma data", 30);
        escrever(QStringLiteral("notas.txt"), "de outra pessoa", 30);
        escrever(QStringLiteral("outra maquina/01_01_2024_BD_AUTO_BACKUP.zip"), "de outra máquina", 60);

        TSinalDeInterrupcao nunca{false};
        TResultadoDaCopia resultado;
        QCOMPARE(TBackupBancoDeDados::Executar(nunca, nullptr, &resultado), TBackupBancoDeDados::TResultado::Feito);
        QCOMPARE(resultado.Situacao, TResultadoDaCopia::TSituacao::Copiada);
        QCOMPARE(Conteudo(pasta.filePath(QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip"))),
                 Conteudo(instalacao.Backups() + QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip")));
        QCOMPARE(Arquivos(pasta.path()),
                 (QStringList{QStringLiteral("04_03_2024_BD_AUTO_BACKUP.zip"), QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip"),
                              QStringLiteral("31_02_2024_BD_AUTO_BACKUP.zip"), QStringLiteral("notas.txt"),
                              QStringLiteral("outra maquina/01_01_2024_BD_AUTO_BACKUP.zip"),
                              QStringLiteral("relatorio_BD_AUTO_BACKUP.zip")}));
    }

    // The newest archive restored by the server into a temporary database, opened and held to
    // the rows counted at the backup: a sound one passes; one the zip check refuses, one whose
    // content the server cannot restore, and one whose rows differ from the count all fail and
    // say why. Whatever the outcome, nothing of the test stays behind.
    void testeDeRestauracao_data()
    {
        QTest::addColumn<QString>("dano");
        QTest::addColumn<bool>("aprovado");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("arquivo íntegro") << QString() << true << QStringLiteral("Os dados voltaram: 1 tabelas, 2000 linhas.");
        QTest::newRow("zip danificado") << QStringLiteral("zip") << false << QStringLiteral("O arquivo do backup está danificado");
        QTest::newRow("backup ilegível para o servidor") << QStringLiteral("conteudo") << false
                                                          << QStringLiteral("O servidor não conseguiu restaurar o backup");
        QTest::newRow("linhas diferentes da contagem") << QStringLiteral("contagem") << false
                                                        << QStringLiteral("A tabela CLIENTES voltou com 2000 linhas; o backup tinha 1999.");
    }

    void testeDeRestauracao()
    {
        QFETCH(QString, dano);
        QFETCH(bool, aprovado);
        QFETCH(QString, motivo);
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        TSinalDeInterrupcao nunca{false};
        QCOMPARE(TBackupBancoDeDados::Executar(nunca), TBackupBancoDeDados::TResultado::Feito);
        const QString zip = instalacao.Backups() + QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip");
        QCOMPARE(TTesteDeRestauracao::ArquivoMaisRecente(), zip);
        if (dano == QStringLiteral("zip")) {
            QFile arquivo(zip);
            QVERIFY(arquivo.open(QIODevice::ReadWrite));
            QVERIFY(arquivo.seek(arquivo.size() / 2));
            arquivo.write("estragado");
        } else if (dano == QStringLiteral("conteudo")) {
            // A sound zip whose one entry is not a backup the server made.
            const QString lixo = instalacao.pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"));
            instalacao.pasta.Escrever(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"), QByteArray(4096, 'x'));
            QFile::remove(zip);
            TCompactacao::CompactarArquivo(lixo, zip, true);
            QFile contagem(TTesteDeRestauracao::ArquivoDeContagem());
            QVERIFY(contagem.remove());
        } else if (dano == QStringLiteral("contagem")) {
            QFile contagem(TTesteDeRestauracao::ArquivoDeContagem());
            QVERIFY(contagem.open(QIODevice::ReadOnly));
            QByteArray texto = contagem.readAll();
            contagem.close();
            QVERIFY2(texto.contains("Linhas1=2000"), texto.constData());
            texto.replace("Linhas1=2000", "Linhas1=1999");
            TEscritaSegura::Gravar(contagem.fileName(), texto);
        }

        QString resumo;
        const TTesteDeRestauracao::TResultado resultado = TTesteDeRestauracao::Executar(nunca, &resumo);
        QCOMPARE(resultado, aprovado ? TTesteDeRestauracao::TResultado::Aprovado : TTesteDeRestauracao::TResultado::Reprovado);
        QVERIFY2(resumo.startsWith(motivo), qPrintable(resumo));
        const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
        QCOMPARE(estado.UltimoTeste, m_agora);
        QCOMPARE(estado.TesteAprovado, aprovado);
        QCOMPARE(estado.ResultadoDoTeste, resumo);
        QCOMPARE(instalacao.Log().contains(Texto(TTextosBackup::kPrefixoDoLogDoTeste) + resumo), !aprovado);
        QCOMPARE(Arquivos(instalacao.pasta.Arquivo(QStringLiteral("Tabelas"))),
                 QStringList{QStringLiteral("Backups/05_03_2024_BD_AUTO_BACKUP.zip")});
    }

    // Without room on the disk for the backup file and a database the size of the live one, the
    // test does not start: it says so, records it, and writes nothing there.
    void testeSemEspacoNaoComeca()
    {
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        TSinalDeInterrupcao nunca{false};
        QCOMPARE(TBackupBancoDeDados::Executar(nunca), TBackupBancoDeDados::TResultado::Feito);
        const QString nome = QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip");
        const QByteArray arquivo = Conteudo(instalacao.Backups() + nome);
        const QString tabelas = instalacao.pasta.Arquivo(QStringLiteral("Tabelas"));
        // Room for the archive and the backup file, not for the restored database, over the folder
        // the test works in: a test that started anyway would fail only once the server ran out.
        const qint64 entrada = TCompactacao::TamanhoDaEntrada(instalacao.Backups() + nome);
        QVERIFY(entrada > 0);
        TMontagem montagem(tabelas, QStringLiteral("size=%1,mode=0777").arg(arquivo.size() + entrada + 64 * 1024));
        if (!montagem.montada) {
            QSKIP("sem permissão para montar um sistema de arquivos");
        }
        QDir().mkpath(instalacao.Backups());
        instalacao.pasta.Escrever(QStringLiteral("Tabelas/Backups/") + nome, arquivo);

        QString resumo;
        QCOMPARE(TTesteDeRestauracao::Executar(nunca, &resumo), TTesteDeRestauracao::TResultado::Reprovado);
        QVERIFY2(resumo.startsWith(QStringLiteral("Não há espaço livre no disco para o teste de restauração: são necessários ")),
                 qPrintable(resumo));
        QVERIFY(!TEstadoDoBackup::Carregar().TesteAprovado);
        QCOMPARE(TEstadoDoBackup::Carregar().ResultadoDoTeste, resumo);
        QCOMPARE(Arquivos(tabelas), QStringList{QStringLiteral("Backups/") + nome});
    }

    // The schedule: the first tick's backup is followed by the test (none was ever made), on a
    // task of its own; the next tick within the week makes none; the button makes one at once.
    void testeSemanalEPedido()
    {
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
        QSignalSpy testes(&rotina, &TRotinaDeBackup::TesteConcluido);
        rotina.TimerBackupTimer();
        QVERIFY(concluida.wait(120000));
        QCOMPARE(testes.count(), 1);
        QCOMPARE(testes.at(0).at(0).toBool(), true);
        QCOMPARE(testes.at(0).at(2).toBool(), false);
        QCOMPARE(TEstadoDoBackup::Carregar().UltimoTeste, m_agora);
        QCOMPARE(rotina.TimerBackup().interval(), 21'600'000);

        relogio.Definir(m_agora.addDays(6));
        rotina.TimerBackupTimer();
        QVERIFY(concluida.wait(120000));
        QCOMPARE(testes.count(), 1);

        QVERIFY(rotina.TestarRestauracao());
        QVERIFY(concluida.wait(120000));
        QCOMPARE(testes.count(), 2);
        QCOMPARE(testes.at(1).at(0).toBool(), true);
        QCOMPARE(testes.at(1).at(2).toBool(), true);
        QCOMPARE(TEstadoDoBackup::Carregar().UltimoTeste, m_agora.addDays(6));
        QVERIFY(rotina.TimerBackup().isActive());
    }

    // The program ending during the test: it stops, records nothing, and leaves neither the
    // backup file nor the restored database behind.
    // The server follows links: a link (or a second name) at the test's database name, left by
    // anyone who may write the folder, must never get the database it points at dropped.
    void linkNoBancoDoTesteNaoApagaOutroBanco()
    {
        const QString outro = m_servidor.filePath(QStringLiteral("PRODUCAO.FDB"));
        const QString criado = TServidorFirebird::CriarBanco(outro, QStringLiteral("CREATE TABLE X (ID INTEGER);\n"));
        QVERIFY2(criado.isEmpty(), qPrintable(criado));
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        TSinalDeInterrupcao nunca{false};
        QCOMPARE(TBackupBancoDeDados::Executar(nunca), TBackupBancoDeDados::TResultado::Feito);
        QVERIFY(QFile::link(outro, TTesteDeRestauracao::BancoTemporario()));
        QString resumo;
        QCOMPARE(TTesteDeRestauracao::Executar(nunca, &resumo), TTesteDeRestauracao::TResultado::Aprovado);
        QVERIFY(QFileInfo::exists(outro));
        QVERIFY(!QFileInfo(TTesteDeRestauracao::BancoTemporario()).isSymLink());
        QFile::remove(outro);
    }

    void interrupcaoDoTesteNaoDeixaNada()
    {
        TRelogioFixo relogio(m_agora);
        TInstalacao instalacao(Conexao(TServidorFirebird::Senha(), m_banco));
        TSinalDeInterrupcao nunca{false};
        QCOMPARE(TBackupBancoDeDados::Executar(nunca), TBackupBancoDeDados::TResultado::Feito);
        TSinalDeInterrupcao interromper{false};
        QFuture<TTesteDeRestauracao::TResultado> teste =
            QtConcurrent::run([&interromper] { return TTesteDeRestauracao::Executar(interromper); });
        while (!teste.isFinished() && !QFileInfo::exists(TTesteDeRestauracao::BackupTemporario())) {
            QThread::usleep(200);
        }
        interromper = true;
        QCOMPARE(teste.result(), TTesteDeRestauracao::TResultado::Interrompido);
        QVERIFY(!TEstadoDoBackup::Carregar().UltimoTeste.isValid());
        QCOMPARE(instalacao.Log(), QString());
        QCOMPARE(Arquivos(instalacao.pasta.Arquivo(QStringLiteral("Tabelas"))),
                 QStringList{QStringLiteral("Backups/05_03_2024_BD_AUTO_BACKUP.zip")});
    }
};

QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
