/*
 * Counts this process's runs, so that the first one takes the platform lock on the folder and the
 * last one to end drops it. Obter and the destructor change the shared count, flag and lock under
 * one mutex. An exclusive run is refused by the flag before the count or the lock is touched, so a
 * refusal leaves nothing to undo.
 */
#include "ExecucaoNaPasta.h"

#include "Aplicacao.h"
#include "platform/Plataforma.h"
#include "support/Log.h"

#include <QDir>
#include <QMutex>

#include <memory>

namespace {

QMutex g_trava;
int g_execucoes = 0;           // guarded by g_trava
bool g_exclusivaAtiva = false; // guarded by g_trava
std::unique_ptr<Plataforma::TravaDeExecucao> g_travaDaPasta; // guarded by g_trava

} // namespace

TExecucaoNaPasta::~TExecucaoNaPasta()
{
    // An object whose Obter failed holds no share and must not lower the count.
    if (!m_obtida) {
        return;
    }
    QMutexLocker trava(&g_trava);
    if (m_modo == TModo::Exclusiva) {
        g_exclusivaAtiva = false;
    }
    if (--g_execucoes == 0) {
        g_travaDaPasta.reset();
    }
}

bool TExecucaoNaPasta::Obter()
{
    // A repeated call must not count again, since the destructor subtracts only one.
    if (m_obtida) {
        return true;
    }
    QMutexLocker trava(&g_trava);
    // A window left by a log-off may still be running while the new one starts.
    if (m_modo == TModo::Exclusiva && g_exclusivaAtiva) {
        return false;
    }
    if (g_execucoes == 0) {
        bool ocupada = false;
        g_travaDaPasta =
            Plataforma::ObterTravaDeExecucao(QDir::toNativeSeparators(TAplicacao::Diretorio()).toStdString(), ocupada);
        if (!g_travaDaPasta) {
            if (!ocupada) {
                TLog::SalvarSemFalhar(QStringLiteral("Não foi possível obter a trava de execução da pasta (%1): a execução "
                                                     "não foi iniciada.")
                                          .arg(QDir::toNativeSeparators(TAplicacao::Diretorio() +
                                                                        QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao))));
            }
            return false;
        }
    }
    ++g_execucoes;
    if (m_modo == TModo::Exclusiva) {
        g_exclusivaAtiva = true;
    }
    m_obtida = true;
    return true;
}
