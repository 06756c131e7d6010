/*
 * Floods the progress adapter from a pool thread while the receiving thread is blocked, then pins
 * which signals come out and in what order; a second test feeds it sizes beyond 32 bits. In both,
 * the calls only leave values behind and the signals come once this thread's event loop turns, so
 * the checks wait with the QTRY macros instead of reading at once.
 */
#include "download/ProgressoCoalescido.h"

#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

#include <limits>

// The adapter that brings a run's progress to the window's thread.
class TstProgresso : public QObject
{
    Q_OBJECT

private slots:
    void muitasChamadasViramUmaEntrega()
    {
        TProgressoCoalescido progresso;
        QStringList ordem;
        connect(&progresso, &TProgressoCoalescido::MaximoAlterado, this,
                [&](int v) { ordem << QStringLiteral("max %1").arg(v); });
        connect(&progresso, &TProgressoCoalescido::PosicaoAlterada, this,
                [&](int v) { ordem << QStringLiteral("pos %1").arg(v); });
        connect(&progresso, &TProgressoCoalescido::ContadorAlterado, this,
                [&](const QString& t) { ordem << t; });
        connect(&progresso, &TProgressoCoalescido::NomeArquivoAlterado, this,
                [&](const QString& t) { ordem << t; });
        connect(&progresso, &TProgressoCoalescido::RotulosVisiveisAlterado, this,
                [&](bool v) { ordem << QStringLiteral("visiveis %1").arg(v); });

        // This thread handles no event while the worker reports, as when the window is busy
        // painting: everything it said must arrive as one delivery of the latest values.
        QtConcurrent::run([&progresso] {
            progresso.RotulosVisiveis(true);
            for (int i = 1; i <= 20000; ++i) {
                progresso.Contador(QStringLiteral("(FA - %1 de 20000)").arg(i));
                progresso.NomeArquivo(QStringLiteral("Arquivo: %1.dll").arg(i));
                progresso.Posicao(i);
                progresso.Maximo(20000);
            }
        }).waitForFinished();
        QTRY_VERIFY(!ordem.isEmpty());
        // The wait above ends with the first signal. Three more intervals give a second delivery
        // time to show up in the list and break the comparison.
        QTest::qWait(3 * TProgressoCoalescido::kIntervaloPadraoMs);
        // The maximum comes before the position although the worker reports them the other way
        // round.
        QCOMPARE(ordem, QStringList({QStringLiteral("visiveis 1"), QStringLiteral("(FA - 20000 de 20000)"),
                                     QStringLiteral("Arquivo: 20000.dll"), QStringLiteral("max 20000"),
                                     QStringLiteral("pos 20000")}));

        // A later change is delivered too, and only what changed.
        ordem.clear();
        progresso.RotulosVisiveis(false);
        QTRY_COMPARE(ordem, QStringList{QStringLiteral("visiveis 0")});
    }

    void tamanhosAlemDoInteiro()
    {
        TProgressoCoalescido progresso;
        QSignalSpy maximo(&progresso, &TProgressoCoalescido::MaximoAlterado);
        QSignalSpy posicao(&progresso, &TProgressoCoalescido::PosicaoAlterada);
        // 5368709120 does not fit the int the signals carry (at most 2147483647), so both values
        // must come out scaled down by the same factor.
        const qint64 cincoGiB = 5LL << 30;
        progresso.Posicao(cincoGiB / 2);
        progresso.Maximo(cincoGiB);
        QTRY_COMPARE(posicao.size(), 1);
        const qint64 max = maximo.at(0).at(0).toInt();
        const qint64 pos = posicao.at(0).at(0).toInt();
        // The scaled maximum must still use more than half of the int range. Division by 4, for
        // example, gives 1342177280 and 671088640, which pass both checks.
        QVERIFY(max > std::numeric_limits<int>::max() / 2);
        QCOMPARE(pos * 2, max);
    }
};

QTEST_GUILESS_MAIN(TstProgresso)
#include "tst_progresso.moc"
