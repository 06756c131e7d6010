#pragma once

// A real nginx serving a folder over HTTPS on a free loopback port, for tests, demos and
// benchmarks: TLS 1.2 (by default with the test CA of tests/data/tls), keep-alive and gzip (for text/plain:
// the .ini and .txt files) on. Its configuration, pid, logs and temporary files live in a
// temporary folder of its own; the system's nginx service is neither used nor touched. Stopped
// by the destructor, and by the kernel should the process that started it die first.
// In the Windows build (tests under Wine) the relay beside the test starts it on Linux
// (tests/support/NginxRemoto.cpp); the test reaches it directly over loopback.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QTcpSocket;

// The server's certificate and key, and the CA the clients must trust for it.
struct TTlsDoServidor
{
    QString certificado;
    QString chave;
    QString ca;
    QByteArray protocolos = "TLSv1.2"; // as nginx's ssl_protocols takes them

    static TTlsDoServidor DeTeste();
};

class TServidorNginx
{
public:
    // `extra`: directives for the server block (locations, returns); "@PORTA@" in it becomes
    // the port. `porta` 0 takes a free one. Check Iniciado() before use; Erro() tells why it did
    // not start.
    explicit TServidorNginx(const QString& raiz, const QByteArray& extra = {},
                            const TTlsDoServidor& tls = TTlsDoServidor::DeTeste(), quint16 porta = 0);
    ~TServidorNginx();
    TServidorNginx(const TServidorNginx&) = delete;
    TServidorNginx& operator=(const TServidorNginx&) = delete;

    bool Iniciado() const { return m_porta != 0; }
    const QString& Erro() const { return m_erro; }
    quint16 Porta() const { return m_porta; }
    // host:port, as the settings take it.
    QString Host() const;
    QString Endereco(const QString& caminho) const;

    // The [Repositorio] and [TLS] sections of ConfigOrbitel.ini that point the program at this
    // server and trust its certificate.
    QByteArray SecoesDeConfiguracao() const;

    // One line per request, in order: "<connection> <request of the connection> <status>
    // <path> <content-encoding or -> <body bytes sent>".
    QStringList Acessos() const;

    static QString Programa();
    // The test CA.
    static QString ArquivoDaCA();

    // Stops nginx now (the destructor does it too).
    void Parar();

private:
    bool Tentar(const QString& raiz, const QByteArray& extra, quint16 porta);

    TTlsDoServidor m_tls;
    QTemporaryDir m_pasta;
    QProcess m_processo;
    quint16 m_porta = 0;
    QString m_erro;
#ifdef Q_OS_WIN
    std::unique_ptr<QTcpSocket> m_ligacao; // to the relay, which owns the Linux nginx
#endif
};
