#include "Inicializacao.h"

#include "Aplicacao.h"
#include "ProcessosEXE.h"
#include "download/AmbienteZentraWeb.h"

bool TInicializacao::TestesDeInstanciaUnica()
{
    const bool finalizaAplicacao = TVarreduraDeInstancias::Executar();
    bool encerrar = false;
    if (!TAmbienteZentraWeb::Validar() &&
        TExistemVariosProcessosEXEs::Verificar(QString::fromUtf16(TAplicacao::kNomeDoPrograma), false, false)) {
        encerrar = true;
    }
    if (finalizaAplicacao) {
        encerrar = true;
    }
    if (encerrar) {
        TAplicacao::SolicitarEncerramento();
    }
    return encerrar;
}
