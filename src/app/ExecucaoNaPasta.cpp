#include "ExecucaoNaPasta.h"

#include "Aplicacao.h"
#include "platform/Plataforma.h"
#include "support/Log.h"

#include <QMutex>

#include <memory>

namespace {

QMutex g_trava;
int g_execucoes = 0; // guarded by g_trava
std::unique_ptr<Plataforma::TravaDeExecucao> g_travaDaPasta; // guarded by g_trava

} // namespace

TExecucaoNaPasta::~TExecucaoNaPasta()
{
    if (!m_obtida) {
        return;
    }
    QMutexLocker trava(&g_trava);
    if (--g_execucoes == 0) {
        g_travaDaPasta.reset();
    }
}

bool TExecucaoNaPasta::Obter()
{
    if (m_obtida) {
        return true;
    }
    QMutexLocker trava(&g_trava);
    if (g_execucoes == 0) {
        bool ocupada = false;
        g_travaDaPasta = Plataforma::ObterTravaDeExecucao(TAplicacao::Diretorio().toStdString(), ocupada);
        if (!g_travaDaPasta) {
            if (ocupada) {
                return false;
            }
            TLog::SalvarSemFalhar(QStringLiteral("Não foi possível obter a trava de execução da pasta; a execução segue sem ela."));
        }
    }
    ++g_execucoes;
    m_obtida = true;
    return true;
}
