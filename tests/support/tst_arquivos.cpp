/*
 * Runs the codec, INI, settings, date and folder code on real files in a test application folder
 * and compares the exact bytes or values that result. The usual path is to create the folder
 * object, write a starting file, call the code under test and read the outcome back from disk. The
 * settings getters take no path, so the folder object has to exist before they are called. A slot
 * ending in _data fills a table, and Qt Test runs the slot of the same name once for each row.
 * Permission checks differ by platform: mode bits on Unix, recorded system calls on Windows.
 */
#include "support/Fixtures.h"

#include "formatos/ArquivoIni.h"
#include "escrita/CaminhoNativo.h"
#include "formatos/Codificacao1252.h"
#include "support/Configuracoes.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"
#include "support/FormatosRegionais.h"
#include "support/Pastas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include "support/ChamadasAoSistema.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif


// The 8-bit codec, the INI files, the settings, the regional formats and the folders.
class TstArquivos : public QObject
{
    Q_OBJECT

private slots:
    // Decoding must map each byte to exactly one character and encoding must undo it, so text
    // passing through the program never loses a byte. The spot checks pin the places where 1252
    // differs from Latin-1.
    void codec1252IdaEVoltaDosDuzentosECinquentaESeisBytes()
    {
        QByteArray todos;
        for (int i = 0; i < 256; ++i) {
            todos.append(static_cast<char>(i));
        }
        const QString texto = TCodificacao1252::Decodificar(todos);
        QCOMPARE(texto.size(), 256);
        QCOMPARE(texto.at(0x80), QChar(0x20AC));
        // Windows-1252 assigns no character to 0x81. Mapping it to the control code of the same
        // number keeps the round trip lossless; a replacement character here would break the
        // comparison with the full table below.
        QCOMPARE(texto.at(0x81), QChar(0x0081));
        QCOMPARE(texto.at(0x9F), QChar(0x0178));
        QCOMPARE(texto.at(0xE9), QChar(0x00E9));
        QCOMPARE(TCodificacao1252::Codificar(texto), todos);
        // A character outside the code page becomes a question mark, while the euro sign becomes
        // the single byte 0x80. The expected literal is split because "b" is a hex digit and would
        // otherwise be taken into the \x escape.
        QCOMPARE(TCodificacao1252::Codificar(QStringLiteral("a\u4E2D\u20ACb")), QByteArray("a?\x80" "b"));
    }

