/*
 * Runs HTTPS GETs over a pool of kept-alive connections, driven by socket signals on the client's
 * thread. A request takes an idle connection or opens one, writes its head, then turns each block
 * read into header parsing, body framing and callbacks until it concludes or fails. An answer and
 * its connection point at each other while paired, and a connection without an answer is idle.
 * Both links are undone together, either returning the connection to the pool or retiring it.
 * Retired connections stay allocated until they are cleared, because the code that retires them
 * may be running inside their own signals.
 */
#include "ClienteHttp.h"

#include <QSslSocket>
#include <QThread>

#include <algorithm>

// One TLS connection to one host and port, serving one answer at a time.
class TConexaoHttp
{
public:
    TConexaoHttp(TClienteHttp& cliente, QString host, quint16 porta)
        : m_cliente(cliente), host(std::move(host)), porta(porta), socket(new QSslSocket)
    {
        socket->setSslConfiguration(cliente.m_tls);
        socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // With the buffer full the socket stops reading from the network, so a slow disk slows the
        // sender instead of filling memory.
        socket->setReadBufferSize(TClienteHttp::kBufferDoSocket);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this] {
            if (resposta != nullptr) {
                resposta->AoLer();
            } else {
                // Bytes nobody asked for, or the server closing a kept connection.
                Morrer();
            }
        });
        // Every signal splits the same way: with an answer paired, the event belongs to that
        // answer; without one, the connection is idle and is only retired.
        QObject::connect(socket, &QSslSocket::disconnected, socket, [this] {
            if (resposta != nullptr) {
                resposta->AoFechar(false);
            } else {
                Morrer();
            }
        });
        // A close by the server also arrives here, as RemoteHostClosedError, so AoFechar looks at
        // the error code and does not treat each call as a fault.
        QObject::connect(socket, &QSslSocket::errorOccurred, socket, [this](QAbstractSocket::SocketError) {
            if (resposta != nullptr) {
                resposta->AoFechar(true);
            } else {
                Morrer();
            }
        });
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [this](const QList<QSslError>& erros) {
            // Never ignored: the handshake fails after this, and says why with these.
            for (const QSslError& erro : erros) {
                errosTls << erro.errorString();
            }
        });
    }

    // Only once an answer owns the connection: a refusal may be told before this returns.
    void Conectar()
    {
        socket->connectToHostEncrypted(host, porta);
        // A refusal during the call above goes through AoFechar and Encerrar and sets morta. The
        // object can still be read here because Encerrar only moves it to m_encerradas.
        if (!morta) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
    }

    ~TConexaoHttp()
    {
        // Whatever the socket still emits, on its way out or later on its own thread, is nobody's.
        QObject::disconnect(socket, nullptr, socket, nullptr);
        // A socket may be deleted directly only on its own thread. From another one, deleteLater
        // hands the deletion to the event loop of the socket's thread.
        if (socket->thread() == QThread::currentThread()) {
            delete socket;
        } else {
            socket->deleteLater();
        }
    }

    void Morrer()
    {
        // One loss can raise both an error and a disconnect; the flag lets only the first retire
        // the connection.
        if (!morta) {
            morta = true;
            m_cliente.Encerrar(this);
        }
    }

    // Allocated on the first read and reused for the connection's whole life. The next read
    // overwrites it, so a body pointer given to aoCorpo holds good only during that callback.
    char* Bloco()
    {
        if (!bloco) {
            bloco = std::make_unique<char[]>(TClienteHttp::kBloco);
        }
        return bloco.get();
    }

    TClienteHttp& m_cliente;
    const QString host;
    const quint16 porta;
    // Owned, but held as a raw pointer because the destructor chooses how to delete it by thread.
    QSslSocket* socket;
    // Null means idle. It must change together with the answer's m_conexao, or one side would keep
    // a link to an object already gone.
    TRespostaHttp* resposta = nullptr;
    bool morta = false;
    // Gathered during the handshake, since AoFechar joins them into the failure text; Devolver
    // empties them for the next answer.
    QStringList errosTls;
    std::unique_ptr<char[]> bloco;
};

