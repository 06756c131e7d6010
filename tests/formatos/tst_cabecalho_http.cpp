/*
 * Checks how the head of an HTTP answer is parsed and how its chunked body is taken apart. Two
 * data tables feed the first stages: one row per head for TCabecalhoHttp::Ler, one per chunked
 * body for TLeitorDePedacos, driven through LerPedacos. Other tests cut a head at every length and
 * look at where the readers stop, since the bytes left over belong to whatever follows. The last
 * one runs the fuzzer's own check over its corpus, so that inputs kept there are tried in an
 * ordinary test run too.
 */
#include "VerificacaoCabecalhoHttp.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QTest>

using TResultado = TCabecalhoHttp::TResultado;
using TCorpo = TCabecalhoHttp::TCorpo;
// QTest keeps the table's cells as QVariant, so both enums must be declared as metatypes before
// addColumn and QFETCH name them.
Q_DECLARE_METATYPE(TResultado)
Q_DECLARE_METATYPE(TCorpo)

class TstCabecalhoHttp : public QObject
{
    Q_OBJECT

private slots:
    // In the rows marked invalido the columns after the result are only fillers: cabecalho returns
    // before it compares them.
    void cabecalho_data()
    {
        QTest::addColumn<QByteArray>("dados");
        QTest::addColumn<TResultado>("resultado");
        QTest::addColumn<int>("status");
        QTest::addColumn<TCorpo>("corpo");
        QTest::addColumn<qint64>("tamanho");
        QTest::addColumn<bool>("manter");
        const auto pronto = TResultado::Pronto;
        const auto invalido = TResultado::Invalido;
        // The length announces 12 bytes and only the 5 of "corpo" are there: the head is ready
        // without waiting for its body, and those 5 must stay unconsumed.
        QTest::newRow("tamanho") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\ncorpo") << pronto << 200
                                 << TCorpo::Tamanho << qint64{12} << true;
        // The coding's name matches in any case. The size is -1 wherever the body is not measured
        // by Content-Length, so that it cannot be taken for an empty one.
        QTest::newRow("pedaços") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n") << pronto << 200
                                 << TCorpo::Pedacos << qint64{-1} << true;
        // With neither a length nor chunks only the closing marks the end of the body, so the
        // connection cannot be kept even under HTTP/1.1.
        QTest::newRow("até fechar") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << pronto << 200 << TCorpo::AteFechar
                                    << qint64{-1} << false;
        // Zero is a known length, so the body is still of the kind Tamanho; the field alone turns
        // off what HTTP/1.1 keeps by default.
        QTest::newRow("Connection: close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                                           << pronto << 200 << TCorpo::Tamanho << qint64{0} << false;
        QTest::newRow("1.0 sem keep-alive") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n") << pronto << 200
                                            << TCorpo::Tamanho << qint64{1} << false;
        QTest::newRow("1.0 com keep-alive")
            << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\n") << pronto << 200
            << TCorpo::Tamanho << qint64{1} << true;
        // A 304 has no body whatever length it states: the 99 is dropped, and waiting for those
        // bytes on a kept connection would hang.
        QTest::newRow("304 sem corpo") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n") << pronto
                                       << 304 << TCorpo::Nenhum << qint64{-1} << true;
        QTest::newRow("só LF, sem frase") << QByteArray("HTTP/1.1 302\nLocation: /b\n\n") << pronto << 302
                                          << TCorpo::AteFechar << qint64{-1} << false;
        // Refused although both values agree: a repeated length is never merged, and the next row
        // holds the list form to the same rule.
        QTest::newRow("dois Content-Length iguais")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n") << invalido << 0
            << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("Content-Length em lista") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n")
                                                 << invalido << 0 << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("Content-Length negativo") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n")
                                                 << invalido << 0 << TCorpo::AteFechar << qint64{-1} << false;
        // Twenty digits, above the 9223372036854775807 that a qint64 holds: the value must be
        // refused, not wrapped or cut.
        QTest::newRow("Content-Length enorme")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n") << invalido << 0
            << TCorpo::AteFechar << qint64{-1} << false;
        // Two ways of finding the body's end could disagree, and bytes of one answer would then be
        // read as the next.
        QTest::newRow("Transfer-Encoding e Content-Length")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n") << invalido << 0
            << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("dois Transfer-Encoding")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n")
            << invalido << 0 << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("Transfer-Encoding gzip") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n")
                                                << invalido << 0 << TCorpo::AteFechar << qint64{-1} << false;
        // The leading space would make the second line a continuation of X-A, while a laxer reader
        // would see a Content-Length there.
        QTest::newRow("linha dobrada") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 5\r\n\r\n") << invalido
                                       << 0 << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("espaço antes dos dois-pontos")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n") << invalido << 0 << TCorpo::AteFechar
            << qint64{-1} << false;
        QTest::newRow("CR solto no valor") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\rContent-Length: 5\r\n\r\n") << invalido
                                           << 0 << TCorpo::AteFechar << qint64{-1} << false;
        // The size is passed by hand because QByteArray would stop at the null byte if it measured
        // the text itself; the -1 leaves out the literal's own terminator.
        static const char nulo[] = "HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\n";
        QTest::newRow("nulo no valor") << QByteArray(nulo, sizeof nulo - 1) << invalido << 0
                                       << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("HTTP/2") << QByteArray("HTTP/2 200\r\n\r\n") << invalido << 0 << TCorpo::AteFechar << qint64{-1}
                                << false;
        QTest::newRow("status de dois algarismos") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << invalido << 0
                                                   << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("não é HTTP") << QByteArray("<html>\r\n\r\n") << invalido << 0 << TCorpo::AteFechar << qint64{-1}
                                    << false;
        QTest::newRow("linha longa demais")
            << QByteArray("HTTP/1.1 200 OK\r\nX-A: " + QByteArray(TCabecalhoHttp::kLinhaMaxima, 'a') + "\r\n\r\n")
            << invalido << 0 << TCorpo::AteFechar << qint64{-1} << false;
        // Without a line end this must already be Invalido, not Incompleto, or a sender that never
        // ends its line would keep the caller gathering bytes.
        QTest::newRow("linha longa, ainda sem fim")
            << QByteArray("HTTP/1.1 200 OK\r\nX-A: " + QByteArray(TCabecalhoHttp::kLinhaMaxima, 'a')) << invalido << 0
            << TCorpo::AteFechar << qint64{-1} << false;
        QTest::newRow("campos demais")
            << QByteArray("HTTP/1.1 200 OK\r\n" + QByteArray("X-A: 1\r\n").repeated(TCabecalhoHttp::kCamposMaximos + 1) +
                          "\r\n")
            << invalido << 0 << TCorpo::AteFechar << qint64{-1} << false;
    }

    void cabecalho()
    {
        QFETCH(QByteArray, dados);
        QFETCH(TResultado, resultado);
        QFETCH(int, status);
        QFETCH(TCorpo, corpo);
        QFETCH(qint64, tamanho);
        QFETCH(bool, manter);
        TCabecalhoHttp lido;
        qsizetype usados = 0;
        QCOMPARE(TCabecalhoHttp::Ler(dados.constData(), dados.size(), lido, usados), resultado);
        if (resultado != TResultado::Pronto) {
            // A refusal has to carry a text saying why, which VerificarRespostaHttp demands as
            // well.
            QVERIFY(!lido.erro.isEmpty());
            return;
        }
        QCOMPARE(lido.status, status);
        QCOMPARE(lido.corpo, corpo);
        QCOMPARE(lido.tamanho, tamanho);
        QCOMPARE(lido.manterConexao, manter);
        // The expected end is found apart from the parser, by searching for the empty line in
        // either form. In the first row both sides must be "corpo"; taking one byte more or less
        // would show here.
        QCOMPARE(dados.mid(usados), dados.mid(dados.indexOf("\n\n") >= 0 ? dados.indexOf("\n\n") + 2 : dados.indexOf("\r\n\r\n") + 4));
    }

    // A head arrives in any number of pieces: until its empty line, it is only incomplete.
    void cabecalhoEmPedacos()
    {
        const QByteArray dados("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nETag: \"v1\"\r\n"
                               "Content-Length: 5\r\n\r\n");
        // The longest piece lacks just the final LF. Starting usados at -1 shows that the reader
        // itself sets it to 0, so a caller can keep all its bytes and try again from the start.
        for (qsizetype n = 0; n < dados.size(); ++n) {
            TCabecalhoHttp lido;
            qsizetype usados = -1;
            QVERIFY2(TCabecalhoHttp::Ler(dados.constData(), n, lido, usados) == TResultado::Incompleto,
                     qPrintable(QString::number(n)));
            QCOMPARE(usados, qsizetype{0});
        }
        TCabecalhoHttp lido;
        qsizetype usados = 0;
        QCOMPARE(TCabecalhoHttp::Ler(dados.constData(), dados.size(), lido, usados), TResultado::Pronto);
        QCOMPARE(usados, dados.size());
        QCOMPARE(lido.frase, QByteArray("Partial Content"));
        // Names are looked up in lower case though they came as ETag and Content-Range, and the
        // quotes stay part of the value.
        QCOMPARE(lido.Valor("etag"), QByteArray("\"v1\""));
        QCOMPARE(lido.Valor("content-range"), QByteArray("bytes 5-9/10"));
    }

    void pedacos_data()
    {
        QTest::addColumn<QByteArray>("dados");
        QTest::addColumn<bool>("valido");
        QTest::addColumn<QByteArray>("corpo");
        // Sizes are hexadecimal: A stands for the ten digits that follow. The extension after the
        // semicolon and the trailer field must not reach the body.
        QTest::newRow("dois pedaços e rodapé") << QByteArray("5\r\nabcde\r\nA;ext=1\r\n0123456789\r\n0\r\nX-Fim: 1\r\n\r\n")
                                               << true << QByteArray("abcde0123456789");
        // Leading zeros do not count against the size: what is limited is the value, here 3, and
        // not the number of digits.
        QTest::newRow("zeros à esquerda") << QByteArray("0000000000000000003\r\nabc\r\n0\r\n\r\n") << true << QByteArray("abc");
        QTest::newRow("só LF") << QByteArray("3\nabc\n0\n\n") << true << QByteArray("abc");
        // After the three announced bytes a line end is due, and "d" stands in its place.
        QTest::newRow("pedaço maior do que o anunciado") << QByteArray("3\r\nabcdef\r\n0\r\n\r\n") << false << QByteArray();
        // The size line itself must be refused: were it accepted, two bytes of data would leave
        // the reader at Continua.
        QTest::newRow("tamanho que não cabe") << QByteArray("1000000000000000\r\nab") << false << QByteArray();
        QTest::newRow("tamanho negativo") << QByteArray("-1\r\nab") << false << QByteArray();
        QTest::newRow("sem tamanho") << QByteArray(";x\r\nab") << false << QByteArray();
        QTest::newRow("lixo depois do tamanho") << QByteArray("3 x\r\nabc\r\n0\r\n\r\n") << false << QByteArray();
        // The value stays zero however many digits come, so only the limit on the line's length
        // can stop this one.
        QTest::newRow("linha de tamanho sem fim") << QByteArray(TLeitorDePedacos::kLinhaMaxima + 1, '0') << false
                                                  << QByteArray();
    }

    // The same body whether the bytes come at once or one by one.
    void pedacos()
    {
        QFETCH(QByteArray, dados);
        QFETCH(bool, valido);
        QFETCH(QByteArray, corpo);
        // Steps of 1 split every CRLF and size line; steps of 4 cut the first row after "5\r\na",
        // inside a chunk's data.
        for (const qsizetype passo : {qsizetype{0}, qsizetype{1}, qsizetype{4}}) {
            QByteArray lido;
            TLeitorDePedacos::TResultado fim{};
            QVERIFY(LerPedacos(dados, passo, lido, fim));
            QCOMPARE(fim, valido ? TLeitorDePedacos::TResultado::Fim : TLeitorDePedacos::TResultado::Invalido);
            // A refused body may have handed over bytes before the fault was met, so its content
            // is not compared.
            if (valido) {
                QCOMPARE(lido, corpo);
            }
        }
    }

    // What comes after the body's end is not the body's.
    void fimDosPedacosNaoConsomeOResto()
    {
        const QByteArray dados("2\r\nab\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n");
        TLeitorDePedacos leitor;
        qsizetype posicao = 0;
        TLeitorDePedacos::TResultado fim = TLeitorDePedacos::TResultado::Continua;
        // The reader is called directly because LerPedacos does not tell where it stopped. The
        // body ends after 12 bytes, and on a kept connection the next answer begins there.
        while (fim == TLeitorDePedacos::TResultado::Continua) {
            qsizetype usados = 0;
            const char* trecho = nullptr;
            qsizetype tamanho = 0;
            fim = leitor.Ler(dados.constData() + posicao, dados.size() - posicao, usados, trecho, tamanho);
            posicao += usados;
        }
        QCOMPARE(fim, TLeitorDePedacos::TResultado::Fim);
        QCOMPARE(dados.mid(posicao), QByteArray("HTTP/1.1 200 OK\r\n"));
    }

    void corpusDoFuzzer()
    {
        QCOMPARE(RejeitadosDoCorpus(QStringLiteral(ORBITEL_CORPUS_HTTP), VerificarRespostaHttp), QStringList());
    }
};

// No window system is needed, and the moc output is included below because the Q_OBJECT class
// lives in a source file.
QTEST_GUILESS_MAIN(TstCabecalhoHttp)
#include "tst_cabecalho_http.moc"
