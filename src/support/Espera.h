#pragma once

#include <QFuture>

class QEventLoop;

// Waits for work on the task pool while the calling (UI) thread keeps handling window events,
// so the window stays responsive and repaints. Returns when the work has ended, whether it
// completed or failed. A quit of the program ends the wait soon too: the task's web requests
// abort on it, and the task is still let finish first, as it may use the caller's objects.
void AguardarTarefa(const QFuture<void>& tarefa);

// Runs `espera` until it quits, or until the program is asked to end. On the UI thread, window
// events go on (repaint, timers, pop-up menus such as the tray's, so the user can quit), while
// input for the program's other windows is dropped, so an action cannot be started again
// underneath the one that waits.
void ExecutarEspera(QEventLoop& espera);
