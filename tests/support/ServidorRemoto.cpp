#include "Retransmissao.h"
#include "ServidorHttps.h"
#include "ServidorTlsBruto.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

// The Windows build's test servers: each one a connection to the relay that runs the real server
// beside the test (tests/windows/servidor.sh starts it), answering the requests it hands over
// with the test's own routes, on the server's own thread as on Linux.

namespace {

using TResponder = std::function<void(const TPedidoRecebido&, QDataStream&)>;

void AtenderPedidos(QTcpSocket* ligacao, const TResponder& responder)
{
    while (const std::optional<QByteArray> quadro = retransmissao::ProximoQuadro(*ligacao)) {
        QDataStream fluxo(*quadro);
        retransmissao::Preparar(fluxo);
        quint32 id = 0;
        TPedidoRecebido pedido;
        fluxo >> id >> pedido;
        if (fluxo.status() != QDataStream::Ok) {
            qFatal("the test server relay sent a request that could not be read");
        }
        ligacao->write(retransmissao::Quadro([&](QDataStream& resposta) {
            resposta << id;
            responder(pedido, resposta);
        }));
    }
}

// On the server's thread: connects to the relay, asks for a server of this kind and answers its
// port.
quint16 Ligar(QObject* contexto, TTipoDeServidor tipo, qint32 modo, TResponder responder)
{
    const QByteArray endereco = qgetenv(retransmissao::kVariavel);
    const qsizetype doisPontos = endereco.lastIndexOf(':');
    if (doisPontos <= 0) {
        qFatal("%s is not set: the Windows tests that use a test server run through tests/windows/servidor.sh",
               retransmissao::kVariavel);
    }
    auto* ligacao = new QTcpSocket(contexto);
    ligacao->connectToHost(QString::fromLatin1(endereco.left(doisPontos)), endereco.mid(doisPontos + 1).toUShort());
    if (!ligacao->waitForConnected(10000)) {
        qFatal("the test server relay at %s does not answer: %s", endereco.constData(), qPrintable(ligacao->errorString()));
    }
    ligacao->write(retransmissao::Quadro([&](QDataStream& fluxo) { fluxo << quint8(tipo) << modo; }));
    const QDeadlineTimer prazo(10000);
    std::optional<QByteArray> quadro;
    while (!(quadro = retransmissao::ProximoQuadro(*ligacao))) {
        if (!ligacao->waitForReadyRead(static_cast<int>(prazo.remainingTime()))) {
            qFatal("the test server relay did not start a server: %s", qPrintable(ligacao->errorString()));
        }
    }
    QDataStream fluxo(*quadro);
    retransmissao::Preparar(fluxo);
    quint16 porta = 0;
    fluxo >> porta;
    QObject::connect(ligacao, &QIODevice::readyRead, ligacao, [ligacao, responder] { AtenderPedidos(ligacao, responder); });
    // A request may have come in with the port.
    QMetaObject::invokeMethod(ligacao, [ligacao, responder] { AtenderPedidos(ligacao, responder); }, Qt::QueuedConnection);
    return porta;
}

} // namespace

TServidorHttpsDeTeste::TServidorHttpsDeTeste(TModo modo)
{
    IniciarContexto(m_thread, m_contexto, [this, modo] {
        m_porta = Ligar(m_contexto, TTipoDeServidor::Https, static_cast<qint32>(modo),
                        [this](const TPedidoRecebido& pedido, QDataStream& resposta) { resposta << Responder(pedido); });
    });
    if (m_porta == 0) {
        qFatal("the test HTTPS server could not listen");
    }
}

TServidorTlsBruto::TServidorTlsBruto(std::function<TRespostaBruta(const TPedidoRecebido&)> resposta)
    : m_resposta(std::move(resposta))
{
    IniciarContexto(m_thread, m_contexto, [this] {
        m_porta = Ligar(m_contexto, TTipoDeServidor::Bruto, 0,
                        [this](const TPedidoRecebido& pedido, QDataStream& resposta) { resposta << Responder(pedido); });
    });
    if (m_porta == 0) {
        qFatal("the raw TLS test server could not listen");
    }
}