// Failures of name lookup, TLS, protocol or redirects count as lasting, as does a cancellation.
// Errors without a case of their own in AoFechar become Rede and so count as passing.
bool FalhaPassageira(TFalhaDeRede falha)
{
    return falha == TFalhaDeRede::Recusada || falha == TFalhaDeRede::Encerrada || falha == TFalhaDeRede::Rede;
}

TClienteHttp::TClienteHttp(QSslConfiguration tls) : m_tls(std::move(tls)), m_thread(QThread::currentThread())
{
    // Offering only HTTP/1.1 in the TLS negotiation keeps a server from choosing HTTP/2, whose
    // binary frames the head parser here does not read.
    m_tls.setAllowedNextProtocols(QByteArrayList{QSslConfiguration::NextProtocolHttp1_1});
}

void TClienteHttp::DefinirTls(QSslConfiguration tls)
{
    // Set before the comparison because m_tls already carries it; otherwise the same configuration
    // given again could look different and close idle connections for nothing.
    tls.setAllowedNextProtocols(QByteArrayList{QSslConfiguration::NextProtocolHttp1_1});
    if (tls == m_tls) {
        return;
    }
    m_tls = std::move(tls);
    // Collected first because Encerrar erases from m_conexoes, which would invalidate a loop
    // running over it. Connections with an answer under way are left to finish.
    std::vector<TConexaoHttp*> ociosas;
    for (const auto& conexao : m_conexoes) {
        if (conexao->resposta == nullptr) {
            ociosas.push_back(conexao.get());
        }
    }
    for (TConexaoHttp* conexao : ociosas) {
        Encerrar(conexao);
    }
}

TClienteHttp::~TClienteHttp()
{
    // Answers belong to the caller and may outlive the client. With the link cleared, their
    // destructor does not reach for a client that is gone.
    for (const auto& conexao : m_conexoes) {
        if (conexao->resposta != nullptr) {
            conexao->resposta->m_conexao = nullptr;
        }
    }
}

TRespostaHttp* TClienteHttp::Get(const QUrl& endereco, std::vector<std::pair<QByteArray, QByteArray>> cabecalhos,
                                 int maximoDeRedirecionamentos)
{
    // Nothing touches the network yet, which leaves the caller time to set the callbacks before
    // Enviar.
    return new TRespostaHttp(*this, endereco, std::move(cabecalhos), maximoDeRedirecionamentos);
}

TConexaoHttp* TClienteHttp::Obter(const QUrl& endereco, bool& reutilizada)
{
    const QString host = endereco.host(QUrl::EncodeUnicode);
    const auto porta = static_cast<quint16>(endereco.port(443));
    for (const auto& conexao : m_conexoes) {
        // Unread bytes on an idle connection would be taken for the start of the next answer, so
        // such a connection is passed over.
        if (conexao->resposta == nullptr && !conexao->morta && conexao->host == host && conexao->porta == porta &&
            conexao->socket->state() == QAbstractSocket::ConnectedState && conexao->socket->bytesAvailable() == 0) {
            reutilizada = true;
            return conexao.get();
        }
    }
    reutilizada = false;
    // Only created here, not connected: Enviar must first pair it with the answer, so that an
    // immediate refusal has someone to be told to. There is no limit per host; each simultaneous
    // answer gets its own.
    m_conexoes.push_back(std::make_unique<TConexaoHttp>(*this, host, porta));
    return m_conexoes.back().get();
}

void TClienteHttp::Devolver(TConexaoHttp* conexao)
{
    // From here on, anything the socket emits retires the connection instead of reaching the old
    // answer.
    conexao->resposta = nullptr;
    conexao->errosTls.clear();
}

