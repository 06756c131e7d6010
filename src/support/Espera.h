#pragma once

#include <QFuture>

#include <functional>

// Waits for work on the task pool while the calling (UI) thread keeps handling window events,
// so the window stays responsive and repaints. Returns when the work has ended, whether it
// completed or failed.
void AguardarTarefa(const QFuture<void>& tarefa);
