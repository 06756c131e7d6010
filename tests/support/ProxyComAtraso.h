#pragma once

// A plain TCP relay on 127.0.0.1 in front of another loopback port, on a thread of its own: every
// byte waits `atrasoMs` in each direction before it is passed on, so a server on this machine
// answers as one a country away does (25 ms each way: a 50 ms round trip). It reads nothing of
// what it carries, so TLS passes through it untouched. It can also drop a connection after a
// given number of bytes towards the client, as a link that breaks mid-transfer does, or go silent
// there with both ends left open.

#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class TProxyComAtraso
{
public:
    // It listens on `endereco` (another address of this machine: a server reached as if it were
    // elsewhere) at `porta`, a free one when 0; Porta() is 0 when it could not.
    TProxyComAtraso(quint16 portaDoServidor, int atrasoMs, const QHostAddress& endereco = QHostAddress(QHostAddress::LocalHost),
                    quint16 porta = 0);
    ~TProxyComAtraso();
    TProxyComAtraso(const TProxyComAtraso&) = delete;
    TProxyComAtraso& operator=(const TProxyComAtraso&) = delete;

    quint16 Porta() const { return m_porta; }
    // host:port, as the settings take it (the server's certificate names localhost).
    QString Host() const;

    // The next connection is dropped, both ways and without a goodbye, once this many bytes went
    // to its client; the ones after it are left alone.
    void CortarProximaConexaoApos(qint64 bytes) { m_cortarApos = bytes; m_emudecer = false; }
    // The same, but both sockets stay open and nothing more passes either way: a server that
    // goes silent without a goodbye. With `pular`, that many connections pass untouched first.
    void EmudecerProximaConexaoApos(qint64 bytes, int pular = 0)
    {
        m_pular = pular;
        m_cortarApos = bytes;
        m_emudecer = true;
    }
    // Connections gone silent so far.
    int Emudecidas() const { return m_emudecidas; }
    // Connections accepted so far.
    int Conexoes() const { return m_conexoes; }

private:
    QThread m_thread;
    QObject* m_contexto = nullptr;
    quint16 m_porta = 0;
    quint16 m_portaDoServidor = 0;
    int m_atrasoMs = 0;
    std::atomic<qint64> m_cortarApos{-1};
    std::atomic<bool> m_emudecer{false};
    std::atomic<int> m_pular{0};
    std::atomic<int> m_conexoes{0};
    std::atomic<int> m_emudecidas{0};
};
