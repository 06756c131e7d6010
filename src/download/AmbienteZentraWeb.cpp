#include "AmbienteZentraWeb.h"

#include <QString>

namespace {
// The whole value, ignoring case, with no trimming: " ZT" is not "ZT".
bool Igual(const char* variavel, QLatin1String esperado)
{
    return qEnvironmentVariable(variavel).compare(esperado, Qt::CaseInsensitive) == 0;
}
} // namespace

bool TAmbienteZentraWeb::Validar() { return Igual("AMBIENTE_SISTEMA", QLatin1String("ZT")); }

bool TAmbienteZentraWeb::ValidarServidorModular() { return Validar() && Igual("AMBIENTE_MODULAR", QLatin1String("S")); }

bool TAmbienteZentraWeb::ValidarServidorODBC() { return Validar() && Igual("AMBIENTE_ODBC", QLatin1String("S")); }
