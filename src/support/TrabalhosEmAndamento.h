#pragma once

#include <QString>

// Work that must not be cut off by a restart of the program (a download run, a backup). Such work
// registers itself for its whole duration; whoever is about to end the process waits until none
// is left. Safe from any thread.
class TTrabalhosEmAndamento
{
public:
    TTrabalhosEmAndamento() = delete;

    static void Iniciar();
    static void Terminar();
    static int Quantidade();

    // Waits until no work is registered. On the UI thread window events keep flowing meanwhile.
    // False when `limiteMs` passed first, or when the program was asked to end, before the wait
    // or during it.
    static bool AguardarTodos(int limiteMs);

    // Registers work for the lifetime of the object.
    class TRegistro
    {
    public:
        TRegistro() { Iniciar(); }
        ~TRegistro() { Terminar(); }
        TRegistro(const TRegistro&) = delete;
        TRegistro& operator=(const TRegistro&) = delete;
    };
};
