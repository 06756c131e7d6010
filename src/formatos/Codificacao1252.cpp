/*
 * Converts between byte arrays and QString one code unit at a time through a 32-entry table, and
 * adds whole-file versions that choose the encoding from the leading byte-order mark. Outside 0x80
 * to 0x9F a byte equals its code unit, so only that range uses the table: by index when decoding,
 * by search when encoding. A caller that keeps the result of CodificacaoDoArquivo can pass it to
 * CodificarArquivo to write the text back in the encoding it was read in. The mark tests in the
 * reading functions must therefore stay in step.
 */
#include "Codificacao1252.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace {

constexpr std::array<char16_t, 32> kFaixa80a9F = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// For example, 0x93 takes entry 0x13 and gives 0x201C, while 0xE9 lies outside the range and comes
// back unchanged.
char16_t Unicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        return kFaixa80a9F[byte - 0x80];
    }
    return byte;
}

} // namespace

namespace TCodificacao1252 {

QString Decodificar(const QByteArray& bytes)
{
    // One byte gives exactly one code unit, so the size is final and the loop fills every
    // uninitialised slot.
    QString texto(bytes.size(), Qt::Uninitialized);
    QChar* destino = texto.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        destino[i] = QChar(Unicode(static_cast<unsigned char>(bytes[i])));
    }
    return texto;
}

QByteArray Codificar(const QString& texto)
{
    QByteArray bytes;
    bytes.reserve(texto.size());
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        // Units from 0x80 to 0x9F go to the table search: 0x81 is found there and keeps its value,
        // but 0x80 is not and becomes '?'. A surrogate pair becomes two.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(static_cast<char>(u));
            continue;
        }
        char byte = '?';
        for (std::size_t i = 0; i < kFaixa80a9F.size(); ++i) {
            if (kFaixa80a9F[i] == u) {
                byte = static_cast<char>(0x80 + i);
                break;
            }
        }
        bytes.append(byte);
    }
    return bytes;
}

bool ComecaComMarcaDeOrdem(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

QString DecodificarArquivo(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decodificador(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                                  : QStringConverter::Utf16BE);
        return decodificador.decode(bytes.mid(2));
    }
    return Decodificar(bytes);
}

TCodificacaoDeArquivo CodificacaoDoArquivo(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return TCodificacaoDeArquivo::Utf8;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        return TCodificacaoDeArquivo::Utf16LE;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return TCodificacaoDeArquivo::Utf16BE;
    }
    // Empty input and input without a mark both end here.
    return TCodificacaoDeArquivo::Ansi;
}

QByteArray CodificarArquivo(const QString& texto, TCodificacaoDeArquivo codificacao)
{
    switch (codificacao) {
    case TCodificacaoDeArquivo::Utf8:
        return QByteArray("\xEF\xBB\xBF") + texto.toUtf8();
    case TCodificacaoDeArquivo::Utf16LE:
    case TCodificacaoDeArquivo::Utf16BE: {
        QStringEncoder codificador(codificacao == TCodificacaoDeArquivo::Utf16LE ? QStringConverter::Utf16LE
                                                                                  : QStringConverter::Utf16BE,
                                   QStringConverter::Flag::WriteBom);
        return codificador.encode(texto);
    }
    case TCodificacaoDeArquivo::Ansi:
        break;
    }
    return Codificar(texto);
}

} // namespace TCodificacao1252
