#include "support/Fixtures.h"

#include "app/ArquivoIniLogin.h"
#include "app/Codt.h"
#include "app/CriptografiaInternaOB.h"
#include "formatos/ArquivoIni.h"
#include "formatos/Codificacao1252.h"
#include "escrita/Excecoes.h"
#include "support/Log.h"
#include "support/Relogio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <QDir>
#include <QScopeGuard>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The saved login, the maker's text-coding library (our stand-in) and the older file's cipher.
class TstLogin : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_configuracao; // where the coding library keeps its key

    // Call it before coding or saving a password. Tests that leave it out are checking what
    // happens without the library.
    static void ComBiblioteca(const TPastaDeAplicacaoDeTeste& pasta)
    {
        QVERIFY(CopiarCodt(pasta));
    }

    // When the library returns nothing, the result is the marker "<nada>", which makes the later
    // comparison fail instead of dereferencing an empty optional.
    static QString Codificar(const QString& texto) { return TCodt::CodificaTexto(texto).value_or(QStringLiteral("<nada>")); }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configuracao.path())); }

    // The keys include 0 and 0xFFFF, the two ends of the 16-bit range. The last text holds a
    // character that takes two UTF-16 units and four UTF-8 bytes.
    void cifraPropria_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<int>("chave");
        QTest::newRow("vazio") << QString() << 0x4F42;
        QTest::newRow("ascii") << QStringLiteral("senha123") << 0;
        QTest::newRow("acentos") << QStringLiteral("ção é ñ") << 0xFFFF;
        QTest::newRow("fora do BMP") << QStringLiteral("a\U0001F600b") << 1234;
    }

    void cifraPropria()
    {
        QFETCH(QString, texto);
        QFETCH(int, chave);
        const QString cifrado = TCriptografiaInternaOB::Encriptar(texto, static_cast<quint16>(chave));
        // Two hexadecimal digits for each UTF-8 byte, not for each character: "ção é ñ" has 7
        // characters but 11 bytes, which gives 22 digits.
        QCOMPARE(cifrado.size(), texto.toUtf8().size() * 2);
        QCOMPARE(cifrado, cifrado.toUpper());
        QCOMPARE(TCriptografiaInternaOB::Descriptar(cifrado, static_cast<quint16>(chave)), texto);
        // Decoding accepts lower-case digits and ignores an odd digit left over at the end.
        QCOMPARE(TCriptografiaInternaOB::Descriptar(cifrado.toLower() + QLatin1Char('F'), static_cast<quint16>(chave)), texto);
        if (!texto.isEmpty()) {
            // A wrong key raises no error; it just gives another text. For the key 0xFFFF the cast
            // wraps the next key round to 0. The empty text is left out because it decodes to
            // itself under either key.
            QVERIFY(TCriptografiaInternaOB::Descriptar(cifrado, static_cast<quint16>(chave + 1)) != texto);
        }
    }

    void cifraPropriaRecusaNaoHexadecimal()
    {
        // The first pair, "0A", is valid and the second is not, so one bad pair is enough to
        // refuse the whole text.
        QVERIFY_THROWS_EXCEPTION(EErro, TCriptografiaInternaOB::Descriptar(QStringLiteral("0AZZ"), 1));
        QVERIFY_THROWS_EXCEPTION(EErro, TCriptografiaInternaOB::Descriptar(QStringLiteral("senha"), 1));
    }

    void bibliotecaDeCodificacao()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        // Every printable 1252 character, at the ends and inside, up to the 255-byte limit.
        QString imprimiveis;
        // Starts at 0x21 to leave out the space, and skips 0x7F and the five bytes that
        // Windows-1252 leaves unassigned. That makes 223 - 6 = 217 characters, of which the fixed
        // sample below takes 200 to stay under the limit.
        for (int b = 0x21; b <= 0xFF; ++b) {
            if (b != 0x7F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) {
                imprimiveis += TCodificacao1252::Decodificar(QByteArray(1, static_cast<char>(b)));
            }
        }
        QStringList textos = {QStringLiteral("a"), QStringLiteral("a b"), QStringLiteral("Senha com brancos e ç"), imprimiveis.left(200)};
        auto* aleatorio = QRandomGenerator::global();
        for (int i = 0; i < 200; ++i) {
            QString t;
            // bounded(255) gives 0 to 254, so the lengths run from 1 to 255, the longest text that
            // is coded without being cut.
            const int tamanho = 1 + aleatorio->bounded(255);
            for (int j = 0; j < tamanho; ++j) {
                // The first and last characters are always printable, because the library refuses
                // a text with a space at its start. Inside, about one character in five is a
                // space.
                t += j == 0 || j == tamanho - 1 || aleatorio->bounded(5) != 0 ? imprimiveis[aleatorio->bounded(imprimiveis.size())]
                                                                              : QLatin1Char(' ');
            }
            textos << t;
        }
        for (const QString& texto : textos) {
            const QString codificado = Codificar(texto);
            QCOMPARE(codificado.size(), texto.size());
            // A single character may be coded as itself, so a difference is required just for
            // longer texts.
            QVERIFY(codificado != texto || texto.size() == 1);
            QVERIFY(codificado.front() != QLatin1Char(' ') && codificado.back() != QLatin1Char(' '));
            // A line break in the coded text would split the line of the ini file that holds it.
            QVERIFY(!codificado.contains(QLatin1Char('\r')) && !codificado.contains(QLatin1Char('\n')));
            QCOMPARE(TCodt::DecodificaTexto(codificado).value_or(QString()), texto);
        }
        // Cut at 255 bytes on the way in.
        QCOMPARE(Codificar(QString(300, QLatin1Char('x'))).size(), 255);
        // Not its alphabet: nothing comes back.
        QVERIFY(!TCodt::CodificaTexto(QStringLiteral(" lead")).has_value());
        QVERIFY(!TCodt::CodificaTexto(QStringLiteral("a\tb")).has_value());
        // The fallback "x" tells the two cases apart: an empty text is coded as an empty text,
        // whereas a refused one has no value.
        QCOMPARE(TCodt::CodificaTexto(QString()).value_or(QStringLiteral("x")), QString());

        // The key lives outside the application folder, readable by its owner only, and another
        // user's key (another machine's) does not decode the text.
        const QByteArray arquivoDaChave = QFile::encodeName(m_configuracao.path() + QStringLiteral("/orbitel/codt.chave"));
        struct stat info{};
        QCOMPARE(stat(arquivoDaChave.constData(), &info), 0);
        // The mask removes the file-type bits from st_mode, leaving the permissions: 0600 is read
        // and write for the owner.
        QCOMPARE(info.st_mode & 0777, 0600u);
        const QString codificado = Codificar(QStringLiteral("segredo"));
        QTemporaryDir outra;
        // The next decoding uses the key of the new folder. It may give nothing or some other
        // text, and value_or() covers both. Putting the first folder back brings the text back,
        // which shows that the coded text itself was intact.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(outra.path()));
        QVERIFY(TCodt::DecodificaTexto(codificado).value_or(QString()) != QStringLiteral("segredo"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configuracao.path()));
        QCOMPARE(TCodt::DecodificaTexto(codificado).value_or(QString()), QStringLiteral("segredo"));
    }

    void salvarECarregar()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        TArquivoIniLogin arquivo;
        // Filled by position: the number and the password come first, then the five values saved
        // in the "Cliente" section. Reordering the fields of the struct would silently mix them
        // up.
        arquivo.Login() = {QStringLiteral("12345678000195"), QStringLiteral("minha senha"), QStringLiteral("J"),
                           QStringLiteral("Padaria"), QStringLiteral("Joinville"), QStringLiteral("06/05/2019"), QStringLiteral("a@b")};
        arquivo.Salvar(true);
        const TArquivoIni ini(TArquivoIniLogin::Caminho());
        // The order of the sections and of the keys is part of the check, not just their presence.
        QCOMPARE(ini.Secoes(), (QStringList{QStringLiteral("Login"), QStringLiteral("Cliente")}));
        QCOMPARE(ini.Chaves(QStringLiteral("Cliente")),
                 (QStringList{QStringLiteral("Cadastro"), QStringLiteral("Razsoc"), QStringLiteral("Cidade"),
                              QStringLiteral("ClienteDesde"), QStringLiteral("Email")}));
        const QString guardada = ini.LerTexto(QStringLiteral("Login"), QStringLiteral("Senha"));
        QVERIFY(!guardada.isEmpty() && guardada != QStringLiteral("minha senha"));
        // Searches the raw bytes too, so that the clear password is not found elsewhere in the
        // file, outside its own key.
        QVERIFY(!pasta.Ler(QStringLiteral("orbitel3.ini")).contains("minha senha"));
        struct stat info{};
        QCOMPARE(stat(QFile::encodeName(TArquivoIniLogin::Caminho()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        // A separate object, so that the values compared can only have come from the file.
        TArquivoIniLogin outro;
        outro.CarregarLogin();
        QCOMPARE(outro.Login().Numero, QStringLiteral("12345678000195"));
        QCOMPARE(outro.Login().Senha, QStringLiteral("minha senha"));

        // Without "stay signed in": no password, even though the earlier file had one.
        arquivo.Salvar(false);
        QVERIFY(!TArquivoIni(TArquivoIniLogin::Caminho()).ExisteChave(QStringLiteral("Login"), QStringLiteral("Senha")));
        outro.CarregarLogin();
        QCOMPARE(outro.Login().Senha, QString());

        arquivo.DeletarArquivoLogin();
        QVERIFY(!QFile::exists(TArquivoIniLogin::Caminho()));
        // Loading with no file clears the number left from the previous load, so a reused object
        // does not keep an old login.
        outro.CarregarLogin();
        QCOMPARE(outro.Login().Numero, QString());
    }

    // A log-off in a folder where nothing can be deleted: the file stays, but it no longer signs
    // anyone in, and the log says why.
    void arquivoQueNaoPodeSerExcluidoPerdeOLogin()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        // Made before the folder is locked, since after that no new entry can be created in it.
        QVERIFY(QDir().mkpath(TLog::Pasta()));
        TArquivoIniLogin arquivo;
        arquivo.Login() = {QStringLiteral("12345678000195"), QStringLiteral("minha senha"), {}, {}, {}, {}, {}};
        arquivo.Salvar(true);

        const QByteArray caminhoDaPasta = QFile::encodeName(QDir::cleanPath(pasta.Caminho()));
        // Opened before the lock and kept open, because the flags are read, set and restored
        // through this descriptor.
        const int descritor = open(caminhoDaPasta.constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(descritor >= 0);
        int marcas = 0;
        bool imutavel = false;
        // Runs on every way out, including a failed check or the skip. The immutable flag has to
        // be cleared before chmod, which fails while it is set. As the guard is declared after the
        // folder, it runs before the folder's own clean-up, which needs write access again.
        auto restaurar = qScopeGuard([&] {
            if (imutavel) {
                ioctl(descritor, FS_IOC_SETFLAGS, &marcas);
            }
            close(descritor);
            chmod(caminhoDaPasta.constData(), 0700);
        });
        if (geteuid() == 0) {
            // Root deletes whatever the permissions say; an immutable folder stops it too.
            QVERIFY(ioctl(descritor, FS_IOC_GETFLAGS, &marcas) == 0);
            // Adds the flag to those already set, so that the saved marcas can restore the folder
            // exactly.
            int comImutavel = marcas | FS_IMMUTABLE_FL;
            if (ioctl(descritor, FS_IOC_SETFLAGS, &comImutavel) != 0) {
                QSKIP("this file system cannot make a folder immutable");
            }
            imutavel = true;
        } else {
            // Mode 0500 allows listing and entering the folder but not adding or removing entries.
            // The files inside keep their own permissions and can still be rewritten.
            QCOMPARE(chmod(caminhoDaPasta.constData(), 0500), 0);
        }

        // Returns true although the file is still there: the login has been taken out of it, which
        // the fresh load below confirms.
        QVERIFY(arquivo.DeletarArquivoLogin());
        QVERIFY(QFile::exists(TArquivoIniLogin::Caminho()));
        TArquivoIniLogin depois;
        depois.CarregarLogin();
        QCOMPARE(depois.Login().Numero, QString());
        QCOMPARE(depois.Login().Senha, QString());
        QVERIFY(!pasta.Ler(QStringLiteral("orbitel3.ini")).contains("Senha"));
        QFile log(TLog::Arquivo(TRelogio::Agora().date()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log is written in Windows-1252, so it has to be decoded before its accented message
        // can be found.
        QVERIFY(TCodificacao1252::Decodificar(log.readAll()).contains(QStringLiteral("Não foi possível excluir o arquivo de login")));
    }

    void loginSalvoSubstituiOLinkSemTocarNoAlvo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        pasta.Escrever(QStringLiteral("outro.txt"), "arquivo do usuario");
        // The login path is a link to the user's file. Writing through it would overwrite that
        // file, so the save has to replace the link itself.
        QVERIFY(QFile::link(pasta.Arquivo(QStringLiteral("outro.txt")), TArquivoIniLogin::Caminho()));
        TArquivoIniLogin arquivo;
        arquivo.Login().Numero = QStringLiteral("123");
        arquivo.Login().Senha = QStringLiteral("segredo");
        arquivo.Salvar(true);

        QCOMPARE(pasta.Ler(QStringLiteral("outro.txt")), QByteArray("arquivo do usuario"));
        QVERIFY(!QFileInfo(TArquivoIniLogin::Caminho()).isSymLink());
        struct stat info{};
        // lstat examines the entry itself, where stat would follow a link and report on its
        // target.
        QCOMPARE(lstat(QFile::encodeName(TArquivoIniLogin::Caminho()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        arquivo.CarregarLogin();
        QCOMPARE(arquivo.Login().Senha, QStringLiteral("segredo"));
    }

    void arquivosDeLoginGrandesDemaisLidosComoAusentes_data()
    {
        QTest::addColumn<QString>("arquivo");
        QTest::newRow("login salvo") << QStringLiteral("orbitel3.ini");
        QTest::newRow("login antigo") << QStringLiteral("orbitel.ini");
    }

    void arquivosDeLoginGrandesDemaisLidosComoAusentes()
    {
        QFETCH(QString, arquivo);
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        // A real login, then padding past 1 MiB.
        pasta.Escrever(arquivo, "[Login]\r\nNumero=123\r\nSenha=" + TCriptografiaInternaOB::Encriptar(QStringLiteral("x"), 0x4F42).toLatin1() +
                                    "\r\n" + QByteArray(1024 * 1024, ';'));
        // Starts with a marker, so the empty result shows that the migration really cleared the
        // number and did not just leave it alone.
        QString numero = QStringLiteral("antes");
        QString senha;
        if (arquivo == QStringLiteral("orbitel.ini")) {
            // The migration still returns true for an oversized old file, but hands back no login.
            QVERIFY(MigrarArquivoDeLoginAntigo(numero, senha));
        } else {
            TArquivoIniLogin login;
            login.CarregarLogin();
            numero = login.Login().Numero;
        }
        QCOMPARE(numero, QString());
        QDir logs(pasta.Arquivo(QStringLiteral("orbitel_logs")));
        const QStringList arquivosDeLog = logs.entryList(QDir::Files);
        QCOMPARE(arquivosDeLog.size(), 1);
        QVERIFY(pasta.Ler(QStringLiteral("orbitel_logs/") + arquivosDeLog.front()).contains(QFile::encodeName(arquivo) + " foi ignorado"));
    }

    void senhaSoDeBrancos()
    {
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        TArquivoIniLogin arquivo;
        arquivo.Login().Numero = QStringLiteral("1");
        // Trimming leaves an empty password. With Salvar(true) the key is then written with
        // nothing after it, unlike Salvar(false), which leaves the key out.
        arquivo.Login().Senha = QStringLiteral("   ").trimmed();
        arquivo.Salvar(true);
        QVERIFY(pasta.Ler(QStringLiteral("orbitel3.ini")).contains("Senha=\r\n"));
        arquivo.CarregarLogin();
        QCOMPARE(arquivo.Login().Senha, QString());
    }

    void semBibliotecaASenhaNuncaVaiEmClaro()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // The library is deliberately not copied. Salvar(true) then leaves the password out
        // altogether, since it cannot be coded.
        TArquivoIniLogin arquivo;
        arquivo.Login().Numero = QStringLiteral("1");
        arquivo.Login().Senha = QStringLiteral("senha");
        arquivo.Salvar(true);
        QVERIFY(!pasta.Ler(QStringLiteral("orbitel3.ini")).contains("Senha"));

        // A password that cannot be decoded does not spoil the rest of the file: the number is
        // loaded and the password comes back empty.
        pasta.Escrever(QStringLiteral("orbitel3.ini"), "[Login]\r\nNumero=1\r\nSenha=xyz\r\n");
        arquivo.CarregarLogin();
        QCOMPARE(arquivo.Login().Numero, QStringLiteral("1"));
        QCOMPARE(arquivo.Login().Senha, QString());

        // A library without the functions counts as missing.
        pasta.Escrever(QStringLiteral("libcodt.so"), "not a library");
        arquivo.CarregarLogin();
        QCOMPARE(arquivo.Login().Senha, QString());
    }

    void migracao_data()
    {
        QTest::addColumn<QString>("senhaGuardada");
        QTest::addColumn<QString>("senhaLida");
        const QString cifrada = TCriptografiaInternaOB::Encriptar(QStringLiteral("antiga é"), 0x4F42);
        QTest::newRow("cifra própria") << cifrada << QStringLiteral("antiga é");
        QTest::newRow("dígito a mais ignorado") << cifrada + QLatin1Char('7') << QStringLiteral("antiga é");
        // "<codt>" is a marker that the test replaces with a coded text. The library can only be
        // used once the test has its folder, which does not exist yet when the rows are built.
        QTest::newRow("não hexadecimal: biblioteca") << QStringLiteral("<codt>") << QStringLiteral("da biblioteca");
        // Neither hexadecimal nor decodable by the library: the migration still succeeds and keeps
        // the number, with an empty password.
        QTest::newRow("indecifrável") << QStringLiteral("zz\x01") << QString();
    }

    void migracao()
    {
        QFETCH(QString, senhaGuardada);
        QFETCH(QString, senhaLida);
        TPastaDeAplicacaoDeTeste pasta;
        ComBiblioteca(pasta);
        if (senhaGuardada == QStringLiteral("<codt>")) {
            senhaGuardada = Codificar(QStringLiteral("da biblioteca"));
            // The migration tells the two codings apart by the hexadecimal digits, so the coded
            // text must contain at least one other character for this row to reach the library.
            QVERIFY(senhaGuardada.contains(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]"))));
        }
        TArquivoIni antigo(pasta.Arquivo(QStringLiteral("orbitel.ini")));
        antigo.GravarTexto(QStringLiteral("Login"), QStringLiteral("Numero"), QStringLiteral("123"));
        antigo.GravarTexto(QStringLiteral("Login"), QStringLiteral("Senha"), senhaGuardada);

        // Both markers must be overwritten, even in the row whose password ends up empty.
        QString numero = QStringLiteral("antes");
        QString senha = QStringLiteral("antes");
        QVERIFY(MigrarArquivoDeLoginAntigo(numero, senha));
        QCOMPARE(numero, QStringLiteral("123"));
        QCOMPARE(senha, senhaLida);
        QVERIFY(!QFile::exists(pasta.Arquivo(QStringLiteral("orbitel.ini"))));
        QVERIFY(QFile::exists(pasta.Arquivo(QStringLiteral("orbitel_OLD.ini"))));
        // The old file has been renamed to orbitel_OLD.ini, so a second call finds nothing to
        // migrate and returns false.
        QVERIFY(!MigrarArquivoDeLoginAntigo(numero, senha));
    }
};

// Nothing here needs a window, so a QCoreApplication is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TstLogin)
#include "tst_login.moc"
