#pragma once

#include "Interrupcao.h"
#include "ServicoDeBackupFirebird.h"

#include <QMap>
#include <QString>

#include <chrono>
#include <memory>

// Rows of each user table, by the table's name.
using TContagemDeLinhas = QMap<QString, qint64>;

// A connection to one database of the server, as the restore test needs it: what it holds, and
// dropping it. The services API alone cannot tell how many rows a table has.
class TBancoFirebird
{
public:
    // `servidor` as the backup reaches it (name or address, with "/port" when given), through a
    // relay that cuts the connection when `interromper` is set or the server says nothing for
    // `semResposta` (a count of a large table is silent while the server reads it). Raises
    // EFalhaDoBackup with the server's message.
    TBancoFirebird(const TParametrosDoBackup& parametros, const QString& banco, const TSinalDeInterrupcao& interromper,
                   std::chrono::milliseconds semResposta = TServicoDeBackupFirebird::TempoSemResposta());
    ~TBancoFirebird();
    TBancoFirebird(const TBancoFirebird&) = delete;
    TBancoFirebird& operator=(const TBancoFirebird&) = delete;

    // Every user table (views, external and temporary tables left out) with its rows, all read
    // in one snapshot. Raises EFalhaDoBackup, EInterrompido between tables.
    TContagemDeLinhas ContarLinhas(const TSinalDeInterrupcao& interromper);

    // The server deletes the database's file; the connection is gone afterwards. Raises
    // EFalhaDoBackup.
    void Apagar();

private:
    struct TEstado;
    std::unique_ptr<TEstado> m_estado;
};

// The server's restore service: `backup`, a file of its backup service, becomes the new database
// `banco`, both paths as the server sees them. Returns once the server has finished. Raises
// EFalhaDoBackup with the server's message, EInterrompido when `interromper` is set meanwhile,
// EErro past the time limit.
void RestaurarNoServidor(const TParametrosDoBackup& parametros, const QString& backup, const QString& banco,
                         const TSinalDeInterrupcao& interromper);