void TClienteHttp::Encerrar(TConexaoHttp* conexao)
{
    conexao->morta = true;
    conexao->resposta = nullptr;
    // Before abort, which can emit disconnected at once and would otherwise call back into the
    // answer or into this function.
    QObject::disconnect(conexao->socket, nullptr, conexao->socket, nullptr);
    conexao->socket->abort();
    const auto encontrada = std::find_if(m_conexoes.begin(), m_conexoes.end(),
                                         [conexao](const auto& uma) { return uma.get() == conexao; });
    if (encontrada != m_conexoes.end()) {
        // Its socket may be inside one of its own signals: deleted later, at a safe point.
        m_encerradas.push_back(std::move(*encontrada));
        m_conexoes.erase(encontrada);
    }
}

void TClienteHttp::ApagarEncerradas()
{
    // Until this is called, or the client is destroyed, retired connections pile up. Called from a
    // callback, it could free the block being parsed or the socket still emitting.
    m_encerradas.clear();
}

TRespostaHttp::TRespostaHttp(TClienteHttp& cliente, QUrl endereco,
                             std::vector<std::pair<QByteArray, QByteArray>> cabecalhos, int maximoDeRedirecionamentos)
    : m_cliente(cliente), m_endereco(std::move(endereco)), m_cabecalhos(std::move(cabecalhos)),
      m_maximoDeRedirecionamentos(maximoDeRedirecionamentos)
{
}

TRespostaHttp::~TRespostaHttp()
{
    // Deleted midway, an answer leaves the rest of its body on the wire, so the connection is
    // retired, not returned. No callback is made.
    if (m_conexao != nullptr) {
        m_cliente.Encerrar(m_conexao);
    }
}

std::optional<qint64> TRespostaHttp::TamanhoAnunciado() const
{
    // Without a length, as in a chunked body or one that ends by closing, the result is empty
    // rather than zero, so an unknown size is not mistaken for an empty body.
    if (!m_temCabecalho || m_cabecalho.corpo != TCabecalhoHttp::TCorpo::Tamanho) {
        return std::nullopt;
    }
    return m_cabecalho.tamanho;
}

void TRespostaHttp::Enviar()
{
    // Retries and redirects come back through here, so all state of the previous attempt is reset.
    // The redirect count is left alone, since the limit covers the whole chain.
    m_terminada = false;
    m_entrada.clear();
    m_temCabecalho = false;
    m_cabecalho = TCabecalhoHttp();
    m_pedacos = TLeitorDePedacos();
    m_recebidos = 0;
    m_informados = 0;
    m_algoRecebido = false;
    m_destino.clear();
    if (m_endereco.scheme() != QLatin1String("https") || m_endereco.host().isEmpty()) {
        Falhar(TFalhaDeRede::Protocolo, QStringLiteral("endereço não suportado: %1").arg(m_endereco.toDisplayString()));
        return;
    }
    m_conexao = m_cliente.Obter(m_endereco, m_conexaoReutilizada);
    m_conexao->resposta = this;
    if (!m_conexaoReutilizada) {
        m_conexao->Conectar();
        if (m_conexao == nullptr) {
            return; // refused at once, and already told
        }
    }

    QByteArray alvo = m_endereco.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (alvo.isEmpty()) {
        alvo = "/";
    }
    QByteArray host = m_endereco.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 address without its brackets, and the Host header needs them to tell the
    // address from the port.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (m_endereco.port(443) != 443) {
        host += ':' + QByteArray::number(m_endereco.port());
    }
    QByteArray pedido = "GET " + alvo + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [nome, valor] : m_cabecalhos) {
        pedido += nome + ": " + valor + "\r\n";
    }
    pedido += "\r\n";
    // Written before the handshake ends, it leaves as soon as the connection is secure.
    m_conexao->socket->write(pedido);
}

void TRespostaHttp::Informar()
{
    // Comparing with the last count reported lets this be called after every read and again at the
    // end without repeating a figure.
    if (m_recebidos != m_informados && aoProgresso) {
        m_informados = m_recebidos;
        aoProgresso(m_recebidos, m_cabecalho.corpo == TCabecalhoHttp::TCorpo::Tamanho ? m_cabecalho.tamanho : -1);
    }
}

