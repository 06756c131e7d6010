/*
 * Serves scripted bytes over TLS, parsing requests by hand. Each connection gathers its input in a
 * buffer until LerPedido finds a whole request; Responder then records it and asks the test's
 * function for a script, which Executar plays step by step with timers. All of this runs on the
 * thread started by IniciarContexto, and only the record of requests is shared with the test under
 * the mutex.
 */
#include "ServidorTlsBruto.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray LerArquivo(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        qFatal("test data missing: %s", qPrintable(caminho));
    }
    return arquivo.readAll();
}

// The request head and, by Content-Length, its body; false while incomplete.
bool LerPedido(const QByteArray& recebido, TPedidoRecebido& pedido)
{
    const qsizetype fimDoCabecalho = recebido.indexOf("\r\n\r\n");
    if (fimDoCabecalho < 0) {
        return false;
    }
    // Splitting at LF leaves a CR at the end of each line, which the trimming below takes off.
    const QList<QByteArray> linhas = recebido.left(fimDoCabecalho).split('\n');
    const QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
    pedido.metodo = primeira.value(0);
    const QByteArray alvo = primeira.value(1);
    const qsizetype interrogacao = alvo.indexOf('?');
    pedido.caminho = QString::fromLatin1(interrogacao < 0 ? alvo : alvo.left(interrogacao));
    pedido.consulta = interrogacao < 0 ? QString() : QString::fromLatin1(alvo.mid(interrogacao + 1));
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const qsizetype doisPontos = linhas[i].indexOf(':');
        if (doisPontos > 0) {
            pedido.cabecalhos.insert(linhas[i].left(doisPontos).trimmed().toLower(), linhas[i].mid(doisPontos + 1).trimmed());
        }
    }
    // A request without Content-Length counts as having no body, so it is complete at the blank
    // line.
    const qsizetype tamanho = pedido.cabecalhos.value("content-length", "0").toLongLong();
    // The 4 is the blank line's CR LF CR LF: with the head ending at 50 and 60 bytes received, 6
    // bytes of body are there.
    if (recebido.size() - fimDoCabecalho - 4 < tamanho) {
        return false;
    }
    pedido.corpo = recebido.mid(fimDoCabecalho + 4, tamanho);
    return true;
}

// Plays one step and schedules the next from inside its timer, so delays add up and the bytes keep
// their order. The shared pointer keeps the script alive between timers, and the QPointer turns
// null if the socket is deleted meanwhile. Past the last step, `fim` decides how the connection
// ends; Manter does nothing.
void Executar(QPointer<QSslSocket> socket, std::shared_ptr<TRespostaBruta> resposta, std::size_t passo)
{
    if (!socket) {
        return;
    }
    if (passo == resposta->passos.size()) {
        if (resposta->fim == TRespostaBruta::TFim::Fechar) {
            socket->disconnectFromHost();
        } else if (resposta->fim == TRespostaBruta::TFim::Cortar) {
            // abort() discards what is still buffered, so the last bytes are pushed out first.
            socket->flush();
            socket->abort();
        }
        return;
    }
    QTimer::singleShot(resposta->passos[passo].esperaMs, socket, [socket, resposta, passo] {
        // A client that has left ends the script here, and `fim` is then not applied.
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(resposta->passos[passo].bytes);
            socket->flush();
            Executar(socket, resposta, passo + 1);
        }
    });
}

} // namespace

TServidorTlsBruto::TServidorTlsBruto(std::function<TRespostaBruta(const TPedidoRecebido&)> resposta)
    : m_resposta(std::move(resposta))
{
    IniciarContexto(m_thread, m_contexto, [this] {
        QSslConfiguration configuracao = QSslConfiguration::defaultConfiguration();
        configuracao.setLocalCertificate(QSslCertificate(LerArquivo(TServidorHttpsDeTeste::Dados(QStringLiteral("tls/servidor.pem")))));
        configuracao.setPrivateKey(QSslKey(LerArquivo(TServidorHttpsDeTeste::Dados(QStringLiteral("tls/servidor.key"))), QSsl::Rsa));
        configuracao.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* servidor = new QSslServer(m_contexto);
        servidor->setSslConfiguration(configuracao);
        QObject::connect(servidor, &QTcpServer::pendingConnectionAvailable, servidor, [this, servidor] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* proxima = servidor->nextPendingConnection()) {
                auto* socket = qobject_cast<QSslSocket*>(proxima);
                auto recebido = std::make_shared<QByteArray>();
                QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, recebido] {
                    recebido->append(socket->readAll());
                    TPedidoRecebido pedido;
                    // An incomplete request waits for the next readyRead, when the whole buffer is
                    // parsed again into a fresh object.
                    if (!LerPedido(*recebido, pedido)) {
                        return;
                    }
                    recebido->clear();
                    Executar(socket, std::make_shared<TRespostaBruta>(Responder(pedido)), 0);
                });
            }
        });
        if (servidor->listen(QHostAddress::LocalHost, 0)) {
            m_porta = servidor->serverPort();
        }
    });
    if (m_porta == 0) {
        qFatal("the raw TLS test server could not listen");
    }
}
