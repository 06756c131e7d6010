#pragma once

#include <QDate>
#include <QString>

// The monthly failure log in "orbitel_logs", newest entry first.
class TLog
{
public:
    TLog() = delete;

    // Adds one entry at the top of this month's file. Raises EErro when the folder or the file
    // cannot be made, read or written; an entry already in the file is never lost.
    static void Salvar(const QString& ALog);
    // For notes made on the way (a file ignored): a log that cannot be written must not stop
    // what the caller is doing, so nothing is raised.
    static void SalvarSemFalhar(const QString& ALog) noexcept;

    static QString Pasta();
    static QString Arquivo(const QDate& data);
    static QString Separador();
};
