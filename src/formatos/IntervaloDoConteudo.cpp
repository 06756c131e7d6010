/*
 * Reads a Content-Range value by finding its dash and slash, converting the three numbers around
 * them and checking that they agree.
 */
#include "IntervaloDoConteudo.h"

#include <algorithm>

std::optional<TIntervalo> LerIntervalo(const QByteArray& texto)
{
    const QByteArray valor = texto.trimmed();
    if (!valor.startsWith("bytes ") || valor.size() > 100) {
        return std::nullopt;
    }
    const QByteArray resto = valor.mid(6).trimmed();
    const qsizetype traco = resto.indexOf('-');
    const qsizetype barra = resto.indexOf('/');
    if (traco <= 0 || barra <= traco + 1) {
        return std::nullopt;
    }
    // The digit test comes first because toLongLong also takes signs and blanks; `ok` then catches
    // numbers too large.
    const auto numero = [](const QByteArray& parte, qint64& saida) {
        if (parte.isEmpty() || !std::all_of(parte.begin(), parte.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        bool ok = false;
        saida = parte.toLongLong(&ok);
        return ok;
    };
    TIntervalo intervalo;
    // "0-99/100" has its dash at 1 and slash at 4, giving 0, 99 and 100; an end of 100 would be
    // refused.
    if (!numero(resto.left(traco), intervalo.inicio) || !numero(resto.mid(traco + 1, barra - traco - 1), intervalo.fim) ||
        !numero(resto.mid(barra + 1), intervalo.total) || intervalo.fim < intervalo.inicio || intervalo.fim >= intervalo.total) {
        return std::nullopt;
    }
    return intervalo;
}
