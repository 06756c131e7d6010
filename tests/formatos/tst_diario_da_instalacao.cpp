/*
 * Checks the installation journal as text: Ler() must give back what Serializar() wrote, byte for
 * byte, and must refuse what Serializar() would never write. The tests of reading and writing
 * start from Exemplo(), a journal with one history entry and two files, and then cut its text,
 * swap a piece of it or spoil a field. The corpus test instead runs stored inputs through
 * VerificarDiarioDaInstalacao.
 */
#include "VerificacaoDiarioDaInstalacao.h"
#include "support/Fixtures.h"

#include "escrita/Excecoes.h"

#include <QDir>
#include <QTest>

namespace {

// The rows of recusaOQueNaoEscreveria_data() search the serialized text for these very values, so
// a change here has to be carried over to them. The folder's ending "0123456789ab" is shorter than
// the first file's "0123456789abcdef", so replacing the latter leaves the folder alone.
TDiarioDaInstalacao Exemplo()
{
    TDiarioDaInstalacao diario;
    diario.PastaTemp = QStringLiteral("/tmp/orbitel-0/InstalacaoVT-0123456789ab");
    diario.Pronto = true;
    diario.Historico.push_back({QStringLiteral("04/01/2027 10:00:00"), QStringLiteral("VE"), QStringLiteral("Atualização"),
                                QStringLiteral("3.1"), QStringLiteral("3.2")});
    diario.Arquivos.push_back({QStringLiteral("/opt/app/VE.exe"), QStringLiteral("0123456789abcdef"), 4096, 1577836800000, true});
    // Zeros, false and an accented folder exercise the values the first file does not.
    diario.Arquivos.push_back({QStringLiteral("/opt/app/Relatórios/r1.fr3"), QStringLiteral("fedcba9876543210"), 0, 0, false});
    return diario;
}

} // namespace

class TstDiarioDaInstalacao : public QObject
{
    Q_OBJECT

private slots:
    void leOQueGravou()
    {
        const QByteArray gravado = Exemplo().Serializar();
        const std::optional<TDiarioDaInstalacao> lido = TDiarioDaInstalacao::Ler(gravado);
        QVERIFY(lido);
        // Comparing the two texts covers whatever Serializar() writes, without a field by field
        // comparison.
        QCOMPARE(lido->Serializar(), gravado);
        QVERIFY(lido->Pronto);
        QCOMPARE(lido->Arquivos.size(), std::size_t{2});
        QCOMPARE(lido->Arquivos[1].destino, QStringLiteral("/opt/app/Relatórios/r1.fr3"));
        // The new file's name stays in the destination's folder: a dot, the name, the file's own
        // mark and ".novo". For "r1.fr3" that gives ".r1.fr3.fedcba9876543210.novo".
        QCOMPARE(TDiarioDaInstalacao::Novo(lido->Arquivos[1]), QStringLiteral("/opt/app/Relatórios/.r1.fr3.fedcba9876543210.novo"));
        QCOMPARE(lido->Historico.at(0)[2], QStringLiteral("Atualização"));
    }

    // A journal cut anywhere (a disk that lost its end) is no journal at all.
    void cortadoNaoELido()
    {
        const QByteArray gravado = Exemplo().Serializar();
        // The loop stops one byte short of the whole text, the length that must be read. The
        // message carries n, the length that was wrongly accepted.
        for (qsizetype n = 0; n < gravado.size(); ++n) {
            QVERIFY2(!TDiarioDaInstalacao::Ler(gravado.left(n)), qPrintable(QString::number(n)));
        }
    }

