#pragma once

#include <QString>
#include <QStringList>

// The local Firebird 3 server the backup tests run against (Debian's firebird3.0-server). The
// server runs as the user "firebird": every folder it reads or writes must be open to it.
class TServidorFirebird
{
public:
    TServidorFirebird() = delete;

    // Starts the server when nothing answers on its port and reads the SYSDBA password. Answers
    // an empty text when the server is ready, else why it is not: tests fail with it, never skip.
    static QString Preparar();
    static QString Senha();

    // Makes `pasta` (and the folders of the path down to it) reachable, and `pasta` writable, by
    // the server's user.
    static void AbrirParaOServidor(const QString& pasta);

    // Creates a database at `caminho` and runs `sql` in it. Empty text on success, else the
    // tool's output.
    static QString CriarBanco(const QString& caminho, const QString& sql);
    // isql's output of `sql` run in the database (errors included).
    static QString Consultar(const QString& banco, const QString& sql);
    // Restores a backup file into a new database with gbak -c. Empty text on success.
    static QString Restaurar(const QString& backup, const QString& banco);
};
