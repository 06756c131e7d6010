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
} // namespace

TEncerramento& TEncerramento::Instancia()
{
    // Never destroyed: waits of any thread may still look at it while the program ends. It
    // belongs to the main thread, whichever thread asks first (a pool thread may go away).
    static TEncerramento* instancia = [] {
        auto* nova = new TEncerramento;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            nova->moveToThread(app->thread());
            app->installEventFilter(nova);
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
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

int TEncerramento::ExecutarLacoPrincipal()
{
    // A quit posted before the loop ran may have been taken by a nested loop, where it ends
    // nothing: the flag is what counts.
    if (Solicitado()) {
        return 0;
    }
    return QCoreApplication::exec();
}

void TEncerramento::Dormir(int ms)
{
    std::unique_lock<std::mutex> trava(g_trava);
    g_acordar.wait_for(trava, std::chrono::milliseconds(ms), [] { return g_solicitado.load(); });
}

bool TEncerramento::eventFilter(QObject* objeto, QEvent* evento)
{
    // A widget program's quit first asks every window to close, gives up at the first that
    // refuses (the main window only hides) and then gives way to any window still on screen
    // (the new-version notice, say): once the program asked to end, it ends all the same. The
    // quit reaches here only while the program's loop runs.
    if (evento->type() == QEvent::Quit && objeto == QCoreApplication::instance() && Solicitado()) {
        QCoreApplication::exit(0);
        return true;
    }
    return QObject::eventFilter(objeto, evento);
}

void TEncerramento::Redefinir() { g_solicitado.store(false); }