    // All four rows hold the same two characters, so one expected text serves them all. The last
    // row has no mark and must fall back to 1252.
    void arquivoComMarcaDeOrdemDeBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF" "a\xC3\xA9");
        // The length is given because the text holds NUL bytes: 2 bytes of mark plus 2 characters
        // of 2 bytes make 6. Without it the array would end at the first NUL.
        QTest::newRow("utf-16le") << QByteArray("\xFF\xFE" "a\0\xE9\0", 6);
        QTest::newRow("utf-16be") << QByteArray("\xFE\xFF\0a\0\xE9", 6);
        QTest::newRow("1252") << QByteArray("a\xE9");
    }

    void arquivoComMarcaDeOrdemDeBytes()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(TCodificacao1252::DecodificarArquivo(bytes), QStringLiteral("aé"));
    }

    void iniLeituraComoOWindows()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // The file mixes CR LF and LF line ends, blanks around a key and its value, a quoted
        // value, an empty value, a byte above 0x7F and a second section that differs from the
        // first only in case.
        pasta.Escrever(QStringLiteral("a.ini"),
                       "; comment\r\n[Login]\r\n  Numero =  123 \r\nSenha=\"  x y \"\r\nvazia=\r\n"
                       "[Outra]\nChave=\xE9\n[login]\nNumero=duplicated section\n");
        const TArquivoIni ini(pasta.Arquivo(QStringLiteral("a.ini")));
        // Section and key names match without regard to case, and of two sections with the same
        // name the first wins: the answer is 123, not the text under the later [login].
        QCOMPARE(ini.LerTexto(QStringLiteral("LOGIN"), QStringLiteral("numero")), QStringLiteral("123"));
        // One pair of surrounding quotes is removed and the blanks inside it survive, whereas the
        // unquoted value above loses its blanks.
        QCOMPARE(ini.LerTexto(QStringLiteral("Login"), QStringLiteral("Senha")), QStringLiteral("  x y "));
        // A key that is present but empty gives an empty text. The default is for a missing key,
        // as the next check shows.
        QCOMPARE(ini.LerTexto(QStringLiteral("Login"), QStringLiteral("vazia"), QStringLiteral("p")), QString());
        QCOMPARE(ini.LerTexto(QStringLiteral("Login"), QStringLiteral("falta"), QStringLiteral("p")), QStringLiteral("p"));
        QCOMPARE(ini.LerTexto(QStringLiteral("Outra"), QStringLiteral("Chave")), QStringLiteral("é"));
        QCOMPARE(ini.LerInteiro(QStringLiteral("Login"), QStringLiteral("Numero"), 0), 123);
        // Keys come in file order and in the spelling of the file. The duplicated section adds
        // nothing to the list.
        QCOMPARE(ini.Chaves(QStringLiteral("login")), (QStringList{QStringLiteral("Numero"), QStringLiteral("Senha"), QStringLiteral("vazia")}));
        QVERIFY(ini.ExisteChave(QStringLiteral("Login"), QStringLiteral("SENHA")));
        QVERIFY(!ini.ExisteSecao(QStringLiteral("Nenhuma")));
    }

    void iniEscritaCriaArquivoEPreservaOResto()
    {
        TPastaDeAplicacaoDeTeste pasta;
        const QString caminho = pasta.Arquivo(QStringLiteral("b.ini"));
        TArquivoIni ini(caminho);
        // Constructing the object must not create the file; the first write does.
        QVERIFY(!QFile::exists(caminho));
        ini.GravarTexto(QStringLiteral("Login"), QStringLiteral("Numero"), QStringLiteral("12"));
        QCOMPARE(pasta.Ler(QStringLiteral("b.ini")), QByteArray("[Login]\r\nNumero=12\r\n"));

        // The file is replaced behind the back of the object made above. The next writes must
        // build on this new content, so an object that writes at once may not rely on what it saw
        // earlier.
        pasta.Escrever(QStringLiteral("b.ini"), "; keep me\r\n[login]\r\nnumero=1\r\n\r\n[Outra]\r\nx=1\r\n");
        ini.GravarTexto(QStringLiteral("LOGIN"), QStringLiteral("Numero"), QStringLiteral("2"));
        // A line break inside a value would end the line and let the rest be read as a section
        // header. CR and LF each become a blank, which is why two blanks stand before [Injetada]
        // in the expected bytes.
        ini.GravarTexto(QStringLiteral("Login"), QStringLiteral("Senha"), QStringLiteral("ã\r\n[Injetada]"));
        ini.ApagarChave(QStringLiteral("Outra"), QStringLiteral("X"));
        // The existing key keeps its spelling "numero", the new key goes above the blank line that
        // ends the section, and [Outra] stays although its only key was deleted.
        QCOMPARE(pasta.Ler(QStringLiteral("b.ini")),
                 QByteArray("; keep me\r\n[login]\r\nnumero=2\r\nSenha=\xE3  [Injetada]\r\n\r\n[Outra]\r\n"));
        ini.ApagarSecao(QStringLiteral("outra"));
        QVERIFY(!ini.ExisteSecao(QStringLiteral("Outra")));
        QVERIFY(!ini.ExisteSecao(QStringLiteral("Injetada")));
    }

    // Each row gives the file before, the section and key to set to "2", and the exact bytes
    // expected after. The expected files use CR LF throughout, whatever breaks the input had.
    void iniReescrita_data()
    {
        QTest::addColumn<QByteArray>("antes");
        QTest::addColumn<QString>("secao");
        QTest::addColumn<QString>("chave");
        QTest::addColumn<QByteArray>("depois");
        // A lone CR, a lone LF and a CR LF each count as one break, so the two LFs in a row leave
        // one empty line.
        QTest::newRow("quebras misturadas viram CR LF") << QByteArray("; a\r; b\n\n[S]\rk=1\r\n") << QStringLiteral("S") << QStringLiteral("k")
                                                        << QByteArray("; a\r\n; b\r\n\r\n[S]\r\nk=2\r\n");
        // Lines above the first section are kept although they belong to none, and a header
        // without a final break gets one before the new key is added.
        QTest::newRow("linhas antes da primeira seção") << QByteArray("x\r\n\r\n[S]") << QStringLiteral("S") << QStringLiteral("n")
                                                        << QByteArray("x\r\n\r\n[S]\r\nn=2\r\n");
        // The new key follows the last key of the section, not its last line, so a closing comment
        // stays at the end. The section is asked for as "s" and found as [S].
        QTest::newRow("chave nova antes do comentário final") << QByteArray("[S]\r\na=1\r\n; fim\r\n\r\n[T]\r\n") << QStringLiteral("s") << QStringLiteral("b")
                                                              << QByteArray("[S]\r\na=1\r\nb=2\r\n; fim\r\n\r\n[T]\r\n");
        // A first key that, trimmed, starts with bytes read as a byte-order mark: rewritten as it
        // was, every section is lost on the next read.
        QTest::newRow("marca UTF-16 BE") << QByteArray("\t\xFE\xFF=\r\n[Login]\r\nNumero=1\r\n") << QStringLiteral("Login") << QStringLiteral("Numero")
                                         << QByteArray("\r\n\xFE\xFF=\r\n[Login]\r\nNumero=2\r\n");
        // Dropping the leading blank would put FF FE at offset 0, where a reader looks for a mark.
        // The empty line written first moves those bytes to offset 2, so the file is still read as
        // 1252.
        QTest::newRow("marca UTF-16 LE") << QByteArray(" \xFF\xFE=x\r\n[Login]\r\n") << QStringLiteral("Login") << QStringLiteral("Numero")
                                         << QByteArray("\r\n\xFF\xFE=x\r\n[Login]\r\nNumero=2\r\n");
        // The same guard for the three-byte mark: the tab is dropped and an empty line takes its
        // place ahead of the key.
        QTest::newRow("marca UTF-8") << QByteArray("\t\xEF\xBB\xBFk=v\r\n[Login]\r\n") << QStringLiteral("Login") << QStringLiteral("Numero")
                                     << QByteArray("\r\n\xEF\xBB\xBFk=v\r\n[Login]\r\nNumero=2\r\n");
    }

    void iniReescrita()
    {
        QFETCH(QByteArray, antes);
        QFETCH(QString, secao);
        QFETCH(QString, chave);
        QFETCH(QByteArray, depois);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("r.ini"), antes);
        TArquivoIni ini(pasta.Arquivo(QStringLiteral("r.ini")));
        ini.GravarTexto(secao, chave, QStringLiteral("2"));
        QCOMPARE(pasta.Ler(QStringLiteral("r.ini")), depois);
        // A new object has to find the value from the bytes on disk, so nothing the writing object
        // remembers can hide a file that reads back wrongly.
        const TArquivoIni relido(pasta.Arquivo(QStringLiteral("r.ini")));
        QCOMPARE(relido.LerTexto(secao, chave), QStringLiteral("2"));
        // And once more: the file is stable.
        ini.GravarTexto(secao, chave, QStringLiteral("2"));
        QCOMPARE(pasta.Ler(QStringLiteral("r.ini")), depois);
    }

    // Each value would be altered by a plain write followed by the trimming and unquoting that
    // reading does, so the writer has to protect it.
    void iniDevolveOValorComoFoiGravado_data()
    {
        QTest::addColumn<QString>("valor");
        // U+00A0 counts as white space for QString::trimmed, so trimming by Unicode rules would
        // eat it just like an ordinary blank.
        QTest::newRow("espaço rígido nas pontas") << QStringLiteral("\u00A0abc\u00A0");
        // Reading removes one pair of quotes. Stored without protection, this value would come
        // back as abc.
        QTest::newRow("aspas duplas nas pontas") << QStringLiteral("\"abc\"");
        QTest::newRow("aspas simples nas pontas") << QStringLiteral("'a'");
        QTest::newRow("brancos nas pontas") << QStringLiteral("  a b ");
        // A single quote character is both the first and the last character of the value, so code
        // that strips a pair must not take it for two.
        QTest::newRow("uma aspa só") << QStringLiteral("\"");
        // The line must be split at its first equals sign only, and a semicolon at the start of a
        // value must not turn it into a comment.
        QTest::newRow("igual e ponto e vírgula") << QStringLiteral(";a=b");
    }

    void iniDevolveOValorComoFoiGravado()
    {
        // A coded password may look like any of these; reading it back must give it unchanged.
        QFETCH(QString, valor);
        TPastaDeAplicacaoDeTeste pasta;
        TArquivoIni ini(pasta.Arquivo(QStringLiteral("v.ini")));
        ini.GravarTexto(QStringLiteral("Login"), QStringLiteral("Senha"), valor);
        QCOMPARE(TArquivoIni(pasta.Arquivo(QStringLiteral("v.ini"))).LerTexto(QStringLiteral("Login"), QStringLiteral("Senha")), valor);
    }

    void iniAdiadoSoGravaAoSalvar()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("c.ini"), "[Login]\r\nSenha=x\r\n");
        // In this mode changes stay in memory: clearing and setting a key leave the disk untouched
        // until Salvar, which then replaces the whole content in one go. The old Senha disappears
        // only at that point.
        TArquivoIni ini(pasta.Arquivo(QStringLiteral("c.ini")), TArquivoIni::TModo::AoSalvar);
        ini.Limpar();
        ini.GravarTexto(QStringLiteral("Login"), QStringLiteral("Numero"), QStringLiteral("9"));
        QCOMPARE(pasta.Ler(QStringLiteral("c.ini")), QByteArray("[Login]\r\nSenha=x\r\n"));
        ini.Salvar();
        QCOMPARE(pasta.Ler(QStringLiteral("c.ini")), QByteArray("[Login]\r\nNumero=9\r\n"));
    }

    void iniQueNaoPodeSerGravadoLevantaErro()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // The folder "falta" does not exist. The write has to raise an error instead of creating
        // the folder or losing the value silently.
        TArquivoIni ini(pasta.Arquivo(QStringLiteral("falta/d.ini")));
        QVERIFY_THROWS_EXCEPTION(EErro, ini.GravarTexto(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")));
    }

    void iniHostilNaoQuebra()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Malformed input: NUL bytes in a section and in a key, an empty key, stray brackets and a
        // very long header that is never closed. The length argument keeps the bytes after the
        // first NUL.
        pasta.Escrever(QStringLiteral("h.ini"), QByteArray("[\0\xFF]\r\n=\r\n[[[\r\n]]]=x\r\nk\0=v\r\n[a", 28) + QByteArray(100000, '['));
        const TArquivoIni ini(pasta.Arquivo(QStringLiteral("h.ini")));
        // Only a lower bound is checked, so the test demands that parsing ends and finds sections
        // without fixing how the odd headers are named.
        QVERIFY(ini.Secoes().size() >= 2);
        QCOMPARE(ini.LerTexto(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("p")), QStringLiteral("p"));
    }

    // With no settings file the getters give built-in defaults. Once a file appears in the
    // application folder, the same getters must follow it within the same process.
    void configuracoesPadraoESubstituidas()
    {
        TPastaDeAplicacaoDeTeste pasta;
        QCOMPARE(TConfiguracoes::WebApiToken(), QStringLiteral("e0a4c7f1b29d63a85f0e1c7b4d92a6f3e8b05c1d"));
        QCOMPARE(TConfiguracoes::SenhaPadraoBanco(), QStringLiteral("plovertux"));
        QCOMPARE(TConfiguracoes::SenhaModularBanco(), QStringLiteral("4725KwrhZt3u"));
        QCOMPARE(TConfiguracoes::SenhaODBCBanco(), QStringLiteral("Qa7xLe2RvKoTbiYcWn5s"));
        QCOMPARE(TConfiguracoes::WebApiTempoLimiteSegundos(), 30);
        QCOMPARE(TConfiguracoes::CertificadosCA(), QString());

        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[WebAPI]\r\nHost=127.0.0.1:8443\r\nTempoLimiteSegundos=abc\r\n[TLS]\r\nCertificadosCA=certs/ca.pem\r\n"
                       "[Regional]\r\nFormatoData=yyyy-MM-dd\r\n");
        QCOMPARE(TConfiguracoes::WebApiHost(), QStringLiteral("127.0.0.1:8443"));
        // Text that is not a number gives the default of 30, not zero and not an error.
        QCOMPARE(TConfiguracoes::WebApiTempoLimiteSegundos(), 30);
        // A relative certificate path is resolved against the application folder, so the current
        // directory of the process does not matter.
        QCOMPARE(TConfiguracoes::CertificadosCA(), pasta.Arquivo(QStringLiteral("certs/ca.pem")));
        QCOMPARE(TFormatosRegionais::DataCurta(QDate(2026, 12, 14)), QStringLiteral("2026-12-14"));
    }

    // The same text is written to three settings with different limits. A number above the maximum
    // is cut to it, 600 or 3600, but one below 1 gives the default, because cutting zero to 1
    // second would make almost every request time out.
    void configuracoesNumericasLimitadas_data()
    {
        QTest::addColumn<QByteArray>("valor");
        QTest::addColumn<int>("tempoLimite");
        QTest::addColumn<int>("prazoTotal");
        QTest::addColumn<int>("repositorio"); // [Repositorio] TempoLimiteSegundos
        QTest::newRow("ausente") << QByteArray() << 30 << 120 << 36;
        QTest::newRow("no intervalo") << QByteArray("45") << 45 << 45 << 45;
        QTest::newRow("limites") << QByteArray("1") << 1 << 1 << 1;
        // Seconds x 1000 would no longer fit in an int.
        QTest::newRow("2147484") << QByteArray("2147484") << 600 << 3600 << 600;
        // 601 passes the 600 limit of two settings but fits under the 3600 of the total deadline,
        // so this row proves that each setting has its own maximum.
        QTest::newRow("acima do máximo") << QByteArray("601") << 600 << 601 << 600;
        // Too many digits for any integer type must still count as "too large" and be capped.
        // Treating the failed conversion as text would give the defaults instead.
        QTest::newRow("além de qualquer número") << QByteArray("99999999999999999999999") << 600 << 3600 << 600;
        QTest::newRow("zero") << QByteArray("0") << 30 << 120 << 36;
        QTest::newRow("negativo") << QByteArray("-5") << 30 << 120 << 36;
        QTest::newRow("texto") << QByteArray("abc") << 30 << 120 << 36;
    }

    void configuracoesNumericasLimitadas()
    {
        QFETCH(QByteArray, valor);
        QFETCH(int, tempoLimite);
        QFETCH(int, prazoTotal);
        TPastaDeAplicacaoDeTeste pasta;
        // The empty value stands for a missing file, not for keys with nothing after the equals
        // sign.
        if (!valor.isEmpty()) {
            pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), "[WebAPI]\r\nTempoLimiteSegundos=" + valor +
                                                                    "\r\nPrazoTotalSegundos=" + valor +
                                                                    "\r\n[Repositorio]\r\nTempoLimiteSegundos=" + valor + "\r\n");
        }
        QCOMPARE(TConfiguracoes::WebApiTempoLimiteSegundos(), tempoLimite);
        QCOMPARE(TConfiguracoes::WebApiPrazoTotalSegundos(), prazoTotal);
        // QTEST compares with the named column of the current row directly, so this column needs
        // no QFETCH.
        QTEST(TConfiguracoes::RepositorioTempoLimiteSegundos(), "repositorio");
    }

    void configuracoesGrandesDemaisLidasComoAusentes()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // The fixed date decides both the name of the log file read below and the start of its
        // line, so the clock must be set before the first setting is read.
        TRelogioFixo relogio(QDateTime(QDate(2026, 12, 13), QTime(3, 15, 37)));
        // The settings text plus 1 MiB of line feeds goes just past the limit. The file must then
        // count as absent as a whole, although its first lines are valid.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[WebAPI]\r\nHost=outro\r\n[Regional]\r\nFormatoData=yyyy\r\n" + QByteArray(1024 * 1024, '\n'));
        QCOMPARE(TConfiguracoes::WebApiHost(), QStringLiteral("api.vantora.com.br"));
        QCOMPARE(TConfiguracoes::FormatoData(), QStringLiteral("dd/MM/yyyy"));
        // One log line, dated with the default formats, however many settings were read.
        const QByteArray log = pasta.Ler(QStringLiteral("orbitel_logs/orbitel_122026.log"));
        QVERIFY(log.startsWith("13/12/2026 03:15:37 - Computador: "));
        QCOMPARE(log.count("foi ignorado: tem mais de 1 MiB."), 1);

        // Exactly the limit is still read.
        QByteArray noLimite = "[WebAPI]\r\nHost=outro\r\n";
        // The settings take 22 bytes, so 1048554 line feeds bring the file to exactly 1048576
        // bytes. One more byte would have it ignored.
        noLimite += QByteArray(1024 * 1024 - noLimite.size(), '\n');
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), noLimite);
        QCOMPARE(TConfiguracoes::WebApiHost(), QStringLiteral("outro"));
    }

    void formatosRegionaisBrasileiros()
    {
        TPastaDeAplicacaoDeTeste pasta;
        QCOMPARE(TFormatosRegionais::DataHora(QDateTime(QDate(2026, 12, 13), QTime(3, 15, 37))),
                 QStringLiteral("13/12/2026 03:15:37"));
        // At midnight the time is left out altogether, so a reader of such text must accept a date
        // alone.
        QCOMPARE(TFormatosRegionais::DataHora(QDateTime(QDate(2026, 12, 13), QTime(0, 0))), QStringLiteral("13/12/2026"));
        QCOMPARE(TFormatosRegionais::DataLonga(QDate(2026, 3, 1)), QStringLiteral("domingo, 1 de março de 2026"));
    }

    // Rows with a default-constructed QDateTime expect a refusal. The others check that order and
    // separator come from the format while digits, blanks and seconds may vary.
    void leituraDeDataHoraRegional_data()
    {
        QTest::addColumn<QString>("formato");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QDateTime>("esperado"); // invalid: not a date of the format
        const QString br = QStringLiteral("dd/MM/yyyy");
        const QDateTime dia10(QDate(2026, 3, 10), QTime(14, 5, 9));
        QTest::newRow("completa") << br << QStringLiteral("10/03/2026 14:05:09") << dia10;
        QTest::newRow("sem hora") << br << QStringLiteral("10/03/2026") << QDateTime(QDate(2026, 3, 10), QTime(0, 0));
        // One-digit day, month and hour are accepted, blanks at the ends are ignored, and missing
        // seconds count as zero.
        QTest::newRow("um dígito e brancos em volta") << br << QStringLiteral(" 1/3/2026 4:05 ") << QDateTime(QDate(2026, 3, 1), QTime(4, 5));
        QTest::newRow("ano de dois dígitos") << br << QStringLiteral("10/03/26 14:05:09") << dia10;
        // The text starts with 03/10, yet the expected date is 10 March: the format decides which
        // number is the month, even where both readings would be valid dates.
        QTest::newRow("ordem do formato") << QStringLiteral("MM/dd/yyyy") << QStringLiteral("03/10/2026 14:05:09") << dia10;
        QTest::newRow("separador do formato") << QStringLiteral("yyyy-MM-dd") << QStringLiteral("2026-03-10 14:05:09") << dia10;
        QTest::newRow("dia que não existe") << br << QStringLiteral("31/02/2026") << QDateTime();
        QTest::newRow("hora que não existe") << br << QStringLiteral("10/03/2026 24:00") << QDateTime();
        QTest::newRow("outro separador") << br << QStringLiteral("10-03-2026") << QDateTime();
        // Without a blank between date and time the text is refused; it must not be split after
        // the fourth digit of the year.
        QTest::newRow("hora colada") << br << QStringLiteral("10/03/202614:05") << QDateTime();
        QTest::newRow("texto depois") << br << QStringLiteral("10/03/2026 14:05:09 h") << QDateTime();
        QTest::newRow("dígitos demais") << br << QStringLiteral("010/03/2026") << QDateTime();
        QTest::newRow("vazia") << br << QString() << QDateTime();
    }

    void leituraDeDataHoraRegional()
    {
        QFETCH(QString, formato);
        QFETCH(QString, texto);
        // Two invalid QDateTime values compare equal, which is what lets the refusal rows use the
        // same comparison as the valid ones.
        QTEST(TLeitorDeDataHora(formato, QStringLiteral("HH:mm:ss")).Ler(texto), "esperado");
    }

