/*
 * Answers HTTPS requests through QHttpServer on the server object's own thread. With no routes
 * registered in QHttpServer itself, each request reaches the missing handler, which copies it into
 * a TPedidoRecebido, has Responder record it and pick the answer, and writes that answer out. The
 * constructor blocks until the setup on the thread is done, so the port is known once it returns.
 */
#include "ServidorHttps.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <list>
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
} // namespace

TServidorHttpsDeTeste::TServidorHttpsDeTeste(TModo modo)
{
    IniciarContexto(m_thread, m_contexto, [this, modo] {
        const bool estranho = modo == TModo::CertificadoEstranho;
        const QSslCertificate certificado(LerArquivo(Dados(estranho ? QStringLiteral("tls/estranho.pem") : QStringLiteral("tls/servidor.pem"))));
        const QSslKey chave(LerArquivo(Dados(estranho ? QStringLiteral("tls/estranho.key") : QStringLiteral("tls/servidor.key"))), QSsl::Rsa);
        m_servidor = new QHttpServer(m_contexto);
        m_servidor->sslSetup(certificado, chave, modo == TModo::SomenteTls13 ? QSsl::TlsV1_3OrLater : QSsl::SecureProtocols);
        // Holds the responders of requests that get no answer, since a responder destroyed here
        // would end the exchange. The handler's capture owns the list, so it lasts as long as the
        // handler.
        auto silenciosos = std::make_shared<std::list<QHttpServerResponder>>();
        m_servidor->setMissingHandler([this, silenciosos](const QHttpServerRequest& pedido, QHttpServerResponder&& respondedor) {
            TPedidoRecebido recebido;
            // Any method other than POST is recorded as GET.
            recebido.metodo = pedido.method() == QHttpServerRequest::Method::Post ? QByteArrayLiteral("POST")
                                                                                     : QByteArrayLiteral("GET");
            recebido.caminho = pedido.url().path();
            recebido.consulta = pedido.url().query(QUrl::FullyEncoded);
            recebido.corpo = pedido.body();
            for (const auto& [nome, valor] : pedido.headers()) {
                recebido.cabecalhos.insert(nome.toLower(), valor);
            }
            const TRespostaDeTeste resposta = Responder(recebido);
            if (resposta.parada) {
                silenciosos->push_back(std::move(respondedor));
                return;
            }
            const QByteArray corpo = resposta.gzip ? Gzip(resposta.corpo) : resposta.corpo;
            respondedor.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(resposta.status));
            respondedor.writeHeader("Content-Type", resposta.tipo);
            if (resposta.gzip) {
                respondedor.writeHeader("Content-Encoding", "gzip");
            }
            // The length is that of the bytes sent, so after compression it counts the gzip data.
            respondedor.writeHeader("Content-Length", QByteArray::number(corpo.size()));
            respondedor.writeBody(corpo);
        });
        // Port 0 lets the system pick a free one; a result of 0 means that listening failed.
        m_porta = m_servidor->listen(QHostAddress::LocalHost, 0);
    });
    if (m_porta == 0) {
        qFatal("the test HTTPS server could not listen");
    }
}
