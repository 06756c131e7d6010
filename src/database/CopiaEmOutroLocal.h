#pragma once

#include "Interrupcao.h"

#include <QDateTime>
#include <QString>

#include <functional>

// The day's archive copied to a folder on another disk, a removable drive or a share, so that
// losing this machine's disk does not lose the backups with it.
class TCopiaEmOutroLocal
{
public:
    TCopiaEmOutroLocal() = delete;

    // The folder set in the backup settings; empty when there is none (no copy is made).
    static QString Pasta();
    // Empty removes the key. Raises EErro when the settings file cannot be written.
    static void GravarPasta(const QString& APasta);

    enum class TResultado { Copiado, JaEstava };

    // Puts `AZip` in `APasta` under its own name: through a sibling file that is read back and
    // compared (size and CRC) before it takes the name, so a failed copy leaves nothing under
    // it. A sound copy already there is left as it is. Raises EErro with the reason,
    // EInterrompido when `interromper` is set meanwhile.
    static TResultado Copiar(const QString& AZip, const QString& APasta, const TSinalDeInterrupcao& interromper);

    // Our archives in `APasta` older than `ADias` days, by the local rule; only files named as
    // the program names them, in that folder itself, and never `AManter`. Whatever else lives
    // there belongs to someone else.
    static void ApagarAntigos(const QString& APasta, int ADias, const QDateTime& AAgora, const QString& AManter);

    // Runs on the written sibling file before it is read back; empty but in tests, which damage
    // the copy there to show the check refuses it.
    static std::function<void(const QString& temporario)>& AntesDaConferencia();

    // Whether `nome` is a day's archive name as the program writes it.
    static bool NomeDeArquivoDoDia(const QString& nome);
};
