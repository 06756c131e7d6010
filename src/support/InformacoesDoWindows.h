#pragma once

#include <QString>

// Small questions about the machine, and small actions on it, for the other subsystems.
class TInformacoesDoWindows
{
public:
    TInformacoesDoWindows() = delete;

    // One of the drive-type texts below, for the volume of `Drive`.
    static QString TipoDrive(const QString& Drive);
    static bool IsWindows64();
    // Raises EErro when the exception cannot be registered.
    static void AddApplicationToFirewall(const QString& EntryName, const QString& ApplicationPathAndExe);
};

namespace TTextosDoWindows {
inline constexpr auto kIndeterminado = u"Tipo indeterminado";
inline constexpr auto kNaoExiste = u"Drive não existe";
inline constexpr auto kRemovivel = u"Disco removível";
inline constexpr auto kFixo = u"Disco fixo";
inline constexpr auto kRede = u"Unidade de rede";
inline constexpr auto kCdRom = u"CD-ROM";
inline constexpr auto kRamDisk = u"RAM Disk";
inline constexpr auto kErro = u"Erro";
inline constexpr auto kScriptCapicom = u"InstalaCapicom.bat";
inline constexpr auto kScriptCapicom64 = u"InstalaCapicom64.bat";
} // namespace TTextosDoWindows

// Starts a program given by its full path and waits for it to end; whether it could be started.
bool RunAndWait(const QString& APrograma, const QString& AParametros, quint16 AMostrarJanela);

// Runs the certificate-component script for this machine's kind, when it is shipped.
void InstalarCapicom();

class TRetornaNomeComputador
{
public:
    TRetornaNomeComputador() = delete;
    static QString Retornar();
};
