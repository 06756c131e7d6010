/*
 * Exercises the reading of the enciphered connection settings and the choice of the database
 * administrator's password. The settings tests encipher plain lines with Arquivo, write them into
 * a fresh application folder and let CarregaArquivoConfiguracao decipher them into a
 * TConfiguradorDB, whose fields are then compared. The coding library has to be copied into that
 * folder first, as both enciphering and deciphering rely on it. The password test works through
 * environment variables and an optional settings file, and clears the variables after each row.
 */
#include "support/Fixtures.h"

#include "app/Codt.h"
#include "database/ConfiguradorDB.h"
#include "support/Log.h"
#include "database/SenhaDoBancoDeDadosFirebird.h"
#include "formatos/Codificacao1252.h"
#include "escrita/Excecoes.h"

#include <QFile>
#include <QTest>

using TCampos = QStringList; // BancoDeDados, DriverID, Usuario, Senha, Porta, Servidor

// The connection settings file the maker's systems write, and the administrator password.
class TstConexao : public QObject
{
    Q_OBJECT

private:
    // As a member it lasts as long as the test object, so the key stays in place across all the
    // tests and the folder is deleted at the end.
    QTemporaryDir m_configuracao; // where the coding library keeps its key

    // Has to run before Arquivo, which enciphers through the copied library.
    static void ComBiblioteca(const TPastaDeAplicacaoDeTeste& pasta)
    {
        QVERIFY(CopiarCodt(pasta));
    }

    // Each line enciphered on its own, as the maker's systems store them; a line starting with
    // "!" goes into the file as it stands.
    static QByteArray Arquivo(const QStringList& linhas)
    {
        QStringList cifradas;
        for (const QString& linha : linhas) {
            // A lone "!" gives an empty line. If enciphering fails, the marker goes into the file
            // instead, so the fault shows up as a wrong field in the comparison.
            cifradas.append(linha.startsWith(QLatin1Char('!')) ? linha.mid(1) : TCodt::CodificaTexto(linha).value_or(QStringLiteral("<falhou>")));
        }
        // The enciphered text is written in Windows-1252, one byte for each character, and the
        // last line also ends in CRLF.
        return TCodificacao1252::Codificar(cifradas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

    // The order must match the one noted at TCampos, because the expected rows are compared by
    // position.
    static TCampos Campos(const TConfiguradorDB& c)
    {
        return {c.BancoDeDados, c.DriverID, c.Usuario, c.Senha, c.Porta, c.Servidor};
    }

    // Starting with the Firebird driver already set separates two outcomes: a file that is read
    // without a DriverID empties the field, while a file that yields nothing leaves it at "FB".
    static TConfiguradorDB Novo()
    {
        TConfiguradorDB configuracao;
        configuracao.DriverID = QString::fromUtf16(TTextosConexao::kDriverFirebird);
        return configuracao;
    }

private slots:
    // Runs before the other tests, so the library finds its key folder here from its first use and
    // the user's own configuration is left alone.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configuracao.path())); }

    void carregaArquivo_data()
    {
        QTest::addColumn<QStringList>("linhas");
        QTest::addColumn<TCampos>("esperado");
        QTest::newRow("arquivo do sistema")
            << QStringList{QStringLiteral("DriverID=FB"), QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=plovertux"),
                           QStringLiteral("CharacterSet=WIN1252"), QStringLiteral("Database=C:\\Vantora\\Tabelas\\VANTORA.FDB"),
                           QStringLiteral("Server="), QStringLiteral("Port=3050")}
            << TCampos{QStringLiteral("C:\\Vantora\\Tabelas\\VANTORA.FDB"), QStringLiteral("FB"), QStringLiteral("SYSDBA"),
                       QStringLiteral("plovertux"), QStringLiteral("3050"), QString()};
        // Names match in any mix of upper and lower case, and the lines may come in any order.
        QTest::newRow("nomes sem distinção de caixa")
            << QStringList{QStringLiteral("PASSWORD=x"), QStringLiteral("database=VANTORA"), QStringLiteral("driverid=MSSQL"),
                           QStringLiteral("SERVER=srv"), QStringLiteral("user_name=sa"), QStringLiteral("pOrT=1433")}
            << TCampos{QStringLiteral("VANTORA"), QStringLiteral("MSSQL"), QStringLiteral("sa"), QStringLiteral("x"),
                       QStringLiteral("1433"), QStringLiteral("srv")};
        QTest::newRow("sem DriverID fica vazio")
            << QStringList{QStringLiteral("User_Name=SYSDBA")}
            << TCampos{QString(), QString(), QStringLiteral("SYSDBA"), QString(), QString(), QString()};
        // Only the first "=" separates name from value, so "Password=a=b c" gives "a=b c", and a
        // later line with the same name does not replace the first.
        QTest::newRow("valor até o fim da linha, primeira ocorrência")
            << QStringList{QStringLiteral("Password=a=b c"), QStringLiteral("Password=segunda")}
            << TCampos{QString(), QString(), QString(), QStringLiteral("a=b c"), QString(), QString()};
        // A tab is outside the cipher's alphabet: that line deciphers to nothing and is left out.
        QTest::newRow("linha que não decifra é ignorada")
            << QStringList{QStringLiteral("!Password=\tclaro"), QStringLiteral("Server=srv")}
            << TCampos{QString(), QString(), QString(), QString(), QString(), QStringLiteral("srv")};
        // One line that does not decipher and one empty line: with nothing usable in the file, the
        // starting "FB" must survive, unlike in the row without DriverID.
        QTest::newRow("nenhuma linha decifra: campos como estavam")
            << QStringList{QStringLiteral("!\tx"), QStringLiteral("!")}
            << TCampos{QString(), QStringLiteral("FB"), QString(), QString(), QString(), QString()};
    }

    void carregaArquivo()
    {
        QFETCH(QStringList, linhas);
        QFETCH(TCampos, esperado);
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        pasta.Escrever(QStringLiteral("ConfigConexaoDB.ini"), Arquivo(linhas));
        TConfiguradorDB configuracao = Novo();
        // The default path has to lead to the file just written into the test's folder.
        configuracao.CarregaArquivoConfiguracao(TConfiguradorDB::CaminhoPadrao());
        QCOMPARE(Campos(configuracao), esperado);
    }

    // A line reaches the library as a short string: its first 255 bytes.
    void linhaLongaCortadaEm255Bytes()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        // "Database=" takes 9 characters and the value 300, so the line has 309 and is cut to 255
        // before it is enciphered.
        const QString linha = QStringLiteral("Database=") + QString(300, QChar(0xE7)); // "ç", one byte in 1252
        const QString cifrada = TCodt::CodificaTexto(linha.left(255)).value_or(QString());
        QCOMPARE(cifrada.size(), 255);
        // The 45 extra characters bring the line in the file to 300 bytes. Everything after byte
        // 255 must have no effect on the result, which leaves 255 - 9 = 246 characters of value.
        pasta.Escrever(QStringLiteral("ConfigConexaoDB.ini"), TCodificacao1252::Codificar(cifrada + QStringLiteral("XYZ") + QString(42, QLatin1Char('q'))));
        TConfiguradorDB configuracao = Novo();
        configuracao.CarregaArquivoConfiguracao(TConfiguradorDB::CaminhoPadrao());
        QCOMPARE(configuracao.BancoDeDados, QString(255 - 9, QChar(0xE7)));
    }

    // A missing file is no error: the call returns normally, and both the driver and the user name
    // set beforehand are kept.
    void semArquivoNadaMuda()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        TConfiguradorDB configuracao = Novo();
        configuracao.Usuario = QStringLiteral("antes");
        configuracao.CarregaArquivoConfiguracao(pasta.Arquivo(QStringLiteral("ConfigConexaoDB.ini")));
        QCOMPARE(Campos(configuracao), (TCampos{QString(), QStringLiteral("FB"), QStringLiteral("antes"), QString(), QString(), QString()}));
    }

