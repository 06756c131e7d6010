#include "Encerramento.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
std::atomic<bool> g_solicitado{false};
std::mutex g_trava;
std::condition_variable g_acordar;
// Only the program's own loop is ended: a quit asked while no loop of it runs (before it starts,
// or in tests that never start it) must not end the nested loops of whatever runs next.
std::atomic<bool> g_lacoEmExecucao{false};
} // namespace

TEncerramento& TEncerramento::Instancia()
{
    // Never destroyed: waits of any thread may still look at it while the program ends. It
    // belongs to the main thread, whichever thread asks first (a pool thread may go away).
    static TEncerramento* instancia = [] {
        auto* nova = new TEncerramento;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            nova->moveToThread(app->thread());
        }
        return nova;
    }();
    return *instancia;
}

bool TEncerramento::Solicitado() { return g_solicitado.load(); }

void TEncerramento::Solicitar()
{
    {
        const std::lock_guard<std::mutex> trava(g_trava);
        g_solicitado.store(true);
    }
    g_acordar.notify_all();
    emit Instancia().Pedido();
    // Not QCoreApplication::quit: a widget program's quit first asks every window to close and
    // gives up at the first that refuses (the main window only hides), and any window still on
    // screen then vetoes it (the new-version notice, say), so "Sair" would do nothing at all.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [] {
                if (g_lacoEmExecucao.load()) {
                    QCoreApplication::exit(0);
                }
            },
            Qt::QueuedConnection);
    }
}

int TEncerramento::ExecutarLacoPrincipal()
{
    // A quit posted before the loop ran may have been taken by a nested loop, where it ends
    // nothing: the flag is what counts.
    if (Solicitado()) {
        return 0;
    }
    g_lacoEmExecucao.store(true);
    const int estado = QCoreApplication::exec();
    g_lacoEmExecucao.store(false);
    return estado;
}

void TEncerramento::Dormir(int ms)
{
    std::unique_lock<std::mutex> trava(g_trava);
    g_acordar.wait_for(trava, std::chrono::milliseconds(ms), [] { return g_solicitado.load(); });
}

void TEncerramento::Redefinir() { g_solicitado.store(false); }
