#pragma once

#include <QByteArray>
#include <QString>

// The machine's 8-bit code page: Windows-1252 everywhere, because the files come from Windows
// machines and the maker's repository. The five bytes 1252 leaves undefined map to the C1
// control characters of the same value, as Windows does, so every byte survives a round trip.
namespace TCodificacao1252 {

QString Decodificar(const QByteArray& bytes);
// Characters 1252 cannot hold become '?'.
QByteArray Codificar(const QString& texto);

// Whether the bytes open with a mark DecodificarArquivo reads as one: a 1252 text must never be
// written starting with them.
bool ComecaComMarcaDeOrdem(const QByteArray& bytes);

// A file's text: in the encoding its byte-order mark names (UTF-8, UTF-16 LE/BE), else 1252.
QString DecodificarArquivo(const QByteArray& bytes);

// The encoding a file's byte-order mark names, so a file can be written back as it was read.
enum class TCodificacaoDeArquivo { Ansi, Utf8, Utf16LE, Utf16BE };
TCodificacaoDeArquivo CodificacaoDoArquivo(const QByteArray& bytes);
// The bytes of a whole file in that encoding, with its byte-order mark (none for Ansi).
QByteArray CodificarArquivo(const QString& texto, TCodificacaoDeArquivo codificacao);

} // namespace TCodificacao1252
