#include "TrabalhosEmAndamento.h"

#include "Encerramento.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

namespace {

QMutex g_trava;
QWaitCondition g_nenhum;
int g_quantidade = 0; // guarded by g_trava

bool NaThreadDaInterface()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

void TTrabalhosEmAndamento::Iniciar()
{
    const QMutexLocker trava(&g_trava);
    ++g_quantidade;
}

void TTrabalhosEmAndamento::Terminar()
{
    const QMutexLocker trava(&g_trava);
    if (g_quantidade > 0 && --g_quantidade == 0) {
        g_nenhum.wakeAll();
    }
}

int TTrabalhosEmAndamento::Quantidade()
{
    const QMutexLocker trava(&g_trava);
    return g_quantidade;
}

bool TTrabalhosEmAndamento::AguardarTodos(int limiteMs)
{
    const QDeadlineTimer prazo(limiteMs);
    if (!NaThreadDaInterface()) {
        QMutexLocker trava(&g_trava);
        while (g_quantidade > 0) {
            // The quit is looked at between short waits: it does not wake this condition.
            if (TEncerramento::Solicitado() || prazo.hasExpired()) {
                return false;
            }
            g_nenhum.wait(&g_trava, QDeadlineTimer(prazo.isForever() ? 100 : qMin<qint64>(prazo.remainingTime(), 100)));
        }
        return true;
    }

    if (Quantidade() == 0) {
        return true;
    }
    // A quit asked before this wait, or during it, ends it: whoever waits is about to end the
    // process for a restart, which must not happen once the user asked to quit.
    QEventLoop espera;
    bool terminou = false;
    QTimer consulta;
    consulta.setInterval(100);
    QObject::connect(&consulta, &QTimer::timeout, &espera, [&] {
        if (Quantidade() == 0) {
            terminou = true;
            espera.quit();
        } else if (prazo.hasExpired()) {
            espera.quit();
        }
    });
    // Not ExecutarEspera: the window stays usable meanwhile, the wait may last hours.
    QObject::connect(&TEncerramento::Instancia(), &TEncerramento::Pedido, &espera, &QEventLoop::quit);
    if (TEncerramento::Solicitado()) {
        return false;
    }
    consulta.start();
    espera.exec();
    return terminou && !TEncerramento::Solicitado();
}
