#include "support/LacoDeEventos.h"

#include <QByteArray>
#include <QtGlobal>

void PrepararLacoDeEventos()
{
#if defined(Q_OS_LINUX)
    // Qt's own event loop instead of GLib's. A download's body crosses from the network client's
    // thread to the downloading one in one event per encrypted record (16 KiB at most), and
    // GLib's loop wakes the receiving thread with a system call for each event and goes through
    // all its sources every time: on a fast link that was over a third of the processor time of
    // a whole run (bench_download vazao). Qt's loop wakes a thread only when it sleeps. Nothing
    // in the program relies on GLib's loop (no GTK dialog is ever shown).
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
    }
#endif
}
