#pragma once

#include "Interrupcao.h"

#include <QString>

#include <chrono>

struct TParametrosDoBackup
{
    QString Servidor;     // host name or address, reached on the server's default port
    QString Usuario;
    QString Senha;        // never logged or shown
    QString BancoDeDados; // path as the server sees it
    QString Arquivo;      // the backup file, written by the server at this path on its machine
};

// The Firebird server's own backup service, reached through the client library's services API.
// The server writes the file itself; the call returns once the service has ended.
class TServicoDeBackupFirebird
{
public:
    TServicoDeBackupFirebird() = delete;

    // How long the client tries to reach the server.
    static constexpr int kTempoLimiteDeConexaoSegundos = 15;
    // How long one question about the running service may wait for an answer; also how soon a
    // request to stop is noticed.
    static constexpr int kIntervaloDeConsultaSegundos = 1;
    // A service still running after this is abandoned: every wait ends.
    static constexpr std::chrono::hours kTempoLimiteDoBackup{6};

    // Raises EErro with the server's message when the service cannot be reached, refuses the
    // login, or ends with an error; EInterrompido when `interromper` is set meanwhile.
    static void Executar(const TParametrosDoBackup& parametros, const TSinalDeInterrupcao& interromper,
                         std::chrono::milliseconds tempoLimite = kTempoLimiteDoBackup);
};
