/*
 * Strips punctuation from document numbers and lays them out again. SetaMascaraCPFCNPJ cleans
 * first, pads with zeros next and then fills a pattern, so text that is already formatted comes
 * out the same.
 */
#include "Mascaras.h"

namespace {
bool CaractereDeMascara(QChar c)
{
    static constexpr char16_t kMascara[] = u" '()*,-./:;\\_|\u00BA";
    for (char16_t m : kMascara) {
        // The array ends in a terminating zero, which is not a mask character.
        if (m != 0 && c.unicode() == m) {
            return true;
        }
    }
    return false;
}
} // namespace

QString LimpaMascara(const QString& texto)
{
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    // Control characters are trimmed at the ends only; a tab in the middle stays.
    while (inicio < fim && texto[inicio].unicode() <= 0x20) {
        ++inicio;
    }
    while (fim > inicio && texto[fim - 1].unicode() <= 0x20) {
        --fim;
    }
    QString limpo;
    limpo.reserve(fim - inicio);
    for (qsizetype i = inicio; i < fim; ++i) {
        if (!CaractereDeMascara(texto[i])) {
            limpo += texto[i];
        }
    }
    return limpo;
}

QString CompletaZeroEsquerda(const QString& texto, int ALength)
{
    if (texto.size() >= ALength) {
        return texto;
    }
    return QString(ALength - texto.size(), QLatin1Char('0')) + texto;
}

QString SetaMascaraCPFCNPJ(const QString& texto)
{
    QString digitos = LimpaMascara(texto);
    QString mascara;
    // Length alone chooses the layout: "191" is padded to 00000000191 and gives 000.000.001-91,
    // while 12 characters are padded to 14.
    if (digitos.size() > 11) {
        digitos = CompletaZeroEsquerda(digitos, 14);
        mascara = QStringLiteral("##.###.###/####-##");
    } else {
        digitos = CompletaZeroEsquerda(digitos, 11);
        mascara = QStringLiteral("###.###.###-##");
    }
    QString resultado;
    qsizetype proximo = 0;
    for (const QChar m : mascara) {
        if (m == QLatin1Char('#')) {
            resultado += digitos[proximo++];
        } else {
            resultado += m;
        }
    }
    return resultado;
}
