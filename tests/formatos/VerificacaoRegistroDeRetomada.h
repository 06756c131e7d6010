#pragma once

// What must hold for any resume record, whatever another user or a damaged disk left at its
// name: shared by the fuzzer and by the suite, which replays the fuzzer's corpus with it.

#include "formatos/RegistroDeRetomada.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>

// The address the fuzzer's corpus names.
inline const QUrl& EnderecoDaRetomadaDeTeste()
{
    static const QUrl endereco(QStringLiteral("https://localhost:8443/orbitel/orbitel/EXE/binario.bin"));
    return endereco;
}

// False when a record was taken for an address it does not name, with a validator that could
// break the request line it goes into, or a size no part has; or when it reads otherwise once
// written again.
inline bool VerificarRegistroDeRetomada(const QByteArray& conteudo, const QUrl& endereco)
{
    const std::optional<TRetomada> retomada = LerRetomada(conteudo, endereco);
    if (!retomada) {
        return true;
    }
    if (conteudo.split('\n').value(1) != endereco.toEncoded() || retomada->bytes <= 0 || retomada->validador.isEmpty() ||
        !std::all_of(retomada->validador.begin(), retomada->validador.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
        return false;
    }
    const std::optional<TRetomada> relido = LerRetomada(TextoDaRetomada(endereco, *retomada), endereco);
    return relido && relido->validador == retomada->validador && relido->bytes == retomada->bytes;
}

// Against the corpus's address and against the one the record itself names, so that the fuzzer
// reaches past the address check without guessing it.
inline bool VerificarRegistroDeRetomada(const QByteArray& conteudo)
{
    const QUrl proprio = QUrl::fromEncoded(conteudo.split('\n').value(1), QUrl::StrictMode);
    return VerificarRegistroDeRetomada(conteudo, EnderecoDaRetomadaDeTeste()) &&
           (!proprio.isValid() || VerificarRegistroDeRetomada(conteudo, proprio));
}
