#pragma once

// A TLS server on 127.0.0.1 that answers with exactly the bytes a test scripts, for the answers
// an HTTP server library would never send: cut bodies, broken compression, an answer that
// trickles in a byte at a time, a connection dropped without the TLS close. Same test CA and
// certificate as TServidorHttpsDeTeste; a thread of its own.

#include "ServidorHttps.h"

#include <QByteArray>
#include <QMetaType>
#include <QMutex>
#include <QThread>

#include <functional>
#include <vector>

struct TPassoBruto
{
    int esperaMs = 0; // before the bytes go out
    QByteArray bytes;
};

struct TRespostaBruta
{
    enum class TFim {
        Fechar,  // TLS close, then the connection
        Cortar,  // the connection dropped without the TLS close
        Manter,  // left open and silent
    };
    std::vector<TPassoBruto> passos;
    TFim fim = TFim::Fechar;

    // Status line and headers (each "Name: value"), then the body as is.
    static TRespostaBruta Http(int status, const QList<QByteArray>& cabecalhos, const QByteArray& corpo = {},
                               TFim fim = TFim::Fechar);
    // The same, each byte of the body `intervaloMs` after the previous one.
    static TRespostaBruta AosPoucos(int status, const QList<QByteArray>& cabecalhos, const QByteArray& corpo,
                                    int intervaloMs);
};

Q_DECLARE_METATYPE(TRespostaBruta)

class TServidorTlsBruto
{
public:
    explicit TServidorTlsBruto(std::function<TRespostaBruta(const TPedidoRecebido&)> resposta);
    ~TServidorTlsBruto();

    quint16 Porta() const { return m_porta; }
    QString Host() const;
    std::vector<TPedidoRecebido> Pedidos() const;

private:
    // Records the request and answers it by the test's function.
    TRespostaBruta Responder(const TPedidoRecebido& pedido);

    QThread m_thread;
    QObject* m_contexto = nullptr;
    quint16 m_porta = 0;
    std::function<TRespostaBruta(const TPedidoRecebido&)> m_resposta;
    mutable QMutex m_trava;
    std::vector<TPedidoRecebido> m_pedidos;
};
