// The test servers of the Windows build's tests, run beside them as a Linux program, since the
// Windows Qt has no HTTP server: each connection from a test asks for one server (HTTPS or raw
// TLS, with the test certificates) and receives its port; every request that server gets is
// handed to the test over the connection, and the test's answer goes back to the client. The
// server lives as long as the connection. It also starts the nginx fixture for the tests that
// need the repository: nginx is a Linux program on loopback that the Windows test reaches itself.
//   orbitel_retransmissor       prints "porta N" once it listens on 127.0.0.1:N, then serves
//                               until it is stopped

#include "comum/ServidorNginx.h"
#include "support/Retransmissao.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace {

class TConexao
{
public:
    explicit TConexao(QTcpSocket* socket) : m_socket(socket)
    {
        QObject::connect(m_socket, &QIODevice::readyRead, m_socket, [this] { Ler(); });
        QObject::connect(m_socket, &QAbstractSocket::disconnected, m_socket, [this] { Encerrar(); });
    }

private:
    void Ler()
    {
        while (const std::optional<QByteArray> quadro = retransmissao::ProximoQuadro(*m_socket)) {
            QDataStream fluxo(*quadro);
            retransmissao::Preparar(fluxo);
            if (!m_iniciada) {
                m_iniciada = true;
                quint8 tipo = 0;
                qint32 modo = 0;
                fluxo >> tipo >> modo;
                if (tipo == quint8(TTipoDeServidor::Nginx)) {
                    IniciarNginx(fluxo);
                    continue;
                }
                m_socket->write(retransmissao::Quadro([&](QDataStream& resposta) { resposta << Iniciar(tipo, modo); }));
                continue;
            }
            if (m_nginx) {
                quint8 pedido = 0;
                fluxo >> pedido;
                if (pedido == quint8(TPedidoAoNginx::Acessos)) {
                    m_socket->write(retransmissao::Quadro([&](QDataStream& resposta) { resposta << m_nginx->Acessos(); }));
                } else {
                    m_nginx->Parar();
                    m_socket->write(retransmissao::Quadro([](QDataStream&) {}));
                }
                continue;
            }
            quint32 id = 0;
            fluxo >> id;
            std::lock_guard trava(m_trava);
            const auto pendente = m_pendentes.find(id);
            if (pendente != m_pendentes.end()) {
                pendente->second.set_value(*quadro);
                m_pendentes.erase(pendente);
            }
        }
    }

    void IniciarNginx(QDataStream& fluxo)
    {
        QString raiz;
        QByteArray extra;
        quint16 porta = 0;
        fluxo >> raiz >> extra >> porta;
        if (fluxo.status() != QDataStream::Ok) {
            m_socket->write(retransmissao::Quadro([](QDataStream& resposta) {
                resposta << quint16(0) << QStringLiteral("orbitel_retransmissor: the nginx request could not be read");
            }));
            return;
        }
        m_nginx = std::make_unique<TServidorNginx>(raiz, extra, TTlsDoServidor::DeTeste(), porta);
        m_socket->write(retransmissao::Quadro([&](QDataStream& resposta) { resposta << m_nginx->Porta() << m_nginx->Erro(); }));
    }

    quint16 Iniciar(quint8 tipo, qint32 modo)
    {
        if (tipo == quint8(TTipoDeServidor::Https) && modo >= 0 && modo <= qint32(TServidorHttpsDeTeste::TModo::CertificadoEstranho)) {
            m_https = std::make_unique<TServidorHttpsDeTeste>(static_cast<TServidorHttpsDeTeste::TModo>(modo));
            m_https->Encaminhar([this](const TPedidoRecebido& pedido) {
                TRespostaDeTeste resposta;
                resposta.status = 503; // the test has gone
                Perguntar(pedido, resposta);
                return resposta;
            });
            return m_https->Porta();
        }
        if (tipo == quint8(TTipoDeServidor::Bruto)) {
            m_bruto = std::make_unique<TServidorTlsBruto>([this](const TPedidoRecebido& pedido) {
                TRespostaBruta resposta;
                resposta.fim = TRespostaBruta::TFim::Cortar; // the test has gone
                Perguntar(pedido, resposta);
                return resposta;
            });
            return m_bruto->Porta();
        }
        std::fprintf(stderr, "orbitel_retransmissor: unknown server kind %u mode %d\n", unsigned(tipo), int(modo));
        return 0;
    }

    // On the server's own thread: hands the request to the test and waits for its answer, which
    // stays as it was when the test has gone.
    template <typename Resposta>
    void Perguntar(const TPedidoRecebido& pedido, Resposta& resposta)
    {
        std::future<QByteArray> futuro;
        quint32 id = 0;
        {
            std::lock_guard trava(m_trava);
            if (m_encerrada) {
                return;
            }
            id = ++m_ultimo;
            futuro = m_pendentes[id].get_future();
        }
        const QByteArray quadro = retransmissao::Quadro([&](QDataStream& fluxo) { fluxo << id << pedido; });
        QMetaObject::invokeMethod(m_socket, [socket = m_socket, quadro] { socket->write(quadro); }, Qt::QueuedConnection);
        const QByteArray recebido = futuro.get();
        if (recebido.isEmpty()) {
            return;
        }
        QDataStream fluxo(recebido);
        retransmissao::Preparar(fluxo);
        quint32 mesmo = 0;
        Resposta lida;
        fluxo >> mesmo >> lida;
        if (fluxo.status() == QDataStream::Ok) {
            resposta = std::move(lida);
        } else {
            std::fprintf(stderr, "orbitel_retransmissor: an answer from the test could not be read\n");
        }
    }

    void Encerrar()
    {
        {
            // The server's thread may be waiting for an answer that will never come.
            std::lock_guard trava(m_trava);
            m_encerrada = true;
            for (auto& [id, promessa] : m_pendentes) {
                promessa.set_value({});
            }
            m_pendentes.clear();
        }
        m_https.reset();
        m_bruto.reset();
        m_nginx.reset();
        m_socket->deleteLater();
        delete this;
    }

    QTcpSocket* m_socket;
    bool m_iniciada = false;
    std::unique_ptr<TServidorHttpsDeTeste> m_https;
    std::unique_ptr<TServidorTlsBruto> m_bruto;
    std::unique_ptr<TServidorNginx> m_nginx;
    std::mutex m_trava;
    bool m_encerrada = false;
    quint32 m_ultimo = 0;
    std::map<quint32, std::promise<QByteArray>> m_pendentes;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication aplicacao(argc, argv);
    QTcpServer escuta;
    if (!escuta.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "orbitel_retransmissor: %s\n", qPrintable(escuta.errorString()));
        return 1;
    }
    QObject::connect(&escuta, &QTcpServer::pendingConnectionAvailable, &escuta, [&escuta] {
        while (QTcpSocket* socket = escuta.nextPendingConnection()) {
            new TConexao(socket);
        }
    });
    std::printf("porta %u\n", unsigned(escuta.serverPort()));
    std::fflush(stdout);
    return aplicacao.exec();
}
