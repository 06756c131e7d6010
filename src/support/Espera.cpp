#include "Espera.h"

#include "Encerramento.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QWindow>

namespace {

class TFiltroDeEntrada final : public QObject
{
public:
    // Input reaches a window first; a pop-up (a menu) keeps it, any other window loses it.
    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        if (!evento->isInputEvent()) {
            return false;
        }
        const auto* janela = qobject_cast<QWindow*>(objeto);
        return janela != nullptr && janela->type() != Qt::Popup;
    }
};

} // namespace

void ExecutarEspera(QEventLoop& espera)
{
    QObject::connect(&TEncerramento::Instancia(), &TEncerramento::Pedido, &espera, &QEventLoop::quit);
    if (TEncerramento::Solicitado()) {
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        espera.exec();
        return;
    }
    TFiltroDeEntrada filtro;
    app->installEventFilter(&filtro);
    espera.exec();
    app->removeEventFilter(&filtro);
}

void AguardarTarefa(const QFuture<void>& tarefa)
{
    if (tarefa.isFinished()) {
        return;
    }
    {
        QEventLoop espera;
        QFutureWatcher<void> observador;
        QObject::connect(&observador, &QFutureWatcher<void>::finished, &espera, &QEventLoop::quit);
        QObject::connect(&TEncerramento::Instancia(), &TEncerramento::Pedido, &espera, &QEventLoop::quit);
        observador.setFuture(tarefa);
        if (!tarefa.isFinished() && !TEncerramento::Solicitado()) {
            espera.exec();
        }
    }
    // Left early on a quit (which ends every running loop, and makes new ones return at once).
    // The task's requests abort on that quit, so it ends soon; until then events go on being
    // handled here, since the task may be waiting for this thread (a message box).
    QFutureWatcher<void> observador;
    observador.setFuture(tarefa);
    while (!tarefa.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
