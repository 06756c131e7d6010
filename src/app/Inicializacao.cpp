/*
 * Runs the window scan and the process test, and requests the quit when either says that this
 * instance must give way.
 */
#include "Inicializacao.h"

#include "Aplicacao.h"
#include "ProcessosEXE.h"
#include "download/AmbienteZentraWeb.h"

bool TInicializacao::TestesDeInstanciaUnica(Plataforma::OuvinteDeInstancia::Inicio inicio)
{
    const bool dono = inicio == Plataforma::OuvinteDeInstancia::Inicio::Exclusivo;
    const bool finalizaAplicacao = !dono && TVarreduraDeInstancias::Executar();
    bool encerrar = false;
    // The process test runs even after the scan has found another instance; an empty folder
    // argument makes it count starts from every folder.
    if (!TAmbienteZentraWeb::Validar() &&
        TExistemVariosProcessosEXEs::Verificar(QString::fromUtf16(TAplicacao::kNomeDoPrograma), false, false,
                                              dono ? TAplicacao::Diretorio() : QString())) {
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
