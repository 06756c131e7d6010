#pragma once

#include <QObject>

// The program's request to end. It sticks: asked before the event loop runs, or while a nested
// loop (a message box, a request's wait) runs, the event loop still ends as soon as it starts.
// Every wait of the program ends on it, and outstanding web API requests of every thread abort,
// so the program ends within about a second.
class TEncerramento : public QObject
{
    Q_OBJECT

public:
    static TEncerramento& Instancia();
    static bool Solicitado();

    // From any thread: marks the request, tells every wait (Pedido) and posts the quit to the
    // event loop.
    static void Solicitar();

    // The program's event loop; returns at once when the quit was already requested.
    static int ExecutarLacoPrincipal();

    // Sleeps up to `ms`, less when the quit is requested meanwhile (worker tasks).
    static void Dormir(int ms);

    // Forgets the request: a fresh run in the same process (tests).
    static void Redefinir();

signals:
    void Pedido();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    TEncerramento() = default;
};
