#include "support/Fixtures.h"

#include "support/Encerramento.h"
#include "support/TrabalhosEmAndamento.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

// The registry of work a restart must not cut off.
class TstTrabalhosEmAndamento : public QObject
{
    Q_OBJECT

private slots:
    void contaERegistrosAninhados()
    {
        QCOMPARE(TTrabalhosEmAndamento::Quantidade(), 0);
        QVERIFY(TTrabalhosEmAndamento::AguardarTodos(0));
        {
            const TTrabalhosEmAndamento::TRegistro download;
            const TTrabalhosEmAndamento::TRegistro backup;
            QCOMPARE(TTrabalhosEmAndamento::Quantidade(), 2);
            QVERIFY(!TTrabalhosEmAndamento::AguardarTodos(0));
        }
        QCOMPARE(TTrabalhosEmAndamento::Quantidade(), 0);
        // An unmatched end never takes the count below zero, which would hide the next work.
        TTrabalhosEmAndamento::Terminar();
        const TTrabalhosEmAndamento::TRegistro outro;
        QCOMPARE(TTrabalhosEmAndamento::Quantidade(), 1);
    }

    // On the UI thread the wait lets events through: here the very event that ends the work.
    void naThreadDaInterfaceOsEventosContinuam()
    {
        auto trabalho = std::make_unique<TTrabalhosEmAndamento::TRegistro>();
        QTimer::singleShot(20, [&trabalho] { trabalho.reset(); });
        QVERIFY(TTrabalhosEmAndamento::AguardarTodos(600000));
        QVERIFY(!trabalho);
    }

    void trabalhoDeOutraThread()
    {
        auto trabalho = std::make_unique<TTrabalhosEmAndamento::TRegistro>();
        // A worker waits for work that the UI thread ends.
        QFuture<bool> espera = QtConcurrent::run([] { return TTrabalhosEmAndamento::AguardarTodos(600000); });
        QTimer::singleShot(20, [&trabalho] { trabalho.reset(); });
        AguardarProcessandoEventos(espera);
        QVERIFY(espera.result());

        // And the UI thread waits for work on a worker.
        QFuture<void> tarefa = QtConcurrent::run([] {
            const TTrabalhosEmAndamento::TRegistro registro;
            QThread::msleep(20);
        });
        while (TTrabalhosEmAndamento::Quantidade() == 0 && !tarefa.isFinished()) {
            QThread::yieldCurrentThread();
        }
        QVERIFY(TTrabalhosEmAndamento::AguardarTodos(600000));
        tarefa.waitForFinished();
    }

    void limiteVencido()
    {
        const TTrabalhosEmAndamento::TRegistro trabalho;
        QVERIFY(!TTrabalhosEmAndamento::AguardarTodos(30));
        QFuture<bool> espera = QtConcurrent::run([] { return TTrabalhosEmAndamento::AguardarTodos(30); });
        QVERIFY(!espera.result());
    }

    // A quit asked before the wait, whose posted quit some earlier loop already took, still ends
    // it: the work ending meanwhile does not let a restart go ahead.
    void pedidoAnteriorAEsperaNaoEEsquecido()
    {
        TEncerramento::Solicitar();
        QCoreApplication::sendPostedEvents();
        {
            auto trabalho = std::make_unique<TTrabalhosEmAndamento::TRegistro>();
            // Goes with this scope: the wait may well return before it fires.
            QTimer fim;
            fim.setSingleShot(true);
            QObject::connect(&fim, &QTimer::timeout, [&trabalho] { trabalho.reset(); });
            fim.start(20);
            QVERIFY(!TTrabalhosEmAndamento::AguardarTodos(600000));
        }
        {
            const TTrabalhosEmAndamento::TRegistro trabalho;
            QFuture<bool> espera = QtConcurrent::run([] { return TTrabalhosEmAndamento::AguardarTodos(600000); });
            QVERIFY(!espera.result());
        }
        TEncerramento::Redefinir();
    }

    // Last: after a quit the application's loops stay ended for the rest of the process.
    void pedidoDeEncerramentoTerminaAEspera()
    {
        const TTrabalhosEmAndamento::TRegistro trabalho;
        // exit, not quit: quit ignores a test, whose application never entered its loop.
        QTimer::singleShot(20, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QVERIFY(!TTrabalhosEmAndamento::AguardarTodos(600000));
    }
};

QTEST_GUILESS_MAIN(TstTrabalhosEmAndamento)
#include "tst_trabalhos_em_andamento.moc"
