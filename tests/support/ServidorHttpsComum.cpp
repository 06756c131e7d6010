#include "ServidorHttps.h"
#include "ServidorTlsBruto.h"

#include <QTcpSocket>

#include <zlib.h>

// What the test servers share on every platform, whether they run in the test (Linux) or beside
// it (the Windows build under Wine).

void IniciarContexto(QThread& thread, QObject*& contexto, const std::function<void()>& preparar)
{
    contexto = new QObject;
    contexto->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(contexto, preparar, Qt::BlockingQueuedConnection);
}

void EncerrarContexto(QThread& thread, QObject* contexto)
{
    QMetaObject::invokeMethod(contexto, [contexto] { delete contexto; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

QString TServidorHttpsDeTeste::Dados(const QString& relativo)
{
    return QStringLiteral(ORBITEL_DADOS_DE_TESTE) + QLatin1Char('/') + relativo;
}

quint16 TServidorHttpsDeTeste::PortaFechada()
{
    // A port merely found free and let go may be handed to the next server any test starts
    // (ctest runs suites side by side): the port stays bound, never listening, for the whole
    // process, and unshared, so nothing else can listen there and a connection is refused.
    static QTcpSocket* const presa = [] {
        auto* socket = new QTcpSocket; // kept to the end of the process on purpose
        socket->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
        return socket;
    }();
    return presa->localPort();
}

QByteArray TServidorHttpsDeTeste::Gzip(const QByteArray& dados)
{
    z_stream fluxo{};
    deflateInit2(&fluxo, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray saida(static_cast<qsizetype>(deflateBound(&fluxo, static_cast<uLong>(dados.size()))) + 32, Qt::Uninitialized);
    fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData()));
    fluxo.avail_in = static_cast<uInt>(dados.size());
    fluxo.next_out = reinterpret_cast<Bytef*>(saida.data());
    fluxo.avail_out = static_cast<uInt>(saida.size());
    deflate(&fluxo, Z_FINISH);
    saida.resize(static_cast<qsizetype>(fluxo.total_out));
    deflateEnd(&fluxo);
    return saida;
}

TServidorHttpsDeTeste::~TServidorHttpsDeTeste()
{
    EncerrarContexto(m_thread, m_contexto);
}

void TServidorHttpsDeTeste::Encaminhar(std::function<TRespostaDeTeste(const TPedidoRecebido&)> resposta)
{
    QMutexLocker trava(&m_trava);
    m_encaminhar = std::move(resposta);
}

QString TServidorHttpsDeTeste::Host() const { return QStringLiteral("localhost:%1").arg(m_porta); }

TRespostaDeTeste TServidorHttpsDeTeste::Responder(const TPedidoRecebido& pedido)
{
    std::function<TRespostaDeTeste(const TPedidoRecebido&)> rota;
    {
        QMutexLocker trava(&m_trava);
        m_pedidos.push_back(pedido);
        const auto encontrada = m_rotas.find(pedido.caminho);
        rota = encontrada != m_rotas.end() ? encontrada->second : m_encaminhar;
    }
    if (rota) {
        return rota(pedido);
    }
    TRespostaDeTeste resposta;
    resposta.status = 404;
    resposta.corpo = "not found";
    resposta.tipo = "text/plain";
    return resposta;
}

void TServidorHttpsDeTeste::Rota(const QString& caminho, std::function<TRespostaDeTeste(const TPedidoRecebido&)> resposta)
{
    QMutexLocker trava(&m_trava);
    m_rotas[caminho] = std::move(resposta);
}

void TServidorHttpsDeTeste::Rota(const QString& caminho, const TRespostaDeTeste& resposta)
{
    Rota(caminho, [resposta](const TPedidoRecebido&) { return resposta; });
}

std::vector<TPedidoRecebido> TServidorHttpsDeTeste::Pedidos() const
{
    QMutexLocker trava(&m_trava);
    return m_pedidos;
}

TRespostaBruta TRespostaBruta::Http(int status, const QList<QByteArray>& cabecalhos, const QByteArray& corpo, TFim fim)
{
    QByteArray cabeca = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    bool conexaoDita = false;
    for (const QByteArray& c : cabecalhos) {
        cabeca += c + "\r\n";
        conexaoDita = conexaoDita || c.toLower().startsWith("connection:");
    }
    // Each connection ends after its answer, and the answer says so: otherwise the client may
    // send its next request on the connection as it closes, a request that under Wine was at
    // times neither answered nor failed.
    if (fim != TFim::Manter && !conexaoDita) {
        cabeca += "Connection: close\r\n";
    }
    TRespostaBruta resposta;
    resposta.passos.push_back({0, cabeca + "\r\n" + corpo});
    resposta.fim = fim;
    return resposta;
}

TRespostaBruta TRespostaBruta::AosPoucos(int status, const QList<QByteArray>& cabecalhos, const QByteArray& corpo, int intervaloMs)
{
    TRespostaBruta resposta = Http(status, cabecalhos);
    for (const char c : corpo) {
        resposta.passos.push_back({intervaloMs, QByteArray(1, c)});
    }
    return resposta;
}

TServidorTlsBruto::~TServidorTlsBruto()
{
    EncerrarContexto(m_thread, m_contexto);
}

QString TServidorTlsBruto::Host() const
{
#ifdef Q_OS_WIN
    // Under Wine a name with two loopback addresses (IPv6 and IPv4, the server on the latter)
    // left one of several side-by-side connections unopened now and then: the request never
    // reached the server. The address itself has one way there.
    return QStringLiteral("127.0.0.1:%1").arg(m_porta);
#else
    return QStringLiteral("localhost:%1").arg(m_porta);
#endif
}

std::vector<TPedidoRecebido> TServidorTlsBruto::Pedidos() const
{
    QMutexLocker trava(&m_trava);
    return m_pedidos;
}

TRespostaBruta TServidorTlsBruto::Responder(const TPedidoRecebido& pedido)
{
    {
        QMutexLocker trava(&m_trava);
        m_pedidos.push_back(pedido);
    }
    return m_resposta(pedido);
}
