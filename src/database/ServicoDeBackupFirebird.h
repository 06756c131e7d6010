#pragma once

#include "Interrupcao.h"

#include <QString>

#include <chrono>
#include <memory>

struct TParametrosDoBackup
{
    QString Servidor;     // host name or address, reached on the server's default port
    QString Usuario;
    QString Senha;        // never logged or shown
    QString BancoDeDados; // path as the server sees it
    // Empty: the server sends the backup file to this side as it makes it (Ler). Otherwise the
    // server writes it itself at this path on its machine (EmAndamento tells when it is done).
    QString Arquivo;
};

// The Firebird server's own backup service, reached through the client library's services API.
class TServicoDeBackupFirebird
{
public:
    // How long the client tries to reach the server.
    static constexpr int kTempoLimiteDeConexaoSegundos = 15;
    // How long one question about the running service may wait for an answer; also how soon a
    // request to stop is noticed.
    static constexpr int kIntervaloDeConsultaSegundos = 1;
    // How long the server may leave a request unanswered: it answers each question within the
    // second above even when it has nothing new, so a longer silence is a stalled connection.
    static constexpr int kTempoSemRespostaSegundos = 60;
    // A service still running after this is abandoned: every wait ends.
    static constexpr std::chrono::hours kTempoLimiteDoBackup{6};

    // Connects and starts the backup. Raises EFalhaDoBackup with the server's message when the
    // service cannot be reached, refuses the login or refuses to start.
    TServicoDeBackupFirebird(const TParametrosDoBackup& parametros, const TSinalDeInterrupcao& interromper,
                             std::chrono::milliseconds tempoLimite = kTempoLimiteDoBackup);
    // Leaves the service, running or not: a backup not read to its end is given up.
    ~TServicoDeBackupFirebird();
    TServicoDeBackupFirebird(const TServicoDeBackupFirebird&) = delete;
    TServicoDeBackupFirebird& operator=(const TServicoDeBackupFirebird&) = delete;

    // Copies the next bytes of the backup file into `destino` (at most `maximo`) and returns how
    // many; 0 once the service has ended without error and everything it sent was read. Raises
    // EFalhaDoBackup when the service ends with an error, EInterrompido when `interromper` is set
    // meanwhile, EErro past the time limit.
    qint64 Ler(char* destino, qint64 maximo);

    // With a file written by the server: whether the service is still running, asked without
    // waiting. Raises as Ler does.
    bool EmAndamento();

    // kTempoSemRespostaSegundos, shorter in tests; read as each backup starts.
    static std::chrono::milliseconds& TempoSemResposta();

private:
    struct TEstado;
    std::unique_ptr<TEstado> m_estado;
};
