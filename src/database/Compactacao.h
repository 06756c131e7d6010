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

    // Writes `AZip` holding one entry, `ANomeDaEntrada`, whose bytes `ler` hands over as they are
    // made (at most the size asked for; 0 at the end; it raises on failure), deflated as they
    // arrive, so nothing but the archive reaches the disk. The archive takes its name as above,
    // once its directory says what was handed over: the entry's name, size and CRC, the CRC
    // computed here apart from libzip's. Raises what `ler` raised, EFalhaDoBackup when the
    // archive cannot be written, EInterrompido when `interromper` is set meanwhile.
    // `antesDoNome`, when given, runs once the archive is whole, before it takes its name: what
    // it raises leaves no archive.
    static void CompactarFluxo(const std::function<qint64(char* destino, qint64 maximo)>& ler, const QString& ANomeDaEntrada,
                               const QString& AZip, const TSinalDeInterrupcao* interromper = nullptr,
                               const std::function<void()>& antesDoNome = {});

    // Whether `AZip` is an archive as CompactarArquivo writes it: a plain file (not a link), one
    // entry named `ANomeDaEntrada`, whose content reads to its end with the stored CRC intact.
    // Raises EInterrompido when `interromper` is set meanwhile.
    static bool ArquivoIntegro(const QString& AZip, const QString& ANomeDaEntrada, const TSinalDeInterrupcao* interromper = nullptr);

    // The same check, handing the entry's bytes to `receber` as they are read; whatever they
    // came to counts only when this returns true. Raises what `receber` raises.
    static bool LerEntrada(const QString& AZip, const QString& ANomeDaEntrada,
                           const std::function<void(const char* dados, qint64 tamanho)>& receber,
                           const TSinalDeInterrupcao* interromper = nullptr);

    // The size of the one entry as the archive's directory states it; -1 when it cannot be read.
    static qint64 TamanhoDaEntrada(const QString& AZip);

    // Runs on the finished temporary archive before it is checked; empty but in tests, which
    // damage the archive there to show the check refuses it.
    static std::function<void(const QString& temporario)>& AntesDaConferencia();

    // Leftovers of runs that died midway ("." + archive name + ".*"), older than a day so that
    // a run of another process is never disturbed; of any age with `todos`, for a folder only
    // runs holding the caller's lock write in.
    static void RemoverTemporariosAntigos(const QString& pasta, const QString& padraoDoArquivo, bool todos = false);
};
