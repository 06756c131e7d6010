#pragma once

#include <QString>

namespace TTextosExecucaoNaPasta {
inline constexpr auto kPastaOcupadaConsoleDoUsuario =
    u"O Orbitel em modo console do usuário %1 está atualizando, validando ou fazendo backup desta instalação.\r\n"
    u"Aguarde o fim dessa execução e tente novamente.";
inline constexpr auto kPastaOcupadaJanelaDoUsuario =
    u"A janela do Orbitel do usuário %1 está atualizando, validando ou fazendo backup desta instalação.\r\n"
    u"Aguarde o fim dessa execução e tente novamente.";
inline constexpr auto kPastaOcupadaNestaJanela =
    u"O Orbitel já está baixando ou validando esta instalação nesta janela.\r\n"
    u"Aguarde o fim dessa execução e tente novamente.";
inline constexpr auto kPastaOcupadaOutra =
    u"Outra execução do Orbitel está atualizando, validando ou fazendo backup desta instalação.\r\n"
    u"Aguarde o fim dessa execução e tente novamente.";
inline constexpr auto kPastaOcupada =
    u"Outra execução do Orbitel (a janela ou outro console) está baixando, validando ou fazendo backup "
    u"nesta pasta. Tente novamente quando ela terminar.";
inline constexpr auto kTravaInutilizavel =
    u"A trava de execução desta instalação (%1) não pode ser usada: %2. Nada foi executado.\r\n"
    u"Apague esse item (ou peça ao administrador do computador que o apague) e tente novamente.";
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
    // What this process is, for the runs it refuses while it holds the folder.
    enum class TPrograma { Janela, Console };
    enum class TRecusa {
        Nenhuma,
        Ocupada,     // another run holds the folder
        Inutilizavel // the lock file is not one (a link, a folder, a pipe, another user's closed file)
    };

    explicit TExecucaoNaPasta(TModo modo = TModo::Exclusiva) : m_modo(modo) {}
    ~TExecucaoNaPasta();
    TExecucaoNaPasta(const TExecucaoNaPasta&) = delete;
    TExecucaoNaPasta& operator=(const TExecucaoNaPasta&) = delete;

    static void DefinirPrograma(TPrograma programa);

    // False when the run must not start; the reason is logged when it is not another run.
    bool Obter();
    bool Obtida() const { return m_obtida; }
    // After a refusal: why, and the text that tells the user so (naming the holder when it can
    // be known; what is wrong with the lock file otherwise).
    TRecusa Recusa() const { return m_recusa; }
    const QString& Mensagem() const { return m_mensagem; }

private:
    TModo m_modo;
    bool m_obtida = false;
    TRecusa m_recusa = TRecusa::Nenhuma;
    QString m_mensagem;
};
