/*
 * Relays TCP between clients and a loopback server, holding what it reads for a fixed delay, and
 * can cut or silence one connection after a byte count. The listener and its pairs live under
 * m_contexto on m_thread, so their handlers run there one at a time, and the arming calls reach
 * them through atomics. What a TConexao reads from one socket goes into the TSentido of that
 * direction, which queues it with a deadline and writes it to the other socket when its timer
 * fires. Arming affects a connection accepted afterwards, never one already open.
 */
#include "ProxyComAtraso.h"

#include "ServidorHttps.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <memory>

namespace {

// One direction of one connection: bytes wait their turn, in order, and leave at their time.
class TSentido
{
public:
    TSentido(QTcpSocket* origem, QTcpSocket* destino, int atrasoMs, QObject* contexto)
        : m_origem(origem), m_destino(destino), m_atrasoMs(atrasoMs)
    {
        m_relogio.start();
        m_temporizador.setSingleShot(true);
        // Qt's default coarse timer may be about 5% off, which would blur the delay.
        m_temporizador.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_temporizador, &QTimer::timeout, contexto, [this] { Entregar(); });
    }

    // `fim`: the source closed; the destination closes once everything before it was delivered.
    void Receber(const QByteArray& bytes, bool fim = false)
    {
        m_fila.push_back({m_relogio.elapsed() + m_atrasoMs, bytes, fim});
        // The delay is constant, so a new packet is never due before those already queued, and a
        // running timer set for the front stays right.
        if (!m_temporizador.isActive()) {
            Agendar();
        }
    }

    qint64 limite = -1; // bytes this direction may still carry before the connection is dropped
    // TConexao sets these on m_volta alone; m_ida keeps its limit at -1 and so never calls them.
    std::function<void()> cortar;
    std::function<void()> emudecer; // set: at the limit, carry nothing more instead of dropping

private:
    struct TPacote
    {
        qint64 prazo;
        QByteArray bytes;
        bool fim;
    };

    void Agendar()
    {
        if (!m_fila.empty()) {
            // QTimer takes no negative interval, so a late packet waits 0: one due at 125 waits 15
            // when it is 110, and 0 when it is 130.
            m_temporizador.start(static_cast<int>(std::max<qint64>(0, m_fila.front().prazo - m_relogio.elapsed())));
        }
    }

    // What was written waits in the socket's buffer while the server sends faster than the
    // client reads (a fast server and a large file): the drop comes once those bytes have left
    // this process, or the client would have been cut well before the count it was given.
    void CortarQuandoEntregue()
    {
        m_cortando = true;
        m_fila.clear();
        if (m_destino->bytesToWrite() == 0) {
            cortar();
            return;
        }
        QObject::connect(m_destino, &QTcpSocket::bytesWritten, m_destino, [this] {
            if (m_destino->bytesToWrite() == 0) {
                cortar();
            }
        });
    }

    void Entregar()
    {
        // Packets may still be queued after the limit was reached; they are dropped here.
        if (m_cortando) {
            m_fila.clear();
            return;
        }
        while (!m_fila.empty() && m_fila.front().prazo <= m_relogio.elapsed()) {
            TPacote pacote = std::move(m_fila.front());
            m_fila.pop_front();
            if (m_destino.isNull()) {
                return;
            }
            // With a limit of 1000, a packet of 600 passes and leaves 400; of a second 600 only
            // the first 400 go out. Meeting the limit exactly also ends the flow, so the
            // subtraction below never leaves 0.
            if (limite >= 0 && pacote.bytes.size() >= limite) {
                m_destino->write(pacote.bytes.left(limite));
                if (emudecer) {
                    m_cortando = true;
                    m_fila.clear();
                    emudecer();
                    return;
                }
                CortarQuandoEntregue();
                return;
            }
            if (limite >= 0) {
                limite -= pacote.bytes.size();
            }
            if (!pacote.bytes.isEmpty()) {
                m_destino->write(pacote.bytes);
            }
            if (pacote.fim) {
                // Qt sends what is still buffered before it closes, so the final bytes are not
                // lost.
                m_destino->disconnectFromHost();
            }
        }
        Agendar();
    }

    QPointer<QTcpSocket> m_origem;
    QPointer<QTcpSocket> m_destino;
    int m_atrasoMs;
    QElapsedTimer m_relogio;
    QTimer m_temporizador;
    std::deque<TPacote> m_fila;
    bool m_cortando = false;
};

