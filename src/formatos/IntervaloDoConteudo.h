#pragma once

#include <QByteArray>

#include <optional>

// The Content-Range of a 206: "bytes A-B/T", the bytes A to B (both included) of a file of T.
// The header comes from the server or from anything on the way to it.
struct TIntervalo
{
    qint64 inicio = 0;
    qint64 fim = 0;
    qint64 total = 0;
};

// nullopt for anything but one whole range of a known total (a "*" total, a second range, junk,
// numbers that do not fit or contradict each other): 0 <= inicio <= fim < total.
std::optional<TIntervalo> LerIntervalo(const QByteArray& texto);
