#include "Espera.h"

#include <QEventLoop>
#include <QFutureWatcher>

void AguardarTarefa(const QFuture<void>& tarefa)
{
    if (tarefa.isFinished()) {
        return;
    }
    QEventLoop espera;
    QFutureWatcher<void> observador;
    QObject::connect(&observador, &QFutureWatcher<void>::finished, &espera, &QEventLoop::quit);
    observador.setFuture(tarefa);
    if (!tarefa.isFinished()) {
        espera.exec();
    }
    QFuture<void>(tarefa).waitForFinished();
}
