#pragma once

#include "formatos/CabecalhoHttp.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSslSocket;
class QThread;
class TClienteHttp;
class TConexaoHttp;

// Why an answer did not arrive whole, apart from what its status says.
enum class TFalhaDeRede {
    Nenhuma,
    Recusada,
    Encerrada,      // the connection closed before the answer ended
    Rede,           // any other fault of the connection
    NomeDesconhecido,
    Tls,            // the handshake failed or the certificate did not verify
    Protocolo,      // what came is not HTTP/1.x as a server must send it
    Redirecionamentos,
    RedirecionamentoInseguro,
    Cancelada,
};

// A moment later may well not repeat it: a refused or dropped connection.
bool FalhaPassageira(TFalhaDeRede falha);

// One GET over the client's kept-alive connections, followed through its redirects. Everything
// happens on the thread that owns the client, inside its event loop: the callbacks are called
// from the socket's own signals, with the body in the very blocks read from the socket, so they
// must neither throw nor wait.
class TRespostaHttp
{
public:
    ~TRespostaHttp();
    TRespostaHttp(const TRespostaHttp&) = delete;
    TRespostaHttp& operator=(const TRespostaHttp&) = delete;

    // Once, when the head of the final answer (after redirects) has arrived.
    std::function<void()> aoCabecalho;
    // The body as it comes, coded as sent (compressed or not, without the chunked framing).
    std::function<void(const char* dados, qint64 tamanho)> aoCorpo;
    // After each stretch of the body: bytes so far and Content-Length (-1 when none).
    std::function<void(qint64 recebidos, qint64 total)> aoProgresso;
    // Once, when the answer ended (whole or not); not after Abortar with the callbacks cleared.
    std::function<void()> aoTerminar;

    // Sends the request, once the callbacks are set.
    void Enviar();

    // Ends it at once: the connection is dropped and aoTerminar, if set, is called before this
    // returns (as it would be from any signal).
    void Abortar();

    bool Terminada() const { return m_terminada; }
    bool TemCabecalho() const { return m_temCabecalho; }
    int Status() const { return m_temCabecalho ? m_cabecalho.status : 0; }
    QByteArray Frase() const { return m_cabecalho.frase; }
    QByteArray Cabecalho(const char* nomeEmMinusculas) const { return m_cabecalho.Valor(nomeEmMinusculas); }
    std::optional<qint64> TamanhoAnunciado() const;
    TFalhaDeRede Falha() const { return m_falha; }
    const QString& TextoDaFalha() const { return m_textoDaFalha; }
    qint64 Recebidos() const { return m_recebidos; }

private:
    friend class TClienteHttp;
    friend class TConexaoHttp;

    TRespostaHttp(TClienteHttp& cliente, QUrl endereco, std::vector<std::pair<QByteArray, QByteArray>> cabecalhos,
                  int maximoDeRedirecionamentos);

    void AoLer();
    void AoFechar(bool porErro);
    void Processar(const char* dados, qint64 tamanho);
    void ProcessarCorpo(const char* dados, qint64 tamanho);
    void AoCabecalhoFinal();
    void Entregar(const char* dados, qint64 tamanho);
    void Informar();
    void Concluir(bool reutilizavel);
    void Falhar(TFalhaDeRede falha, const QString& texto);
    void Redirecionar();
    void Soltar(bool reutilizavel);

    TClienteHttp& m_cliente;
    QUrl m_endereco;
    const std::vector<std::pair<QByteArray, QByteArray>> m_cabecalhos;
    const int m_maximoDeRedirecionamentos;
    int m_redirecionamentos = 0;
    TConexaoHttp* m_conexao = nullptr;
    bool m_conexaoReutilizada = false;
    bool m_novaConexaoTentada = false;
    bool m_algoRecebido = false; // of this request, on this connection

    QByteArray m_entrada; // the head as it arrives
    bool m_temCabecalho = false;
    TCabecalhoHttp m_cabecalho;
    TLeitorDePedacos m_pedacos;
    qint64 m_restante = 0;
    qint64 m_recebidos = 0;
    qint64 m_informados = 0;
    QUrl m_destino; // of a redirect being followed once its body is past

    bool m_terminada = false;
    TFalhaDeRede m_falha = TFalhaDeRede::Nenhuma;
    QString m_textoDaFalha;
};

// HTTP/1.1 over TLS for the file repository's downloads, on the thread that downloads: no
// thread of its own and no event between the socket and the file, each body delivered in the
// blocks read from the socket. Connections to a host are kept alive and reused, one per answer
// under way. Only https is spoken; the certificate is always verified (the configuration given).
class TClienteHttp
{
public:
    static constexpr qint64 kBloco = 256 * 1024;
    // How much of a body may wait in memory between the network and the disk, per connection.
    static constexpr qint64 kBufferDoSocket = 4 * 1024 * 1024;

    explicit TClienteHttp(QSslConfiguration tls);
    ~TClienteHttp();
    TClienteHttp(const TClienteHttp&) = delete;
    TClienteHttp& operator=(const TClienteHttp&) = delete;

    // The answer to come, once its Enviar is called; it belongs to the caller, who deletes it
    // outside its callbacks.
    TRespostaHttp* Get(const QUrl& endereco, std::vector<std::pair<QByteArray, QByteArray>> cabecalhos,
                       int maximoDeRedirecionamentos);

    // For the connections made from now on; kept ones made otherwise are closed when idle.
    void DefinirTls(QSslConfiguration tls);

    QThread* Thread() const { return m_thread; }
    // Deletes the connections that ended; only outside their sockets' signals.
    void ApagarEncerradas();

private:
    friend class TRespostaHttp;
    friend class TConexaoHttp;

    TConexaoHttp* Obter(const QUrl& endereco, bool& reutilizada);
    void Devolver(TConexaoHttp* conexao);
    void Encerrar(TConexaoHttp* conexao);

    QSslConfiguration m_tls;
    QThread* m_thread;
    std::vector<std::unique_ptr<TConexaoHttp>> m_conexoes;
    std::vector<std::unique_ptr<TConexaoHttp>> m_encerradas;
};
