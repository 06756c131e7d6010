#pragma once

#include "Interrupcao.h"

#include <QString>

#include <functional>

// A ZIP archive holding one file under its bare name: deflate at the normal level, or stored
// when deflate would not make it smaller.
//
// The archive is made under a hidden sibling name (".<name>.<random>.tmp"; libzip in turn writes
// that through its own temporary "<that>.XXXXXX", opened exclusively, and renames it on close).
// It takes its final name only after its entry has been read back equal to the file, so a crash,
// a full disk or a stop midway never leaves a broken archive under the final name. The renames
// replace a link at the final name, never writing through it.
class TCompactacao
{
public:
    TCompactacao() = delete;

    static constexpr int kNivel = 6;

    // Raises EErro; EInterrompido when `interromper` is set meanwhile. `progresso`, when given,
    // hears the share of the writing done (0 to 1), from the calling thread.
    static void CompactarArquivo(const QString& AArquivo, const QString& AZip, bool AApagarOrigem,
                                 const TSinalDeInterrupcao* interromper = nullptr,
                                 const std::function<void(double)>& progresso = {});

    // Whether `AZip` is an archive as CompactarArquivo writes it: a plain file (not a link), one
    // entry named `ANomeDaEntrada`, whose content reads to its end with the stored CRC intact.
    // Raises EInterrompido when `interromper` is set meanwhile.
    static bool ArquivoIntegro(const QString& AZip, const QString& ANomeDaEntrada, const TSinalDeInterrupcao* interromper = nullptr);

    // Runs on the finished temporary archive before it is checked; empty but in tests, which
    // damage the archive there to show the check refuses it.
    static std::function<void(const QString& temporario)>& AntesDaConferencia();

    // Leftovers of runs that died midway ("." + archive name + ".*"), older than a day so that
    // a run of another process is never disturbed.
    static void RemoverTemporariosAntigos(const QString& pasta, const QString& padraoDoArquivo);
};