    // Larger than any connection the maker's systems write: ignored as absent, with one log
    // line; a file just within the limit is read.
    void arquivoGrandeIgnorado_data()
    {
        QTest::addColumn<qint64>("sobra");
        QTest::addColumn<bool>("lido");
        // sobra is the number of bytes beyond 1 MiB, so the two rows stand on either side of the
        // limit, at 1048576 and 1048577 bytes.
        QTest::newRow("1 MiB: lido") << qint64{0} << true;
        QTest::newRow("1 MiB e um byte: ignorado") << qint64{1} << false;
    }

    void arquivoGrandeIgnorado()
    {
        QFETCH(qint64, sobra);
        QFETCH(bool, lido);
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        QByteArray conteudo = Arquivo({QStringLiteral("User_Name=SYSDBA")}) + "\r\n";
        // Pads with line breaks to the exact size. The empty lines add no fields, so only the size
        // decides whether User_Name is read.
        conteudo += QByteArray(1024 * 1024 + sobra - conteudo.size(), '\n');
        pasta.Escrever(QStringLiteral("ConfigConexaoDB.ini"), conteudo);
        TConfiguradorDB configuracao = Novo();
        configuracao.Usuario = QStringLiteral("antes");
        // The return value tells whether the file was read, and the user name confirms it: an
        // ignored file leaves "antes" in place.
        QCOMPARE(configuracao.CarregaArquivoConfiguracao(TConfiguradorDB::CaminhoPadrao()), lido);
        QCOMPARE(configuracao.Usuario, lido ? QStringLiteral("SYSDBA") : QStringLiteral("antes"));
        QFile log(TLog::Arquivo(QDate::currentDate()));
        // A log that cannot be opened counts as empty, which suits the row that is read, where no
        // message is expected; the other row needs exactly one.
        const QString registrado = log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
        QCOMPARE(registrado.count(QStringLiteral("tem mais de 1 MiB")), lido ? 0 : 1);
    }

