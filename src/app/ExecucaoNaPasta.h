#pragma once

#include <QString>

namespace TTextosExecucaoNaPasta {
inline constexpr auto kPastaOcupadaConsole =
    u"O Orbitel em modo console está atualizando, validando ou fazendo backup desta instalação.\r\n"
    u"Aguarde o fim dessa execução e tente novamente.";
inline constexpr auto kPastaOcupada =
    u"Outra execução do Orbitel (a janela ou outro console) está baixando, validando ou fazendo backup "
    u"nesta pasta. Tente novamente quando ela terminar.";
} // namespace TTextosExecucaoNaPasta

// The application folder's run lock for this process. A run that cannot take it does not start:
// another process (the window, a console, of any user or session) holds the folder, or the lock
// file inside it cannot be opened; a run never goes on unlocked. Inside one process the backup
// timer's run shares the lock with any other, while the runs a user starts (a download, a
// repair) exclude each other as well. The lock is dropped when its last holder ends.
// Thread-safe.
class TExecucaoNaPasta
{
public:
    enum class TModo {
        Exclusiva,    // a download or repair: one at a time in the process too
        Compartilhada // the backup: beside any run of this process
    };

    explicit TExecucaoNaPasta(TModo modo = TModo::Exclusiva) : m_modo(modo) {}
    ~TExecucaoNaPasta();
    TExecucaoNaPasta(const TExecucaoNaPasta&) = delete;
    TExecucaoNaPasta& operator=(const TExecucaoNaPasta&) = delete;

    // False when the run must not start (the reason is logged when it is not another run).
    bool Obter();
    bool Obtida() const { return m_obtida; }

private:
    TModo m_modo;
    bool m_obtida = false;
};
