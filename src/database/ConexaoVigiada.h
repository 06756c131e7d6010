#pragma once

#include "Interrupcao.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>

// The database client waits on its connection for as long as the server keeps it open, and
// nothing else can end a call under way: a server that stops answering would hold the backup,
// and the folder's lock, for good. The client is pointed at this relay on the loopback instead,
// which passes every byte on to the server and, on a thread of its own, cuts both ends when the
// program ends, when asked, or when a call of the client hears nothing from the server for too
// long; the call under way then fails as on a broken connection.
class TConexaoVigiada
{
public:
    TConexaoVigiada(const QString& host, quint16 porta, const TSinalDeInterrupcao& interromper,
                    std::chrono::milliseconds tempoDeConexao, std::chrono::milliseconds tempoSemResposta);
    ~TConexaoVigiada();
    TConexaoVigiada(const TConexaoVigiada&) = delete;
    TConexaoVigiada& operator=(const TConexaoVigiada&) = delete;

    // Where the client connects (127.0.0.1); 0 when the relay could not listen.
    quint16 Porta() const { return m_porta; }

    // Cuts both ends at the relay's next look (a tenth of a second); any thread.
    void Cortar() noexcept { m_cortar = true; }

    // Marks a call of the client on this connection: only while one is under way does the
    // server's silence count (between calls the client may rightly ask nothing for a while).
    class TChamada
    {
    public:
        explicit TChamada(TConexaoVigiada* vigia);
        ~TChamada();
        TChamada(const TChamada&) = delete;
        TChamada& operator=(const TChamada&) = delete;

    private:
        TConexaoVigiada* m_vigia;
    };

    // Why the relay cut the connection on its own (the server unreachable or silent), for the
    // log; empty otherwise.
    QString Motivo() const;

private:
    friend class TRetransmissaoVigiada;
    void Registrar(const QString& motivo);

    QThread m_thread;
    QObject* m_contexto = nullptr;
    quint16 m_porta = 0;
    std::atomic<bool> m_cortar{false};
    std::atomic<int> m_chamadas{0};
    // Milliseconds on the steady clock: the server's last bytes, or the start of the call under
    // way if later.
    std::atomic<qint64> m_ultimoSinal{0};
    mutable QMutex m_trava;
    QString m_motivo;
};
