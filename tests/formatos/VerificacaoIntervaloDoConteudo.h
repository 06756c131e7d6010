#pragma once

// What must hold for any Content-Range a server or a proxy sends: shared by the fuzzer and by the
// suite, which replays the fuzzer's corpus with it.

#include "formatos/IntervaloDoConteudo.h"

#include <QByteArray>

// False when a range was taken that no file holds, or that reads otherwise once written plainly.
inline bool VerificarIntervaloDoConteudo(const QByteArray& texto)
{
    const std::optional<TIntervalo> intervalo = LerIntervalo(texto);
    if (!intervalo) {
        return true;
    }
    if (intervalo->inicio < 0 || intervalo->fim < intervalo->inicio || intervalo->fim >= intervalo->total) {
        return false;
    }
    const std::optional<TIntervalo> relido =
        LerIntervalo("bytes " + QByteArray::number(intervalo->inicio) + '-' + QByteArray::number(intervalo->fim) + '/' +
                     QByteArray::number(intervalo->total));
    return relido && relido->inicio == intervalo->inicio && relido->fim == intervalo->fim &&
           relido->total == intervalo->total;
}