    void recusaOQueNaoEscreveria_data()
    {
        QTest::addColumn<QByteArray>("de");
        QTest::addColumn<QByteArray>("para");
        QTest::newRow("outra versão") << QByteArray("instalacao\t1") << QByteArray("instalacao\t2");
        QTest::newRow("caminho relativo") << QByteArray("/opt/app/VE.exe") << QByteArray("app/VE.exe");
        QTest::newRow("subida de pasta") << QByteArray("/opt/app/VE.exe") << QByteArray("/opt/app/../../etc/VE.exe");
        QTest::newRow("barra invertida") << QByteArray("/opt/app/VE.exe") << QByteArray("/opt/app\\..\\VE.exe");
        QTest::newRow("sem nome") << QByteArray("/opt/app/VE.exe") << QByteArray("/");
        QTest::newRow("marca curta") << QByteArray("0123456789abcdef") << QByteArray("0123456789abcde");
        // Still 16 characters, so it is the slash that is refused and not the length.
        QTest::newRow("marca com barra") << QByteArray("0123456789abcdef") << QByteArray("0123456789abc/ef");
        QTest::newRow("tamanho negativo") << QByteArray("\t4096\t") << QByteArray("\t-4096\t");
        QTest::newRow("tamanho com sinal") << QByteArray("\t4096\t") << QByteArray("\t+4096\t");
        QTest::newRow("zero à esquerda") << QByteArray("\t4096\t") << QByteArray("\t04096\t");
        QTest::newRow("tamanho enorme") << QByteArray("\t4096\t") << QByteArray("\t99999999999999999999\t");
        // The closing line counts the history entries and the files, here 1 and 2; a count of 3 no
        // longer matches the two files above it.
        QTest::newRow("contagem errada") << QByteArray("fim\t1\t2") << QByteArray("fim\t1\t3");
        QTest::newRow("estado desconhecido") << QByteArray("estado\tcolocando") << QByteArray("estado\tpronto");
        QTest::newRow("campo a mais") << QByteArray("\t3.1\t3.2") << QByteArray("\t3.1\t3.2\textra");
        QTest::newRow("retorno de carro") << QByteArray("InstalacaoVT-") << QByteArray("InstalacaoVT\r-");
        QTest::newRow("fora de UTF-8") << QByteArray("Atualiza\xc3\xa7\xc3\xa3o") << QByteArray("Atualiza\xe7\xe3o");
        // The length is given because a plain literal would end at the null: 15 characters of
        // path, the null and the "x" make 17.
        QTest::newRow("nulo no caminho") << QByteArray("/opt/app/VE.exe") << QByteArray("/opt/app/VE.exe\0x", 17);
        // The empty replacement takes the history line out, and the test body puts it back after
        // the files.
        QTest::newRow("histórico depois dos arquivos") << QByteArray("historico\t04/01/2027 10:00:00\tVE\tAtualização\t3.1\t3.2\n")
                                                       << QByteArray();
    }

    void recusaOQueNaoEscreveria()
    {
        QFETCH(QByteArray, de);
        QFETCH(QByteArray, para);
        QByteArray gravado = Exemplo().Serializar();
        // A row whose text has left the journal would otherwise change nothing, and the failure
        // would seem to be the reader's.
        QVERIFY(gravado.contains(de));
        gravado.replace(de, para);
        if (para.isEmpty()) {
            // Placed just before the closing line, the entry keeps the counts at 1 and 2, so the
            // order is all that is wrong.
            gravado.replace("fim\t1\t2", "historico\t04/01/2027 10:00:00\tVE\tAtualização\t3.1\t3.2\nfim\t1\t2");
        }
        QVERIFY(!TDiarioDaInstalacao::Ler(gravado));
    }

    void naoGravaOQueNaoLeria()
    {
        TDiarioDaInstalacao diario = Exemplo();
        // A line break inside a field would split the entry in two when read, so Serializar()
        // throws instead of writing it.
        diario.Historico[0][3] = QStringLiteral("3.1\n3.2");
        QVERIFY_THROWS_EXCEPTION(EErro, diario.Serializar());
        // Starts afresh, so that the second throw cannot come from the first spoiled field.
        diario = Exemplo();
        diario.Arquivos[0].destino = QStringLiteral("/opt/app/./VE.exe");
        QVERIFY_THROWS_EXCEPTION(EErro, diario.Serializar());
    }

    void corpusDoFuzzer()
    {
        QCOMPARE(RejeitadosDoCorpus(QStringLiteral(ORBITEL_CORPUS_DO_DIARIO), VerificarDiarioDaInstalacao), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstDiarioDaInstalacao)
#include "tst_diario_da_instalacao.moc"