void TRespostaHttp::AoLer()
{
    // Processar may end the answer, or a callback may abort it, so both conditions are checked
    // again before each block.
    while (!m_terminada && m_conexao != nullptr && m_conexao->socket->bytesAvailable() > 0) {
        char* bloco = m_conexao->Bloco();
        const qint64 lidos = m_conexao->socket->read(bloco, TClienteHttp::kBloco);
        if (lidos <= 0) {
            break;
        }
        m_algoRecebido = true;
        Processar(bloco, lidos);
    }
    // Progress is told once per signal, not once per block. An answer that ended has already
    // reported its last count in Concluir or Falhar.
    if (!m_terminada) {
        Informar();
    }
}

void TRespostaHttp::AoFechar(bool porErro)
{
    if (m_terminada || m_conexao == nullptr) {
        return;
    }
    // What was already read is the answer's, whatever ended the connection.
    AoLer();
    if (m_terminada || m_conexao == nullptr) {
        return;
    }
    QSslSocket& socket = *m_conexao->socket;
    const QAbstractSocket::SocketError erro = socket.error();
    // For a body with neither length nor chunks, the close itself marks the end, so it counts as
    // success here. With any other framing, a close at this point means the answer was cut short.
    if (m_temCabecalho && m_destino.isEmpty() && m_cabecalho.corpo == TCabecalhoHttp::TCorpo::AteFechar &&
        (!porErro || erro == QAbstractSocket::RemoteHostClosedError)) {
        Concluir(false);
        return;
    }
    const QString host = m_endereco.host();
    switch (erro) {
    case QAbstractSocket::ConnectionRefusedError:
        Falhar(TFalhaDeRede::Recusada, QStringLiteral("a conexão com %1 foi recusada").arg(host));
        break;
    case QAbstractSocket::HostNotFoundError:
        Falhar(TFalhaDeRede::NomeDesconhecido, QStringLiteral("o servidor %1 não foi encontrado").arg(host));
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        Falhar(TFalhaDeRede::Tls, QStringLiteral("a conexão segura com %1 falhou: %2")
                                      .arg(host, m_conexao->errosTls.isEmpty() ? socket.errorString()
                                                                               : m_conexao->errosTls.join(QStringLiteral("; "))));
        break;
    case QAbstractSocket::RemoteHostClosedError:
    // This is the value a socket holds when no error was recorded, as after an orderly disconnect.
    case QAbstractSocket::UnknownSocketError:
        Falhar(TFalhaDeRede::Encerrada, QStringLiteral("o servidor encerrou a conexão antes do fim da resposta"));
        break;
    default:
        Falhar(TFalhaDeRede::Rede, QStringLiteral("falha na conexão com %1: %2").arg(host, socket.errorString()));
        break;
    }
}

