/*
 * Builds the text record of an interrupted transfer and reads it back. The path overload of
 * LerRetomada limits the file's size, then leaves the parsing to the overload that takes bytes.
 */
#include "RegistroDeRetomada.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr char kCabecalhoDaRetomada[] = "orbitel-retomada 1";
// Far more than any address and validator take: a larger file is not one of ours.
constexpr qint64 kTamanhoMaximo = 8192;

} // namespace

// Checks nothing: an empty validator, one with a line break, or a count of 0 gives a record that
// LerRetomada refuses.
QByteArray TextoDaRetomada(const QUrl& endereco, const TRetomada& retomada)
{
    return QByteArray(kCabecalhoDaRetomada) + '\n' + endereco.toEncoded() + '\n' + retomada.validador + '\n' +
           QByteArray::number(retomada.bytes) + '\n';
}

std::optional<TRetomada> LerRetomada(const QString& caminho, const QUrl& endereco)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly) || arquivo.size() > kTamanhoMaximo) {
        return std::nullopt;
    }
    return LerRetomada(arquivo.read(kTamanhoMaximo), endereco);
}

std::optional<TRetomada> LerRetomada(const QByteArray& conteudo, const QUrl& endereco)
{
    if (conteudo.size() > kTamanhoMaximo) {
        return std::nullopt;
    }
    const QList<QByteArray> linhas = conteudo.split('\n');
    // Four ended lines split into five pieces, the last empty. A record cut inside its count, "12"
    // left of "1234\n", gives four and is refused.
    if (linhas.size() != 5 || linhas[0] != kCabecalhoDaRetomada || linhas[1] != endereco.toEncoded() ||
        !linhas[4].isEmpty()) {
        return std::nullopt;
    }
    TRetomada retomada;
    retomada.validador = linhas[2];
    if (retomada.validador.isEmpty() || retomada.validador.size() > 1024 ||
        !std::all_of(retomada.validador.begin(), retomada.validador.end(),
                     [](char c) { return c >= 0x20 && c < 0x7f; })) {
        return std::nullopt;
    }
    bool ok = false;
    retomada.bytes = linhas[3].toLongLong(&ok);
    // A count too large for 64 bits clears `ok`.
    if (!ok || retomada.bytes <= 0) {
        return std::nullopt;
    }
    return retomada;
}