// Lives as long as its two sockets; both go together.
class TConexao : public QObject
{
public:
    TConexao(QTcpSocket* cliente, quint16 portaDoServidor, int atrasoMs, qint64 cortarApos, std::atomic<int>* emudecidas,
             QObject* pai)
        : QObject(pai), m_cliente(cliente), m_servidor(new QTcpSocket(this)),
          m_ida(cliente, m_servidor, atrasoMs, this), m_volta(m_servidor, cliente, atrasoMs, this)
    {
        // The listener owned this socket until now; as a child it is deleted with the pair.
        m_cliente->setParent(this);
        m_volta.limite = cortarApos;
        m_volta.cortar = [this] { Encerrar(); };
        if (emudecidas != nullptr) {
            m_volta.emudecer = [this, emudecidas] {
                m_mudo = true;
                ++*emudecidas;
            };
        }
        QObject::connect(m_cliente, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_cliente->readAll();
            if (!m_mudo) {
                m_ida.Receber(bytes);
            }
        });
        QObject::connect(m_servidor, &QTcpSocket::readyRead, this, [this] { m_volta.Receber(m_servidor->readAll()); });
        // Passed on even when mute, so a client that hangs up still closes the server's side and
        // lets the pair go.
        QObject::connect(m_cliente, &QTcpSocket::disconnected, this, [this] { m_ida.Receber(m_cliente->readAll(), true); Fechado(); });
        QObject::connect(m_servidor, &QTcpSocket::disconnected, this, [this] { m_volta.Receber(m_servidor->readAll(), true); Fechado(); });
        QObject::connect(m_servidor, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError erro) {
            // A remote close arrives through disconnected and keeps its delay; other errors, such
            // as a refused connection, end the client's side at once.
            if (erro != QAbstractSocket::RemoteHostClosedError) {
                Encerrar();
            }
        });
        m_servidor->connectToHost(QHostAddress::LocalHost, portaDoServidor);
    }

private:
    void Fechado()
    {
        // Both ends gone and nothing left to deliver: the pair goes.
        if (m_cliente->state() == QAbstractSocket::UnconnectedState && m_servidor->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
        }
    }

    void Encerrar()
    {
        m_cliente->abort();
        m_servidor->abort();
        // Deferred because this can run from inside Entregar of m_volta, a member of this object.
        deleteLater();
    }

    QTcpSocket* m_cliente;
    QTcpSocket* m_servidor;
    bool m_mudo = false;
    // Both directions take m_servidor in their constructors, so they must stay declared after it.
    TSentido m_ida;
    TSentido m_volta;
};

} // namespace

TProxyComAtraso::TProxyComAtraso(quint16 portaDoServidor, int atrasoMs, const QHostAddress& endereco, quint16 porta)
    : m_portaDoServidor(portaDoServidor), m_atrasoMs(atrasoMs)
{
    IniciarContexto(m_thread, m_contexto, [this, endereco, porta] {
        auto* escuta = new QTcpServer(m_contexto);
        QObject::connect(escuta, &QTcpServer::newConnection, escuta, [this, escuta] {
            while (QTcpSocket* cliente = escuta->nextPendingConnection()) {
                ++m_conexoes;
                cliente->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                // The count is touched only while silence is armed: with m_pular at 2, two
                // connections see 2 and 1 and pass, and the third sees 0 and goes on to be
                // silenced.
                if (m_emudecer && m_pular.fetch_sub(1) > 0) {
                    new TConexao(cliente, m_portaDoServidor, m_atrasoMs, -1, nullptr, m_contexto);
                    continue;
                }
                // Each exchange takes the setting and disarms it in one step, so later connections
                // run without a limit.
                new TConexao(cliente, m_portaDoServidor, m_atrasoMs, m_cortarApos.exchange(-1),
                             m_emudecer.exchange(false) ? &m_emudecidas : nullptr, m_contexto);
            }
        });
        if (escuta->listen(endereco, porta)) {
            m_porta = escuta->serverPort();
        }
    });
}

TProxyComAtraso::~TProxyComAtraso()
{
    // Runs before the members are destroyed, as the handlers on that thread use them.
    EncerrarContexto(m_thread, m_contexto);
}

QString TProxyComAtraso::Host() const { return QStringLiteral("localhost:%1").arg(m_porta); }