void TRespostaHttp::Processar(const char* dados, qint64 tamanho)
{
    if (m_temCabecalho) {
        ProcessarCorpo(dados, tamanho);
        return;
    }
    m_entrada.append(dados, static_cast<qsizetype>(tamanho));
    // A head that trickles in is read again only when a line of it has ended, never once a byte.
    if (QByteArrayView(dados, static_cast<qsizetype>(tamanho)).indexOf('\n') < 0 &&
        m_entrada.size() <= TCabecalhoHttp::kCabecalhoMaximo) {
        return;
    }
    for (;;) {
        qsizetype usados = 0;
        const TCabecalhoHttp::TResultado resultado =
            TCabecalhoHttp::Ler(m_entrada.constData(), m_entrada.size(), m_cabecalho, usados);
        if (resultado == TCabecalhoHttp::TResultado::Incompleto) {
            return;
        }
        if (resultado == TCabecalhoHttp::TResultado::Invalido) {
            Falhar(TFalhaDeRede::Protocolo,
                   QStringLiteral("a resposta do servidor não segue o protocolo HTTP: %1").arg(m_cabecalho.erro));
            return;
        }
        // What remains is the next head after an interim answer, or the first bytes of the body.
        m_entrada.remove(0, usados);
        if (m_cabecalho.status >= 100 && m_cabecalho.status < 200) {
            if (m_cabecalho.status == 101) {
                Falhar(TFalhaDeRede::Protocolo, QStringLiteral("o servidor mudou de protocolo sem que se pedisse"));
                return;
            }
            continue; // an interim answer; the real one follows
        }
        break;
    }
    // Set before the callback, because Status() gives 0 until then.
    m_temCabecalho = true;
    m_restante = m_cabecalho.tamanho;
    const QByteArray resto = std::exchange(m_entrada, QByteArray());
    AoCabecalhoFinal();
    if (m_terminada) {
        return;
    }
    if (m_cabecalho.corpo == TCabecalhoHttp::TCorpo::Nenhum ||
        (m_cabecalho.corpo == TCabecalhoHttp::TCorpo::Tamanho && m_restante == 0)) {
        Concluir(resto.isEmpty());
        return;
    }
    if (!resto.isEmpty()) {
        ProcessarCorpo(resto.constData(), resto.size());
    }
}

void TRespostaHttp::AoCabecalhoFinal()
{
    const int status = m_cabecalho.status;
    const bool redireciona = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const QByteArray local = m_cabecalho.Valor("location");
    if (redireciona && !local.isEmpty()) {
        const QUrl destino = m_endereco.resolved(QUrl::fromEncoded(local, QUrl::StrictMode));
        // The count rises before the test: with a limit of 5 the sixth redirect fails, and with 0
        // the first does. A redirect status without a Location skips all this and is delivered as
        // an ordinary answer.
        if (++m_redirecionamentos > m_maximoDeRedirecionamentos) {
            Falhar(TFalhaDeRede::Redirecionamentos,
                   QStringLiteral("redirecionamentos demais (mais de %1)").arg(m_maximoDeRedirecionamentos));
            return;
        }
        if (!destino.isValid() || destino.scheme() != QLatin1String("https") || destino.host().isEmpty()) {
            Falhar(destino.scheme() == QLatin1String("http") ? TFalhaDeRede::RedirecionamentoInseguro
                                                             : TFalhaDeRede::Protocolo,
                   QStringLiteral("redirecionamento recusado para %1").arg(destino.toDisplayString()));
            return;
        }
        m_destino = destino;
        // A small body goes past on the same connection, kept for the next request; a large or
        // unframed one is not waited for.
        if (m_cabecalho.corpo == TCabecalhoHttp::TCorpo::AteFechar ||
            (m_cabecalho.corpo == TCabecalhoHttp::TCorpo::Tamanho && m_cabecalho.tamanho > 64 * 1024)) {
            Concluir(false);
        }
        return;
    }
    if (aoCabecalho) {
        aoCabecalho();
    }
}

