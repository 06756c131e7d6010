/*
 * Checks LerIntervalo(), which turns the text of a byte range such as "bytes 500-999/1000" into
 * start, end and total, or into nothing. The rows of le_data() pair each text with the expected
 * outcome, and le() also passes each one, accepted or refused, through
 * VerificarIntervaloDoConteudo, the same check the corpus test uses.
 */
#include "VerificacaoIntervaloDoConteudo.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QTest>

// A 206 continues a part only with the very range asked for; a header that reads as some other
// range, or as one at all when it is not, lets a short or misplaced body into the file.
class TstIntervaloDoConteudo : public QObject
{
    Q_OBJECT

private slots:
    void le_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<bool>("valido");
        QTest::addColumn<qint64>("inicio");
        QTest::addColumn<qint64>("fim");
        QTest::addColumn<qint64>("total");
        // The end is inclusive: 500-999 is 500 bytes, and 999 is the last position of a total of
        // 1000.
        QTest::newRow("o resto") << QByteArray("bytes 500-999/1000") << true << qint64{500} << qint64{999} << qint64{1000};
        QTest::newRow("um byte") << QByteArray("bytes 0-0/1") << true << qint64{0} << qint64{0} << qint64{1};
        QTest::newRow("espaços em volta") << QByteArray("  bytes  10-19/20 \r\n") << true << qint64{10} << qint64{19}
                                          << qint64{20};
        // The total is the largest qint64, and the end is the last position it allows, so any sum
        // past the total would overflow.
        QTest::newRow("o maior total") << QByteArray("bytes 9223372036854775805-9223372036854775806/9223372036854775807")
                                       << true << qint64{9223372036854775805} << qint64{9223372036854775806}
                                       << qint64{9223372036854775807};
        // Short of the end: read as it is, so that the caller sees the body is not the rest.
        QTest::newRow("antes do fim") << QByteArray("bytes 500-899/1000") << true << qint64{500} << qint64{899}
                                      << qint64{1000};

        // The zeros only fill the columns a row must have; le() does not compare them when valido
        // is false.
        const auto recusado = [](const char* nome, const QByteArray& texto) {
            QTest::newRow(nome) << texto << false << qint64{0} << qint64{0} << qint64{0};
        };
        recusado("vazio", QByteArray());
        recusado("total desconhecido", "bytes 500-999/*");
        recusado("só o total", "bytes */1000");
        recusado("sem total", "bytes 500-999");
        recusado("outra unidade", "items 500-999/1000");
        recusado("unidade colada", "bytes500-999/1000");
        recusado("dois intervalos", "bytes 0-4/10, 5-9/10");
        recusado("fim antes do início", "bytes 5-4/10");
        // With a total of 10 the last position is 9, so an end of 10 is already outside.
        recusado("fim no total", "bytes 0-10/10");
        recusado("total zero", "bytes 0-0/0");
        recusado("início negativo", "bytes -5-9/10");
        recusado("sinal", "bytes +5-9/10");
        // Spaces are accepted around the range and after the unit, as in "espaços em volta", but
        // not between the numbers.
        recusado("espaço dentro", "bytes 0 - 9/10");
        recusado("hexadecimal", "bytes 0x0-0x9/0x10");
        recusado("total que não cabe", "bytes 0-9/99999999999999999999");
        // The end is one more than the largest qint64, while the total still fits.
        recusado("fim que não cabe", "bytes 0-9223372036854775808/9223372036854775807");
        // The explicit 13 keeps the null and the "/10" after it in the text.
        recusado("nulo no número", QByteArray("bytes 0-9\0/10", 13));
        // By value this is still 0-9/10, so it is not a number too large that gets it refused; the
        // text is 107 bytes long.
        recusado("longo demais", "bytes 0-" + QByteArray(95, '0') + "9/10");
    }

    void le()
    {
        QFETCH(QByteArray, texto);
        QFETCH(bool, valido);
        QFETCH(qint64, inicio);
        QFETCH(qint64, fim);
        QFETCH(qint64, total);
        const std::optional<TIntervalo> intervalo = LerIntervalo(texto);
        // A mismatch ends the test here, so the fields below are read only from an interval that
        // exists.
        QCOMPARE(intervalo.has_value(), valido);
        if (valido) {
            QCOMPARE(intervalo->inicio, inicio);
            QCOMPARE(intervalo->fim, fim);
            QCOMPARE(intervalo->total, total);
        }
        QVERIFY(VerificarIntervaloDoConteudo(texto));
    }

    void corpusDoFuzzer()
    {
        QCOMPARE(RejeitadosDoCorpus(QStringLiteral(ORBITEL_CORPUS_DO_INTERVALO), VerificarIntervaloDoConteudo), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstIntervaloDoConteudo)
#include "tst_intervalo_do_conteudo.moc"
