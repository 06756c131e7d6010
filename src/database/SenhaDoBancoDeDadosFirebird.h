#pragma once

#include <QString>

// The database administrator password of this machine's server: the default one, or inside the
// hosted Zentra environment the one of its server variant (the modular variant wins when both are
// set). All three are settings of ConfigOrbitel.ini. Never logged or shown.
class TSenhaDoBancoDeDadosFirebird
{
public:
    TSenhaDoBancoDeDadosFirebird() = delete;

    static QString Obter();
};