void TRespostaHttp::ProcessarCorpo(const char* dados, qint64 tamanho)
{
    switch (m_cabecalho.corpo) {
    case TCabecalhoHttp::TCorpo::Nenhum:
        break;
    case TCabecalhoHttp::TCorpo::Tamanho: {
        // With 100 bytes left and a block of 120, 100 are delivered and the connection is not
        // reused, because the other 20 belong to no request.
        const qint64 parte = std::min(m_restante, tamanho);
        m_restante -= parte;
        Entregar(dados, parte);
        if (!m_terminada && m_restante == 0) {
            // Bytes past the announced length: the connection can no longer be trusted.
            Concluir(parte == tamanho);
        }
        return;
    }
    case TCabecalhoHttp::TCorpo::Pedacos:
        // One block may hold several chunks, or only part of one. The decoder reports how much it
        // used, and the loop goes on with the rest.
        while (!m_terminada && tamanho > 0) {
            qsizetype usados = 0;
            const char* corpo = nullptr;
            qsizetype corpoTamanho = 0;
            const TLeitorDePedacos::TResultado resultado = m_pedacos.Ler(dados, tamanho, usados, corpo, corpoTamanho);
            dados += usados;
            tamanho -= usados;
            if (corpoTamanho > 0) {
                Entregar(corpo, corpoTamanho);
            }
            // A callback in Entregar may have aborted the answer; going on would report a second
            // ending.
            if (m_terminada) {
                break;
            }
            if (resultado == TLeitorDePedacos::TResultado::Invalido) {
                Falhar(TFalhaDeRede::Protocolo,
                       QStringLiteral("a resposta do servidor não segue o protocolo HTTP: %1").arg(m_pedacos.Erro()));
                return;
            }
            if (resultado == TLeitorDePedacos::TResultado::Fim) {
                Concluir(tamanho == 0);
                return;
            }
        }
        return;
    case TCabecalhoHttp::TCorpo::AteFechar:
        Entregar(dados, tamanho);
        break;
    }
}

void TRespostaHttp::Entregar(const char* dados, qint64 tamanho)
{
    if (!m_destino.isEmpty() || tamanho <= 0) {
        return; // the body of a redirect
    }
    // Counted even when no aoCorpo is set, so Recebidos() and the progress stay right.
    m_recebidos += tamanho;
    if (aoCorpo) {
        aoCorpo(dados, tamanho);
    }
}

void TRespostaHttp::Soltar(bool reutilizavel)
{
    if (m_conexao == nullptr) {
        return;
    }
    // The link is cleared first, so the answer no longer holds the connection once it is back in
    // the pool or retired.
    TConexaoHttp* conexao = std::exchange(m_conexao, nullptr);
    // Reuse needs all three: a body read exactly to its end, a server willing to keep the
    // connection, and nothing left unread.
    if (reutilizavel && m_cabecalho.manterConexao && conexao->socket->bytesAvailable() == 0) {
        m_cliente.Devolver(conexao);
    } else {
        m_cliente.Encerrar(conexao);
    }
}

void TRespostaHttp::Concluir(bool reutilizavel)
{
    // Released first, for two reasons: Soltar still needs this answer's header, which a redirect
    // resets, and the next request, to the redirect's target or begun in aoTerminar, can then take
    // this same connection.
    Soltar(reutilizavel);
    if (!m_destino.isEmpty()) {
        Redirecionar();
        return;
    }
    Informar();
    // Set before aoTerminar, so that a call to Abortar from inside it does nothing.
    m_terminada = true;
    if (aoTerminar) {
        aoTerminar();
    }
}

void TRespostaHttp::Falhar(TFalhaDeRede falha, const QString& texto)
{
    Soltar(false);
    // A kept connection the server closed just as it was reused: the request never reached it,
    // and goes once more on a new one.
    if ((falha == TFalhaDeRede::Encerrada || falha == TFalhaDeRede::Rede) && m_conexaoReutilizada && !m_algoRecebido &&
        !m_novaConexaoTentada) {
        m_novaConexaoTentada = true;
        Enviar();
        return;
    }
    Informar();
    m_terminada = true;
    m_falha = falha;
    m_textoDaFalha = texto;
    if (aoTerminar) {
        aoTerminar();
    }
}

void TRespostaHttp::Redirecionar()
{
    // Copied before Enviar, which clears m_destino. The new address gets a retry of its own.
    m_endereco = m_destino;
    m_novaConexaoTentada = false;
    Enviar();
}

void TRespostaHttp::Abortar()
{
    if (m_terminada) {
        return;
    }
    // This goes past Falhar, so a cancellation is never retried and no last progress is reported.
    Soltar(false);
    m_terminada = true;
    m_falha = TFalhaDeRede::Cancelada;
    m_textoDaFalha = QStringLiteral("cancelado");
    if (aoTerminar) {
        aoTerminar();
    }
}
