/*
 * Carries one client connection from a loopback port to the database server on a thread of its
 * own, and breaks it when a watch finds a reason to. TConexaoVigiada starts the thread and builds
 * TRetransmissaoVigiada there, waiting until the port is known; from then on socket signals copy
 * bytes both ways and a timer runs Vigiar. The two threads share the atomics m_cortar, m_chamadas
 * and m_ultimoSinal, and the reason text under m_trava.
 */
#include "ConexaoVigiada.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The steady clock does not move with the system time, so setting the machine's clock cannot fake
// or hide a silence.
qint64 Agora()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Lives on the relay's thread, with its sockets.
class TRetransmissaoVigiada : public QObject
{
public:
    TRetransmissaoVigiada(TConexaoVigiada& dono, const QString& host, quint16 porta, const TSinalDeInterrupcao& interromper,
                          std::chrono::milliseconds tempoDeConexao, std::chrono::milliseconds tempoSemResposta)
        : m_dono(dono), m_host(host), m_porta(porta), m_interromper(interromper), m_tempoDeConexao(tempoDeConexao.count()),
          m_tempoSemResposta(tempoSemResposta.count()), m_escuta(this), m_servidor(this), m_relogio(this)
    {
        QObject::connect(&m_escuta, &QTcpServer::newConnection, this, [this] { Aceitar(); });
        QObject::connect(&m_servidor, &QTcpSocket::connected, this, [this] {
            m_servidor.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_conectado = true;
            if (!m_pendente.isEmpty()) {
                m_servidor.write(m_pendente);
                m_pendente.clear();
            }
        });
        QObject::connect(&m_servidor, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_servidor.readAll();
            m_dono.m_ultimoSinal = Agora();
            if (m_cliente != nullptr) {
                m_cliente->write(bytes);
            }
        });
        QObject::connect(&m_servidor, &QTcpSocket::disconnected, this, [this] {
            if (m_cliente != nullptr) {
                m_cliente->disconnectFromHost();
            }
        });
        QObject::connect(&m_servidor, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // A server that closes after the client left is the normal end; one never reached is not.
            if (!m_conectado) {
                Encerrar(QStringLiteral("%1/%2: %3").arg(m_host).arg(m_porta).arg(m_servidor.errorString()));
            }
        });
        QObject::connect(&m_relogio, &QTimer::timeout, this, [this] { Vigiar(); });
        m_relogio.start(100);
        m_decorrido.start();
        if (m_escuta.listen(QHostAddress::LocalHost, 0)) {
            // Written while the constructor of TConexaoVigiada still waits, so Porta() can read it
            // later without a lock.
            m_dono.m_porta = m_escuta.serverPort();
        }
    }

    ~TRetransmissaoVigiada() override
    {
        // Their last signals must not reach a half-destroyed relay.
        m_servidor.disconnect(this);
        if (m_cliente != nullptr) {
            m_cliente->disconnect(this);
            delete m_cliente;
        }
    }
    TRetransmissaoVigiada(const TRetransmissaoVigiada&) = delete;
    TRetransmissaoVigiada& operator=(const TRetransmissaoVigiada&) = delete;

