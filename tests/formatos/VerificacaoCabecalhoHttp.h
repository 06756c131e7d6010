#pragma once

// What must hold for any answer a server sends, however hostile: shared by the fuzzer and by the
// suite, which replays the fuzzer's corpus with it.

#include "formatos/CabecalhoHttp.h"

#include <QByteArray>

#include <algorithm>

// The body of a chunked answer read in pieces of `passo` bytes (0: all at once). False when the
// reader took a byte it was not given or stepped backwards.
inline bool LerPedacos(const QByteArray& dados, qsizetype passo, QByteArray& corpo, TLeitorDePedacos::TResultado& fim)
{
    TLeitorDePedacos leitor;
    corpo.clear();
    qsizetype posicao = 0;
    fim = TLeitorDePedacos::TResultado::Continua;
    while (posicao < dados.size() && fim == TLeitorDePedacos::TResultado::Continua) {
        const qsizetype tamanho = passo > 0 ? std::min(passo, dados.size() - posicao) : dados.size() - posicao;
        qsizetype dentro = 0;
        while (fim == TLeitorDePedacos::TResultado::Continua && dentro < tamanho) {
            qsizetype usados = 0;
            const char* trecho = nullptr;
            qsizetype trechoTamanho = 0;
            fim = leitor.Ler(dados.constData() + posicao + dentro, tamanho - dentro, usados, trecho, trechoTamanho);
            if (usados < 0 || usados > tamanho - dentro || trechoTamanho < 0 || trechoTamanho > usados ||
                (trechoTamanho > 0 && (trecho < dados.constData() + posicao + dentro ||
                                       trecho + trechoTamanho > dados.constData() + posicao + dentro + usados))) {
                return false;
            }
            corpo.append(trecho, trechoTamanho);
            dentro += usados;
            if (usados == 0 && fim == TLeitorDePedacos::TResultado::Continua) {
                return false; // no progress on bytes it was given
            }
        }
        posicao += dentro;
    }
    return true;
}

// False when a head was taken that breaks what the transport relies on, or when the chunked body
// after it reads differently depending on how the bytes were split.
inline bool VerificarRespostaHttp(const QByteArray& dados)
{
    TCabecalhoHttp cabecalho;
    qsizetype usados = -1;
    const TCabecalhoHttp::TResultado resultado = TCabecalhoHttp::Ler(dados.constData(), dados.size(), cabecalho, usados);
    if (resultado != TCabecalhoHttp::TResultado::Pronto) {
        return resultado == TCabecalhoHttp::TResultado::Invalido ? !cabecalho.erro.isEmpty() : usados == 0;
    }
    if (usados <= 0 || usados > dados.size() || usados > TCabecalhoHttp::kCabecalhoMaximo + TCabecalhoHttp::kLinhaMaxima + 2 ||
        cabecalho.status < 100 || cabecalho.status > 999 ||
        static_cast<int>(cabecalho.campos.size()) > TCabecalhoHttp::kCamposMaximos) {
        return false;
    }
    for (const auto& [nome, valor] : cabecalho.campos) {
        if (nome.isEmpty() || nome != nome.toLower() || valor.contains('\r') || valor.contains('\n')) {
            return false;
        }
    }
    if ((cabecalho.corpo == TCabecalhoHttp::TCorpo::Tamanho) != (cabecalho.tamanho >= 0) ||
        (cabecalho.Tem("content-length") && cabecalho.Tem("transfer-encoding"))) {
        return false;
    }
    if (cabecalho.corpo != TCabecalhoHttp::TCorpo::Pedacos) {
        return true;
    }
    const QByteArray resto = dados.mid(usados);
    QByteArray inteiro;
    QByteArray aos;
    TLeitorDePedacos::TResultado fimInteiro{};
    TLeitorDePedacos::TResultado fimAos{};
    if (!LerPedacos(resto, 0, inteiro, fimInteiro) || !LerPedacos(resto, 1, aos, fimAos) || !LerPedacos(resto, 7, aos, fimAos)) {
        return false;
    }
    return fimInteiro == fimAos && (fimInteiro == TLeitorDePedacos::TResultado::Invalido || inteiro == aos);
}
