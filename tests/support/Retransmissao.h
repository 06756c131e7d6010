#pragma once

// How a Windows test under Wine and the test servers running beside it as a Linux program (the
// relay of tools/anfitriao) talk over a plain loopback connection: each message a QByteArray
// framed by QDataStream, the same Qt release on both sides.
//   test -> relay   hello: quint8 kind (TTipoDeServidor), qint32 mode (TServidorHttpsDeTeste::TModo)
//   relay -> test   the port the new server listens on (quint16; 0 when it could not)
//   relay -> test   a request: quint32 id, TPedidoRecebido
//   test -> relay   its answer: quint32 id, TRespostaDeTeste or TRespostaBruta by kind
// nginx (a Linux program the Windows test reaches directly, so no request is handed over):
//   test -> relay   hello: quint8 kind (Nginx), qint32 0, QString root (a Linux path),
//                   QByteArray extra directives, quint16 port (0: a free one)
//   relay -> test   quint16 port (0 when it did not start), QString why not
//   test -> relay   quint8 TPedidoAoNginx; the relay answers Acessos with a QStringList and
//                   Parar with an empty frame once nginx has ended
// One connection is one server: it lives until the test closes the connection.

#include "ServidorHttps.h"
#include "ServidorTlsBruto.h"

#include <QByteArray>
#include <QDataStream>

#include <functional>
#include <optional>

class QIODevice;

enum class TTipoDeServidor : quint8 { Https = 0, Bruto = 1, Nginx = 2 };
enum class TPedidoAoNginx : quint8 { Acessos = 0, Parar = 1 };

namespace retransmissao {

// The variable that tells a Windows test where the relay listens (host:port).
inline constexpr const char* kVariavel = "ORBITEL_SERVIDOR_DE_TESTE";

QByteArray Quadro(const std::function<void(QDataStream&)>& escrever);
// The next whole frame that has arrived; an incomplete one stays in the device.
std::optional<QByteArray> ProximoQuadro(QIODevice& dispositivo);
// A stream that reads one frame, with the shared version.
void Preparar(QDataStream& fluxo);

} // namespace retransmissao

QDataStream& operator<<(QDataStream& fluxo, const TPedidoRecebido& pedido);
QDataStream& operator>>(QDataStream& fluxo, TPedidoRecebido& pedido);
QDataStream& operator<<(QDataStream& fluxo, const TRespostaDeTeste& resposta);
QDataStream& operator>>(QDataStream& fluxo, TRespostaDeTeste& resposta);
QDataStream& operator<<(QDataStream& fluxo, const TRespostaBruta& resposta);
QDataStream& operator>>(QDataStream& fluxo, TRespostaBruta& resposta);
