#pragma once

// Whether the program runs inside the hosted Zentra web environment, and which database server
// variant it has there. Read afresh from the process environment on every call.
class TAmbienteZentraWeb
{
public:
    TAmbienteZentraWeb() = delete;

    static bool Validar();
    static bool ValidarServidorModular();
    static bool ValidarServidorODBC();
};
