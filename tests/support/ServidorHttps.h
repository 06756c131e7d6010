#pragma once

// A real HTTPS server on 127.0.0.1 for the tests, on a thread of its own, with the test CA of
// tests/data/tls. Each test sets the answers of the paths it uses. In the Windows build, whose
// Qt has no HTTP server, the server runs beside the test as a Linux program (the relay of
// tools/anfitriao) and hands each request over to the test's own routes (ServidorRemoto.cpp).

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>

#include <functional>
#include <map>
#include <vector>

class QHttpServer;
class TPastaDeAplicacaoDeTeste;

struct TPedidoRecebido
{
    QByteArray metodo;
    QString caminho;
    QString consulta; // as sent, percent-encoding kept
    QByteArray corpo;
    QHash<QByteArray, QByteArray> cabecalhos; // names in lower case
};

struct TRespostaDeTeste
{
    int status = 200;
    QByteArray corpo;
    QByteArray tipo = "application/json";
    bool gzip = false;
    bool parada = false; // never answers: the connection stays open and silent
};

// The test servers' own thread: `contexto` is set to an object living on it, then `preparar` runs
// there while the caller waits; the other ends the thread and everything the context owns.
void IniciarContexto(QThread& thread, QObject*& contexto, const std::function<void()>& preparar);
void EncerrarContexto(QThread& thread, QObject* contexto);

class TServidorHttpsDeTeste
{
public:
    enum class TModo { Normal, SomenteTls13, CertificadoEstranho };

    explicit TServidorHttpsDeTeste(TModo modo = TModo::Normal);
    ~TServidorHttpsDeTeste();

    quint16 Porta() const { return m_porta; }
    // host:port, as the settings take it.
    QString Host() const;

    void Rota(const QString& caminho, std::function<TRespostaDeTeste(const TPedidoRecebido&)> resposta);
    void Rota(const QString& caminho, const TRespostaDeTeste& resposta);
    // Answers every path without a route of its own (otherwise 404). Linux only: it is how the
    // server beside a Windows test hands each request over to that test.
    void Encaminhar(std::function<TRespostaDeTeste(const TPedidoRecebido&)> resposta);
    std::vector<TPedidoRecebido> Pedidos() const;

    // Writes ConfigOrbitel.ini in the test's application folder: this server as the web API and
    // the repository, the test CA trusted; `linhasWebApi` (key=value CR LF lines) go into the
    // [WebAPI] section, `outrasSecoes` at the end.
    void Configurar(const TPastaDeAplicacaoDeTeste& pasta, const QByteArray& linhasWebApi = {},
                    const QByteArray& outrasSecoes = {}) const;

    // The same for any server standing in for the web API at `host`.
    static void ConfigurarPara(const QString& host, const TPastaDeAplicacaoDeTeste& pasta, const QByteArray& linhasWebApi = {},
                               const QByteArray& outrasSecoes = {});

    static QString Dados(const QString& relativo);
    // A port on 127.0.0.1 where nothing listens, the same one for the whole test program.
    static quint16 PortaFechada();
    static QByteArray Gzip(const QByteArray& dados);

private:
    // Records the request and answers it by its route.
    TRespostaDeTeste Responder(const TPedidoRecebido& pedido);

    QThread m_thread;
    QObject* m_contexto = nullptr;
    QHttpServer* m_servidor = nullptr;
    quint16 m_porta = 0;
    mutable QMutex m_trava;
    std::map<QString, std::function<TRespostaDeTeste(const TPedidoRecebido&)>> m_rotas;
    std::vector<TPedidoRecebido> m_pedidos;
    std::function<TRespostaDeTeste(const TPedidoRecebido&)> m_encaminhar;
};
