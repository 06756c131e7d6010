/*
 * Checks the record that lets a download resume: TextoDaRetomada() writes it for an address, and
 * LerRetomada() gives back the validator and the byte count, or nothing. The reader is tried on
 * text in memory and, through its overload for a path, on a file. Exemplo() is a good record
 * written out by hand, which the tests cut, alter or lengthen. VerificarRegistroDeRetomada must
 * hold for good and refused records alike.
 */
#include "VerificacaoRegistroDeRetomada.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Four lines, each closed by a line feed: format and version, encoded address, validator and byte
// count. It is spelled out instead of taken from TextoDaRetomada(), so a change of format on both
// sides at once still shows here.
QByteArray Exemplo()
{
    return "orbitel-retomada 1\n" + EnderecoDaRetomadaDeTeste().toEncoded() + "\n\"v1\"\n500\n";
}

} // namespace

// The record lies beside the part in a download folder: what it says decides which bytes a
// request asks for and which file they are appended to.
class TstRegistroDeRetomada : public QObject
{
    Q_OBJECT

private slots:
    void leOQueGravou_data()
    {
        QTest::addColumn<QUrl>("endereco");
        QTest::addColumn<QByteArray>("validador");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("ETag") << EnderecoDaRetomadaDeTeste() << QByteArray("\"5f3a-1b\"") << qint64{500};
        QTest::newRow("data") << EnderecoDaRetomadaDeTeste() << QByteArray("Mon, 04 Jan 2027 10:00:00 GMT") << qint64{1};
        QUrl comEscapes(QStringLiteral("https://localhost:8443/orbitel/orbitel/pasta/"));
        // DecodedMode takes "#", "%" and "?" as characters of the name. Parsed as part of an
        // address, "#" would start a fragment and "?" a query, and the name would be cut.
        comEscapes.setPath(comEscapes.path() + QStringLiteral("a #1%?ção.bin"), QUrl::DecodedMode);
        QTest::newRow("nome com #, %, ? e acentos") << comEscapes << QByteArray("\"v1\"") << qint64{4096};
        // Both fields at their limit: 1024 is the longest validator accepted, as the row with 1025
        // below is refused, and the count is the largest qint64.
        QTest::newRow("o maior tamanho") << EnderecoDaRetomadaDeTeste() << QByteArray(1024, 'x') << qint64{9223372036854775807};
    }

    void leOQueGravou()
    {
        QFETCH(QUrl, endereco);
        QFETCH(QByteArray, validador);
        QFETCH(qint64, bytes);
        const QByteArray gravado = TextoDaRetomada(endereco, {validador, bytes});
        const std::optional<TRetomada> lido = LerRetomada(gravado, endereco);
        QVERIFY(lido);
        QCOMPARE(lido->validador, validador);
        QCOMPARE(lido->bytes, bytes);
        QVERIFY(VerificarRegistroDeRetomada(gravado, endereco));
        // Written for one address, it continues nothing of another.
        QVERIFY(!LerRetomada(gravado, endereco.adjusted(QUrl::RemoveFilename)));
    }

    // A record cut anywhere (a crash before the disk had it all) continues nothing.
    void cortadoNaoELido()
    {
        const QByteArray gravado = Exemplo();
        for (qsizetype n = 0; n < gravado.size(); ++n) {
            QVERIFY2(!LerRetomada(gravado.left(n), EnderecoDaRetomadaDeTeste()), qPrintable(QString::number(n)));
        }
    }

    void recusaOQueNaoEscreveria_data()
    {
        QTest::addColumn<QByteArray>("de");
        QTest::addColumn<QByteArray>("para");
        QTest::newRow("outra versão") << QByteArray("retomada 1") << QByteArray("retomada 2");
        QTest::newRow("outro endereço") << QByteArray("EXE/binario.bin") << QByteArray("EXE/outro.bin");
        // Same path on another port: the server is part of the match too.
        QTest::newRow("o endereço de outro servidor") << QByteArray("localhost:8443") << QByteArray("localhost:8444");
        QTest::newRow("validador vazio") << QByteArray("\"v1\"") << QByteArray();
        QTest::newRow("validador com retorno de carro") << QByteArray("\"v1\"") << QByteArray("\"v1\"\r");
        QTest::newRow("validador com controle") << QByteArray("\"v1\"") << QByteArray("\"v\x01\"");
        QTest::newRow("validador fora de ASCII") << QByteArray("\"v1\"") << QByteArray("\"v\xc3\xa7\"");
        QTest::newRow("validador longo demais") << QByteArray("\"v1\"") << QByteArray(1025, 'x');
        // A count of 1 is read in leOQueGravou(), so zero is the first value refused.
        QTest::newRow("tamanho zero") << QByteArray("\n500\n") << QByteArray("\n0\n");
        QTest::newRow("tamanho negativo") << QByteArray("\n500\n") << QByteArray("\n-500\n");
        QTest::newRow("tamanho que não cabe") << QByteArray("\n500\n") << QByteArray("\n99999999999999999999\n");
        QTest::newRow("tamanho em texto") << QByteArray("\n500\n") << QByteArray("\nquinhentos\n");
        QTest::newRow("linha a mais") << QByteArray("\n500\n") << QByteArray("\n500\n600\n");
        // Without its line feed a count cannot be told from a cut one: "500" may be the start of
        // "5000".
        QTest::newRow("sem o fim da linha") << QByteArray("\n500\n") << QByteArray("\n500");
        QTest::newRow("maior que um registro") << QByteArray("\"v1\"") << "\"" + QByteArray(9000, 'x') + "\"";
    }

    void recusaOQueNaoEscreveria()
    {
        QFETCH(QByteArray, de);
        QFETCH(QByteArray, para);
        QByteArray gravado = Exemplo();
        // Shows that the record is good before the change, so the refusal below is due to the
        // replaced piece.
        QVERIFY(LerRetomada(gravado, EnderecoDaRetomadaDeTeste()));
        QVERIFY(gravado.contains(de));
        gravado.replace(de, para);
        QVERIFY(!LerRetomada(gravado, EnderecoDaRetomadaDeTeste()));
        // The check has to hold for a refused record as well.
        QVERIFY(VerificarRegistroDeRetomada(gravado));
    }

    void leDoArquivo()
    {
        QTemporaryDir pasta;
        const QString caminho = pasta.filePath(QStringLiteral(".binario.bin.retomada"));
        // The file does not exist yet, and a missing record reads as nothing to resume.
        QVERIFY(!LerRetomada(caminho, EnderecoDaRetomadaDeTeste()));
        QFile arquivo(caminho);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(Exemplo());
        // QFile buffers its writes, and the reader opens the file by its path, so the record must
        // leave the buffer first. The file stays open, and the next write lands right after the
        // record.
        arquivo.flush();
        const std::optional<TRetomada> lido = LerRetomada(caminho, EnderecoDaRetomadaDeTeste());
        QVERIFY(lido);
        QCOMPARE(lido->bytes, qint64{500});
        // A good record followed by a mass of anything is not one of ours.
        arquivo.write(QByteArray(9000, '\n'));
        arquivo.close();
        QVERIFY(!LerRetomada(caminho, EnderecoDaRetomadaDeTeste()));
    }

    void corpusDoFuzzer()
    {
        // The check can also be given an address, so the lambda narrows it to the single argument
        // the corpus helper passes.
        QCOMPARE(RejeitadosDoCorpus(QStringLiteral(ORBITEL_CORPUS_DA_RETOMADA), [](const QByteArray& conteudo) { return VerificarRegistroDeRetomada(conteudo); }), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstRegistroDeRetomada)
#include "tst_registro_de_retomada.moc"
