#include "SenhaDoBancoDeDadosFirebird.h"

#include "download/AmbienteZentraWeb.h"
#include "support/Configuracoes.h"

#include <exception>

QString TSenhaDoBancoDeDadosFirebird::Obter()
{
    QString senha;
    // A failing check leaves the password chosen so far: the installer then gets the default.
    try {
        senha = TConfiguracoes::SenhaPadraoBanco();
        if (TAmbienteZentraWeb::ValidarServidorModular()) {
            senha = TConfiguracoes::SenhaModularBanco();
        } else if (TAmbienteZentraWeb::ValidarServidorODBC()) {
            senha = TConfiguracoes::SenhaODBCBanco();
        }
    } catch (const std::exception&) {
    }
    return senha;
}
