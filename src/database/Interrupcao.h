#pragma once

#include "support/Excecoes.h"

#include <atomic>

// A run given up because the program is ending: nothing went wrong, so nothing is logged.
class EInterrompido : public EErro
{
public:
    EInterrompido() : EErro(QStringLiteral("O backup do banco de dados foi interrompido.")) {}
};

using TSinalDeInterrupcao = std::atomic<bool>;