#ifndef Q_OS_WIN
    // Linux only: Windows has no temporary folder shared by every user, %TEMP% is the user's own.
    void pastaTemporariaPrivada()
    {
        // The variable belongs to the whole process, so its old value is kept and put back. A null
        // array means it was not set at all, which is different from set to an empty text.
        const QByteArray anterior = qgetenv("TMPDIR");
        qunsetenv("TMPDIR");
        const QString pasta = TPastas::Temporaria();
        QCOMPARE(pasta, QStringLiteral("/tmp/orbitel-%1/").arg(geteuid()));
        struct stat info{};
        // lstat describes the entry itself and does not follow a link, so the mode checked is that
        // of the folder under this very name.
        QCOMPARE(lstat(QFile::encodeName(pasta).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        if (!anterior.isNull()) {
            qputenv("TMPDIR", anterior);
        }

        QTemporaryDir outra;
        qputenv("TMPDIR", QFile::encodeName(outra.path()));
        // A folder named by TMPDIR is used as it is, with only a final slash added. The subfolder
        // with the user id is for the shared /tmp.
        QCOMPARE(TPastas::Temporaria(), outra.path() + QLatin1Char('/'));
        if (anterior.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", anterior);
        }
    }

    void pastaPrivadaRecusaLinkEFechaPermissoes()
    {
        QTemporaryDir base;
        const QString esperado = base.path() + QStringLiteral("/orbitel-%1").arg(geteuid());
        QTemporaryDir alheia;
        // In a shared folder someone else may create the expected name first, as a link to a place
        // of their own. PastaPrivada must raise an error instead of following it.
        QVERIFY(QFile::link(alheia.path(), esperado));
        QVERIFY_THROWS_EXCEPTION(EErro, TPastas::PastaPrivada(base.path()));
        // This deletes the link and not the folder it points to, which frees the name for the
        // second half of the test.
        QVERIFY(QFile::remove(esperado));

        QVERIFY(QDir().mkdir(esperado));
        // The mode is set to 0705 explicitly, since what mkdir gives depends on the umask. An
        // existing folder of the user must be accepted, but narrowed to 0700.
        QVERIFY(QFile::setPermissions(esperado, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                    QFileDevice::ReadOther | QFileDevice::ExeOther));
        QCOMPARE(TPastas::PastaPrivada(base.path()), esperado);
        struct stat info{};
        QCOMPARE(lstat(QFile::encodeName(esperado).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
#endif

    void escritaSeguraSubstituiOLinkSemTocarNoAlvo_data()
    {
        QTest::addColumn<bool>("simbolico");
        QTest::newRow("link simbólico") << true;
        // Another name of the same file: writing through it would change the other name too.
        QTest::newRow("link físico") << false;
    }

    void escritaSeguraSubstituiOLinkSemTocarNoAlvo()
    {
        QFETCH(bool, simbolico);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("alvo.txt"), "do usuario");
        const QString alvo = pasta.Arquivo(QStringLiteral("alvo.txt"));
        const QString link = pasta.Arquivo(QStringLiteral("link.txt"));
        if (simbolico) {
            const bool criado = CriarLinkSimbolico(alvo, link);
#ifdef Q_OS_WIN
            if (!criado) {
                QSKIP("this Windows user may not make symbolic links");
            }
#endif
            QVERIFY(criado);
        } else {
            std::error_code erro;
            // The overload with an error code does not throw, so a failure reaches the check below
            // with the system's own message.
            std::filesystem::create_hard_link(CaminhoNativo(alvo), CaminhoNativo(link), erro);
            QVERIFY2(!erro, erro.message().c_str());
        }

        // The write has to replace the directory entry "link.txt" and not open it, because opening
        // would reach the target's content through either kind of link.
        TEscritaSegura::Gravar(link, "novo");

        QCOMPARE(pasta.Ler(QStringLiteral("alvo.txt")), QByteArray("do usuario"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(pasta.Ler(QStringLiteral("link.txt")), QByteArray("novo"));
        // Exactly the target and the new file may remain. Hidden entries are listed too, because a
        // temporary file whose name starts with a dot would otherwise go unnoticed.
        QCOMPARE(QDir(pasta.Caminho()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    void escritaSeguraNaoConfirmadaDeixaOArquivoComoEstava()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("a.txt"), "bom");
        {
            // The inner block ends without a confirmation, so the destructor must throw away the
            // half-written data and its temporary file before the checks run.
            TEscritaSegura escrita(pasta.Arquivo(QStringLiteral("a.txt")));
            escrita.Abrir();
            escrita.Arquivo().write("metade");
        }
        QCOMPARE(pasta.Ler(QStringLiteral("a.txt")), QByteArray("bom"));
        QCOMPARE(QDir(pasta.Caminho()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);

        // A folder at the final name cannot be replaced: an error, and nothing left behind.
        QVERIFY(QDir(pasta.Caminho()).mkdir(QStringLiteral("pasta")));
        QVERIFY_THROWS_EXCEPTION(EErro, TEscritaSegura::Gravar(pasta.Arquivo(QStringLiteral("pasta")), "x"));
        // The filter lists files only, so the folder just made is not counted and the single entry
        // is still a.txt.
        QCOMPARE(QDir(pasta.Caminho()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    }

#ifdef Q_OS_WIN
    // Windows has no permission bits to carry over. What it has instead, a file held open without
    // delete sharing (an editor, an antivirus), makes the write fail, with the old file whole and
    // nothing left beside it.
    void escritaSeguraDeArquivoAbertoPorOutro()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("a.ini"), "bom");
        const QString caminho = pasta.Arquivo(QStringLiteral("a.ini"));
        QFile aberto(caminho);
        QVERIFY(aberto.open(QIODevice::ReadOnly));

        QVERIFY_THROWS_EXCEPTION(EErro, TEscritaSegura::Gravar(caminho, "novo"));
        QVERIFY_THROWS_EXCEPTION(EErro, TEscritaSegura::Gravar(caminho, "novo", TEscritaSegura::Permissoes::SomenteDono));

        // Reading through the handle opened before the attempts shows that the old file was
        // neither truncated nor overwritten by them.
        QCOMPARE(aberto.readAll(), QByteArray("bom"));
        aberto.close();
        QCOMPARE(QDir(pasta.Caminho()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("a.ini")});
        // The same write succeeds once the handle is closed, so the handle alone was the cause of
        // the failures above.
        TEscritaSegura::Gravar(caminho, "novo");
        QCOMPARE(pasta.Ler(QStringLiteral("a.ini")), QByteArray("novo"));
    }

    // Windows keeps the descriptor a file is created with. A file of the program takes what its
    // folder gives a new file, also when it rewrites one; a secret gets its owner alone, and
    // nothing of the folder reaches it.
    void escritaSeguraPermissoesNoWindows_data()
    {
        QTest::addColumn<bool>("existente");
        QTest::addColumn<bool>("segredo");
        QTest::newRow("arquivo novo") << false << false;
        // Qt reads an existing file's permission bits on Windows as open to all.
        QTest::newRow("arquivo reescrito") << true << false;
        QTest::newRow("segredo novo") << false << true;
        QTest::newRow("segredo reescrito") << true << true;
    }

    void escritaSeguraPermissoesNoWindows()
    {
        QFETCH(bool, existente);
        QFETCH(bool, segredo);
        TPastaDeAplicacaoDeTeste pasta;
        const QString caminho = pasta.Arquivo(QStringLiteral("a.ini"));
        if (existente) {
            pasta.Escrever(QStringLiteral("a.ini"), "antigo");
        }
        std::vector<TChamadasAoSistema::Criacao> criacoes;
        std::vector<TChamadasAoSistema::Chamada> chamadas;
        {
            // The recorder lives only around the write. Its lists are taken before it goes out of
            // scope, so the set-up above and the reading below stay out of them.
            TChamadasAoSistema sistema;
            TEscritaSegura::Gravar(caminho, "novo",
                                   segredo ? TEscritaSegura::Permissoes::SomenteDono : TEscritaSegura::Permissoes::Herdadas);
            criacoes = sistema.Criacoes();
            chamadas = sistema.Chamadas();
        }
        QCOMPARE(pasta.Ler(QStringLiteral("a.ini")), QByteArray("novo"));

        // The sibling's creation: the one call that may make a file there.
        const TChamadasAoSistema::Criacao* criacao = nullptr;
        for (const auto& c : criacoes) {
            const QString nome = QFileInfo(QString::fromStdWString(c.caminho)).fileName();
            // These three dispositions can bring a file into being. Opening an existing one is not
            // counted, so the test finds the creation itself and not a later reopening.
            const bool cria = c.disposicao == CREATE_NEW || c.disposicao == CREATE_ALWAYS || c.disposicao == OPEN_ALWAYS;
            if (nome.startsWith(QStringLiteral(".a.ini.")) && cria) {
                QVERIFY2(criacao == nullptr, "the sibling was created twice");
                criacao = &c;
            }
        }
        QVERIFY(criacao != nullptr);
        // CREATE_NEW fails if the name already exists, so the data can never go into a file that
        // somebody else placed there beforehand.
        QCOMPARE(criacao->disposicao, DWORD(CREATE_NEW));
        if (!segredo) {
            QVERIFY2(!criacao->comDescritor, "a descriptor of its own would keep the folder's permissions out");
        } else {
            QVERIFY(criacao->comDescritor);
            // A protected descriptor takes no inherited entries from the folder. Together with
            // exactly one entry, which allows the current user, nobody else is granted access.
            QVERIFY(criacao->protegido);
            QCOMPARE(criacao->entradas.size(), std::size_t(1));
            QCOMPARE(int(criacao->entradas[0].Header.AceType), int(ACCESS_ALLOWED_ACE_TYPE));
            QVERIFY(criacao->doUsuario[0]);
        }
        // Renamed into place as it is: a secret never takes the folder's entries on the way.
        bool renomeado = false;
        for (const auto& chamada : chamadas) {
            if (chamada.tipo == TChamadasAoSistema::Chamada::Tipo::Renomeacao) {
                renomeado = true;
                // Both paths go through Chave before they are compared, so the check does not hang
                // on how each side spells the same path.
                QCOMPARE(TChamadasAoSistema::Chave(chamada.para), TChamadasAoSistema::Chave(QDir::toNativeSeparators(caminho).toStdWString()));
            }
            if (segredo) {
                QVERIFY(chamada.tipo != TChamadasAoSistema::Chamada::Tipo::Heranca);
            }
        }
        QVERIFY(renomeado);
    }
#else
    // Unix permission bits; Windows has its own case above.
    void escritaSeguraPermissoes()
    {
        TPastaDeAplicacaoDeTeste pasta;
        const QString segredo = pasta.Arquivo(QStringLiteral("segredo"));
        TEscritaSegura::Gravar(segredo, "x", TEscritaSegura::Permissoes::SomenteDono);
        // The mask picks the two read bits under test, and an empty result means that neither
        // group nor others may read the secret.
        QCOMPARE(QFileInfo(segredo).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        const QString publico = pasta.Arquivo(QStringLiteral("publico"));
        TEscritaSegura::Gravar(publico, "x");
        QVERIFY(QFileInfo(publico).permissions() & QFileDevice::ReadOther);
        // The existing file gets a mode that a new one would not have: executable by its owner and
        // closed to others. The second write must carry both traits over to the file that replaces
        // it.
        QFile(publico).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TEscritaSegura::Gravar(publico, "y");
        QCOMPARE(QFileInfo(publico).permissions() & (QFileDevice::ExeOwner | QFileDevice::ReadOther),
                 QFileDevice::Permissions(QFileDevice::ExeOwner));
    }
#endif

    void pastaDaAplicacaoSubstituidaPeloAmbiente()
    {
        // The other tests rest on this: while the object lives, the program takes the test folder
        // for its own application folder.
        TPastaDeAplicacaoDeTeste pasta;
        QCOMPARE(TPastas::Aplicacao(), pasta.Caminho());
    }
};

// No window system is needed, so the tests also run on a machine without a display. The .moc file
// has to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TstArquivos)
#include "tst_arquivos.moc"
