#pragma once

// The start-up steps that decide whether this instance may run.
class TInicializacao
{
public:
    TInicializacao() = delete;

    // The window scan, then (outside the Zentra web environment) the process test. Requests
    // the quit and returns true when this instance must give way; the caller's remaining
    // start-up steps still run, and the process ends when the event loop takes the quit.
    static bool TestesDeInstanciaUnica();
};
