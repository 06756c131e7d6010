#include "ServidorHttps.h"

#include "Fixtures.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

#include <list>
#include <memory>
#include <zlib.h>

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

QString TServidorHttpsDeTeste::Dados(const QString& relativo)
{
    return QStringLiteral(ORBITEL_DADOS_DE_TESTE) + QLatin1Char('/') + relativo;
}

quint16 TServidorHttpsDeTeste::PortaFechada()
{
    QTcpServer livre;
    livre.listen(QHostAddress::LocalHost, 0);
    const quint16 porta = livre.serverPort();
    livre.close();
    return porta;
}

QByteArray TServidorHttpsDeTeste::Gzip(const QByteArray& dados)
{
    z_stream fluxo{};
    deflateInit2(&fluxo, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray saida(static_cast<qsizetype>(deflateBound(&fluxo, static_cast<uLong>(dados.size()))) + 32, Qt::Uninitialized);
    fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData()));
    fluxo.avail_in = static_cast<uInt>(dados.size());
    fluxo.next_out = reinterpret_cast<Bytef*>(saida.data());
    fluxo.avail_out = static_cast<uInt>(saida.size());
    deflate(&fluxo, Z_FINISH);
    saida.resize(static_cast<qsizetype>(fluxo.total_out));
    deflateEnd(&fluxo);
    return saida;
}

TServidorHttpsDeTeste::TServidorHttpsDeTeste(TModo modo)
{
    m_contexto = new QObject;
    m_contexto->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_contexto,
        [this, modo] {
            const bool estranho = modo == TModo::CertificadoEstranho;
            const QSslCertificate certificado(LerArquivo(Dados(estranho ? QStringLiteral("tls/estranho.pem") : QStringLiteral("tls/servidor.pem"))));
            const QSslKey chave(LerArquivo(Dados(estranho ? QStringLiteral("tls/estranho.key") : QStringLiteral("tls/servidor.key"))), QSsl::Rsa);
            m_servidor = new QHttpServer(m_contexto);
            m_servidor->sslSetup(certificado, chave, modo == TModo::SomenteTls13 ? QSsl::TlsV1_3OrLater : QSsl::SecureProtocols);
            auto silenciosos = std::make_shared<std::list<QHttpServerResponder>>();
            m_servidor->setMissingHandler([this, silenciosos](const QHttpServerRequest& pedido, QHttpServerResponder&& respondedor) {
                TPedidoRecebido recebido;
                recebido.metodo = pedido.method() == QHttpServerRequest::Method::Post ? QByteArrayLiteral("POST")
                                                                                         : QByteArrayLiteral("GET");
                recebido.caminho = pedido.url().path();
                recebido.consulta = pedido.url().query(QUrl::FullyEncoded);
                recebido.corpo = pedido.body();
                for (const auto& [nome, valor] : pedido.headers()) {
                    recebido.cabecalhos.insert(nome.toLower(), valor);
                }
                std::function<TRespostaDeTeste(const TPedidoRecebido&)> rota;
                {
                    QMutexLocker trava(&m_trava);
                    m_pedidos.push_back(recebido);
                    const auto encontrada = m_rotas.find(recebido.caminho);
                    if (encontrada != m_rotas.end()) {
                        rota = encontrada->second;
                    }
                }
                TRespostaDeTeste resposta;
                if (rota) {
                    resposta = rota(recebido);
                } else {
                    resposta.status = 404;
                    resposta.corpo = "not found";
                    resposta.tipo = "text/plain";
                }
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
                respondedor.writeHeader("Content-Length", QByteArray::number(corpo.size()));
                respondedor.writeBody(corpo);
            });
            m_porta = m_servidor->listen(QHostAddress::LocalHost, 0);
        },
        Qt::BlockingQueuedConnection);
    if (m_porta == 0) {
        qFatal("the test HTTPS server could not listen");
    }
}

TServidorHttpsDeTeste::~TServidorHttpsDeTeste()
{
    QMetaObject::invokeMethod(m_contexto, [this] { delete m_contexto; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString TServidorHttpsDeTeste::Host() const { return QStringLiteral("localhost:%1").arg(m_porta); }

void TServidorHttpsDeTeste::Rota(const QString& caminho, std::function<TRespostaDeTeste(const TPedidoRecebido&)> resposta)
{
    QMutexLocker trava(&m_trava);
    m_rotas[caminho] = std::move(resposta);
}

void TServidorHttpsDeTeste::Rota(const QString& caminho, const TRespostaDeTeste& resposta)
{
    Rota(caminho, [resposta](const TPedidoRecebido&) { return resposta; });
}

std::vector<TPedidoRecebido> TServidorHttpsDeTeste::Pedidos() const
{
    QMutexLocker trava(&m_trava);
    return m_pedidos;
}

void TServidorHttpsDeTeste::Configurar(const TPastaDeAplicacaoDeTeste& pasta, const QByteArray& linhasWebApi,
                                       const QByteArray& outrasSecoes) const
{
    ConfigurarPara(Host(), pasta, linhasWebApi, outrasSecoes);
}

void TServidorHttpsDeTeste::ConfigurarPara(const QString& host, const TPastaDeAplicacaoDeTeste& pasta,
                                           const QByteArray& linhasWebApi, const QByteArray& outrasSecoes)
{
    const QByteArray hostLatin = host.toLatin1();
    pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                   "[WebAPI]\r\nHost=" + hostLatin + "\r\n" + linhasWebApi + "[Repositorio]\r\nHost=" + hostLatin +
                       "\r\n[TLS]\r\nCertificadosCA=" + QFile::encodeName(Dados(QStringLiteral("tls/ca.pem"))) + "\r\n" +
                       outrasSecoes);
}
