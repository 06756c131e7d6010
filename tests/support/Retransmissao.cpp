/*
 * Turns messages into length-prefixed frames and back, and streams the records they carry. Fields
 * have no tags, so each pair of operators must keep the same order and widths, and a change has to
 * reach both ends of the connection.
 */
#include "Retransmissao.h"

#include <QIODevice>

namespace retransmissao {

void Preparar(QDataStream& fluxo) { fluxo.setVersion(QDataStream::Qt_6_4); }

QByteArray Quadro(const std::function<void(QDataStream&)>& escrever)
{
    QByteArray conteudo;
    {
        QDataStream fluxo(&conteudo, QIODevice::WriteOnly);
        Preparar(fluxo);
        escrever(fluxo);
    }
    QByteArray quadro;
    QDataStream fluxo(&quadro, QIODevice::WriteOnly);
    Preparar(fluxo);
    // Streaming the finished array puts its length in front, as four big-endian bytes: a single
    // byte 01 becomes 00 00 00 01 01.
    fluxo << conteudo;
    return quadro;
}

std::optional<QByteArray> ProximoQuadro(QIODevice& dispositivo)
{
    QDataStream fluxo(&dispositivo);
    Preparar(fluxo);
    // If only three bytes of a five-byte frame have arrived, the commit fails and rewinds, so the
    // next call starts again at the length. Later frames stay unread.
    fluxo.startTransaction();
    QByteArray quadro;
    fluxo >> quadro;
    if (!fluxo.commitTransaction()) {
        return std::nullopt;
    }
    return quadro;
}

} // namespace retransmissao

QDataStream& operator<<(QDataStream& fluxo, const TPedidoRecebido& pedido)
{
    return fluxo << pedido.metodo << pedido.caminho << pedido.consulta << pedido.corpo << pedido.cabecalhos;
}

QDataStream& operator>>(QDataStream& fluxo, TPedidoRecebido& pedido)
{
    return fluxo >> pedido.metodo >> pedido.caminho >> pedido.consulta >> pedido.corpo >> pedido.cabecalhos;
}

QDataStream& operator<<(QDataStream& fluxo, const TRespostaDeTeste& resposta)
{
    return fluxo << qint32(resposta.status) << resposta.corpo << resposta.tipo << resposta.gzip << resposta.parada;
}

QDataStream& operator>>(QDataStream& fluxo, TRespostaDeTeste& resposta)
{
    // Read through a fixed-width local to match the qint32 written.
    qint32 status = 0;
    fluxo >> status >> resposta.corpo >> resposta.tipo >> resposta.gzip >> resposta.parada;
    resposta.status = status;
    return fluxo;
}

QDataStream& operator<<(QDataStream& fluxo, const TRespostaBruta& resposta)
{
    // The count goes ahead of the steps because the reader has no other way to know where they
    // end.
    fluxo << quint8(resposta.fim) << quint32(resposta.passos.size());
    for (const TPassoBruto& passo : resposta.passos) {
        fluxo << qint32(passo.esperaMs) << passo.bytes;
    }
    return fluxo;
}

QDataStream& operator>>(QDataStream& fluxo, TRespostaBruta& resposta)
{
    quint8 fim = 0;
    quint32 quantos = 0;
    fluxo >> fim >> quantos;
    resposta.fim = static_cast<TRespostaBruta::TFim>(fim);
    resposta.passos.clear();
    // The status check stops a cut stream from looping through a large count. The step where
    // reading failed is still appended, so callers should check the stream before using the
    // result.
    for (quint32 i = 0; i < quantos && fluxo.status() == QDataStream::Ok; ++i) {
        TPassoBruto passo;
        qint32 espera = 0;
        fluxo >> espera >> passo.bytes;
        passo.esperaMs = espera;
        resposta.passos.push_back(std::move(passo));
    }
    return fluxo;
}