    // The program's end is heard between lines: a long file never holds it up.
    void interrompidoEntreLinhas()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        pasta.Escrever(QStringLiteral("ConfigConexaoDB.ini"), Arquivo({QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Port=3050")}));
        TConfiguradorDB configuracao = Novo();
        // The signal is already raised before the call, so the reading must stop before it applies
        // even the first line, and Usuario stays empty.
        TSinalDeInterrupcao interromper{true};
        QVERIFY_THROWS_EXCEPTION(EInterrompido, configuracao.CarregaArquivoConfiguracao(TConfiguradorDB::CaminhoPadrao(), &interromper));
        QCOMPARE(configuracao.Usuario, QString());
    }

    void semBibliotecaOErroChegaAoChamador()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        pasta.Escrever(QStringLiteral("ConfigConexaoDB.ini"), Arquivo({QStringLiteral("User_Name=SYSDBA")}));
        // The library is removed only now, because Arquivo needed it to encipher the line. Its
        // absence must reach the caller as EErro and not pass for a missing file, which is
        // silently accepted.
        QVERIFY(QFile::remove(pasta.Arquivo(QStringLiteral("libcodt.so"))));
        TConfiguradorDB configuracao = Novo();
        QVERIFY_THROWS_EXCEPTION(EErro, configuracao.CarregaArquivoConfiguracao(TConfiguradorDB::CaminhoPadrao()));
        QCOMPARE(configuracao.Usuario, QString());
    }

    // A null QByteArray stands for a variable that is not set. The modular and ODBC variants count
    // only when AMBIENTE_SISTEMA names the environment, the values are accepted in lower case too,
    // and modular wins when both are on. A password in the settings file replaces the built-in one
    // of the same variant: in the last row both entries exist and SenhaModular is taken.
    void senhaDoAdministrador_data()
    {
        QTest::addColumn<QByteArray>("sistema");
        QTest::addColumn<QByteArray>("modular");
        QTest::addColumn<QByteArray>("odbc");
        QTest::addColumn<QByteArray>("configuracao");
        QTest::addColumn<QString>("esperada");
        QTest::newRow("fora do ambiente") << QByteArray() << QByteArray("S") << QByteArray("S") << QByteArray() << QStringLiteral("plovertux");
        QTest::newRow("modular vence o ODBC") << QByteArray("zt") << QByteArray("s") << QByteArray("S") << QByteArray() << QStringLiteral("4725KwrhZt3u");
        QTest::newRow("ODBC") << QByteArray("ZT") << QByteArray("N") << QByteArray("S") << QByteArray() << QStringLiteral("Qa7xLe2RvKoTbiYcWn5s");
        QTest::newRow("ambiente sem variante") << QByteArray("ZT") << QByteArray() << QByteArray() << QByteArray() << QStringLiteral("plovertux");
        QTest::newRow("padrão configurado")
            << QByteArray() << QByteArray() << QByteArray() << QByteArray("[BancoDeDados]\r\nSenhaPadrao=outra\r\n") << QStringLiteral("outra");
        QTest::newRow("modular configurada")
            << QByteArray("ZT") << QByteArray("S") << QByteArray() << QByteArray("[BancoDeDados]\r\nSenhaModular=mod\r\nSenhaPadrao=p\r\n")
            << QStringLiteral("mod");
    }

    void senhaDoAdministrador()
    {
        QFETCH(QByteArray, sistema);
        QFETCH(QByteArray, modular);
        QFETCH(QByteArray, odbc);
        QFETCH(QByteArray, configuracao);
        QFETCH(QString, esperada);
        TPastaDeAplicacaoDeTeste pasta;
        // A row without settings writes no file at all, so the built-in passwords are what Obter
        // falls back on.
        if (!configuracao.isEmpty()) {
            pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), configuracao);
        }
        // Null and empty differ here: null removes the variable, so a value inherited from the
        // shell that started the tests cannot leak in.
        const auto definir = [](const char* nome, const QByteArray& valor) {
            if (valor.isNull()) {
                qunsetenv(nome);
            } else {
                qputenv(nome, valor);
            }
        };
        definir("AMBIENTE_SISTEMA", sistema);
        definir("AMBIENTE_MODULAR", modular);
        definir("AMBIENTE_ODBC", odbc);
        const QString senha = TSenhaDoBancoDeDadosFirebird::Obter();
        // Cleared before the comparison, because a failing QCOMPARE returns at once and would
        // leave the variables set for whatever runs next.
        qunsetenv("AMBIENTE_SISTEMA");
        qunsetenv("AMBIENTE_MODULAR");
        qunsetenv("AMBIENTE_ODBC");
        QCOMPARE(senha, esperada);
    }
};

QTEST_GUILESS_MAIN(TstConexao)
#include "tst_conexao.moc"
