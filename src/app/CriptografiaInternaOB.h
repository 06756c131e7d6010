#pragma once

#include <QString>

// The program's own text cipher, which protected passwords in the older login file: a byte-wise
// autokey stream cipher with a 16-bit running key, written as upper-case hexadecimal.
class TCriptografiaInternaOB
{
public:
    TCriptografiaInternaOB() = delete;

    static constexpr quint16 kMultiplicador = 0x9E37;
    static constexpr quint16 kSoma = 0x7F4A;

    static QString Encriptar(const QString& ATexto, quint16 AChave);
    // Raises EErro when a pair of digits is not hexadecimal; a last single digit is ignored.
    static QString Descriptar(const QString& ATexto, quint16 AChave);
};
