#pragma once

#include "platform/Plataforma.h"

// The start-up steps that decide whether this instance may run.
class TInicializacao
{
public:
    TInicializacao() = delete;

    // Run once the listener has tried to take the application folder's lock (`inicio`). The
    // window scan, then (outside the Zentra web environment) the process test. The holder of the
    // lock is the one instance of its folder: it skips the scan, and the process test does not
    // count other starts of its folder, so two starts at once can never both give way. Requests
    // the quit and returns true when this instance must give way; the caller's remaining start-up
    // steps still run, and the process ends when the event loop takes the quit.
    static bool TestesDeInstanciaUnica(Plataforma::OuvinteDeInstancia::Inicio inicio);
};
