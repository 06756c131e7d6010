#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What a transfer that broke off keeps beside the part that arrived: the address, the validator
// the server gave for that file and how many bytes of the part were made durable before it was
// written. Without it, the part is never resumed.
//
// Four lines, each ending in '\n':
//   orbitel-retomada 1
//   <address, encoded>
//   <validator: the ETag or the Last-Modified as the server sent it>
//   <bytes, decimal>
struct TRetomada
{
    QByteArray validador;
    qint64 bytes = 0;
};

QByteArray TextoDaRetomada(const QUrl& endereco, const TRetomada& retomada);

// Whatever the file holds (it lies in a folder others can write to), only a record of this
// address with a plain validator and a positive size counts.
std::optional<TRetomada> LerRetomada(const QString& caminho, const QUrl& endereco);
std::optional<TRetomada> LerRetomada(const QByteArray& conteudo, const QUrl& endereco);
