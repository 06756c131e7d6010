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

// The application folder's run lock for this process. The runs of one process (a download and
// the backup timer of the window) never exclude each other, so the lock is shared by them and
// dropped when the last one ends; another process (the window, a console) finds the folder busy
// meanwhile. Thread-safe.
class TExecucaoNaPasta
{
public:
    TExecucaoNaPasta() = default;
    ~TExecucaoNaPasta();
    TExecucaoNaPasta(const TExecucaoNaPasta&) = delete;
    TExecucaoNaPasta& operator=(const TExecucaoNaPasta&) = delete;

    // False when another process holds the folder. A lock the system cannot give at all does not
    // stop the run (the log says so): refusing every run then would leave a machine that can
    // never be updated.
    bool Obter();
    bool Obtida() const { return m_obtida; }

private:
    bool m_obtida = false;
};
