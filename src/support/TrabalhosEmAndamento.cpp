#include "TrabalhosEmAndamento.h"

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
            if (!g_nenhum.wait(&g_trava, prazo)) {
                return g_quantidade == 0;
            }
        }
        return true;
    }

    if (Quantidade() == 0) {
        return true;
    }
    // A local loop rather than processEvents: a quit asked of the application ends every running
    // loop, this one too, so the program never hangs here on its way out.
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
    consulta.start();
    espera.exec();
    return terminou;
}