private:
    void Aceitar()
    {
        QTcpSocket* cliente = m_escuta.nextPendingConnection();
        // The client makes one connection; nothing else is served.
        m_escuta.close();
        if (cliente == nullptr || m_cliente != nullptr) {
            return;
        }
        m_cliente = cliente;
        m_cliente->setParent(this);
        m_cliente->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_aceitoEm = m_decorrido.elapsed();
        QObject::connect(m_cliente, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_cliente->readAll();
            if (m_conectado) {
                m_servidor.write(bytes);
            } else {
                // Held until the server is reached and then sent ahead of anything newer, which
                // keeps the bytes in order.
                m_pendente += bytes;
            }
        });
        QObject::connect(m_cliente, &QTcpSocket::disconnected, this, [this] { m_servidor.disconnectFromHost(); });
        m_servidor.connectToHost(m_host, m_porta);
    }

    // The first branch that holds decides; a requested cut gives no reason, the two limits do. A
    // limit must be exceeded, not just reached: with tempoSemResposta at 60000 and the last bytes
    // at 10000, a look at 70000 counts 60000 and waits, and one at 70100 cuts. The connection time
    // runs from the client's arrival, not from the relay's creation.
    void Vigiar()
    {
        if (m_encerrado) {
            return;
        }
        const qint64 agora = m_decorrido.elapsed();
        if (m_interromper.load() || m_dono.m_cortar.load()) {
            Encerrar(QString());
        } else if (m_cliente != nullptr && !m_conectado && agora - m_aceitoEm > m_tempoDeConexao) {
            Encerrar(QStringLiteral("%1/%2: sem conexão em %3 s").arg(m_host).arg(m_porta).arg(m_tempoDeConexao / 1000));
        } else if (m_dono.m_chamadas.load() > 0 && Agora() - m_dono.m_ultimoSinal.load() > m_tempoSemResposta) {
            Encerrar(QStringLiteral("%1/%2: sem resposta em %3 s").arg(m_host).arg(m_porta).arg(m_tempoSemResposta / 1000));
        }
    }

    // Sets m_encerrado before the aborts, so a later look or error signal returns at once and the
    // first reason stands. abort() drops unsent bytes, where disconnectFromHost() would wait for a
    // silent server to take them.
    void Encerrar(const QString& motivo)
    {
        if (m_encerrado) {
            return;
        }
        m_encerrado = true;
        if (!motivo.isEmpty()) {
            m_dono.Registrar(motivo);
        }
        m_escuta.close();
        m_servidor.abort();
        if (m_cliente != nullptr) {
            m_cliente->abort();
        }
    }

    TConexaoVigiada& m_dono;
    const QString m_host;
    const quint16 m_porta;
    const TSinalDeInterrupcao& m_interromper;
    const qint64 m_tempoDeConexao;
    const qint64 m_tempoSemResposta;
    QTcpServer m_escuta;
    QTcpSocket m_servidor;
    QPointer<QTcpSocket> m_cliente;
    QTimer m_relogio;
    QElapsedTimer m_decorrido;
    QByteArray m_pendente;
    qint64 m_aceitoEm = 0;
    // Stays true after the server leaves, so the error handler records only a failure to reach it.
    bool m_conectado = false;
    bool m_encerrado = false;
};

TConexaoVigiada::TConexaoVigiada(const QString& host, quint16 porta, const TSinalDeInterrupcao& interromper,
                                 std::chrono::milliseconds tempoDeConexao, std::chrono::milliseconds tempoSemResposta)
{
    m_thread.setObjectName(QStringLiteral("ConexaoVigiada"));
    m_thread.start();
    m_contexto = new QObject;
    m_contexto->moveToThread(&m_thread);
    // The sockets and the timer belong to the thread that creates them, hence the construction
    // over there. The blocking call keeps the captured references valid; made from m_thread
    // itself, it would wait forever.
    QMetaObject::invokeMethod(
        m_contexto,
        [&] { (new TRetransmissaoVigiada(*this, host, porta, interromper, tempoDeConexao, tempoSemResposta))->setParent(m_contexto); },
        Qt::BlockingQueuedConnection);
}

TConexaoVigiada::~TConexaoVigiada()
{
    // Deletes the relay, a child of m_contexto, on its own thread while the event loop still runs;
    // after quit() nothing would answer this call.
    QMetaObject::invokeMethod(m_contexto, [this] { delete m_contexto; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

TConexaoVigiada::TChamada::TChamada(TConexaoVigiada* vigia) : m_vigia(vigia)
{
    if (m_vigia != nullptr) {
        // The time comes before the count: in the other order the watch could see a call under way
        // with an old m_ultimoSinal and cut it at once.
        m_vigia->m_ultimoSinal = Agora();
        ++m_vigia->m_chamadas;
    }
}

TConexaoVigiada::TChamada::~TChamada()
{
    if (m_vigia != nullptr) {
        --m_vigia->m_chamadas;
    }
}

QString TConexaoVigiada::Motivo() const
{
    QMutexLocker trava(&m_trava);
    return m_motivo;
}

void TConexaoVigiada::Registrar(const QString& motivo)
{
    QMutexLocker trava(&m_trava);
    m_motivo = motivo;
}
