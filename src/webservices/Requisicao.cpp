#include "Requisicao.h"

#include "ConfiguracaoTLS.h"
#include "support/Codificacao1252.h"
#include "support/Configuracoes.h"
#include "support/Excecoes.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

namespace {

// The web API's answers are small; a server that sends more is not one to believe.
constexpr qint64 kTamanhoMaximoDaResposta = 32LL * 1024 * 1024;

QString Decodificar(const QByteArray& corpo, const QByteArray& tipoDeConteudo)
{
    QByteArray charset;
    for (const QByteArray& parte : tipoDeConteudo.split(';')) {
        const QByteArray parametro = parte.trimmed();
        if (parametro.toLower().startsWith("charset=")) {
            charset = parametro.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
            charset = charset.toLower();
        }
    }
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8") {
        return QString::fromUtf8(corpo);
    }
    if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252") {
        return TCodificacao1252::Decodificar(corpo);
    }
    QStringDecoder decodificador(charset.constData());
    if (!decodificador.isValid()) {
        return QString::fromUtf8(corpo);
    }
    return decodificador.decode(corpo);
}

// Errors below 200 happen before or instead of an HTTP answer (connection, name resolution,
// TLS, time-out, proxy); an answer that breaks the protocol is one too. They are transport
// failures even when a status line had already arrived. The other errors only mirror the
// HTTP status, which the callers judge themselves.
bool FalhaDeTransporte(QNetworkReply::NetworkError erro)
{
    const int codigo = static_cast<int>(erro);
    return (codigo > 0 && codigo < 200) || erro == QNetworkReply::ProtocolFailure || erro == QNetworkReply::ProtocolUnknownError;
}

} // namespace

TRequisicao::TRequisicao() : FHTTP(std::make_unique<QNetworkAccessManager>())
{
    FHTTP->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

TRequisicao::~TRequisicao() = default;

QString TRequisicao::EnderecoBase() const
{
    return QStringLiteral("https://") + TConfiguracoes::WebApiHost() + QStringLiteral("/api/orbitel/");
}

TRequisicao::TResultado TRequisicao::Enviar(const QByteArray& metodo, const QString& servico, const QByteArray& corpo)
{
    TResultado resultado;
    const QUrl endereco(EnderecoBase() + servico, QUrl::StrictMode);
    if (!endereco.isValid() || endereco.scheme() != QStringLiteral("https")) {
        resultado.erro = QStringLiteral("Endereço inválido do servidor: %1").arg(endereco.toDisplayString());
        return resultado;
    }
    QNetworkRequest pedido(endereco);
    pedido.setSslConfiguration(ConfiguracaoTLS());
    pedido.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    pedido.setRawHeader("token", TConfiguracoes::WebApiToken().toLatin1());
    pedido.setTransferTimeout(TConfiguracoes::WebApiTempoLimiteSegundos() * 1000);

    QNetworkReply* resposta = metodo == "POST" ? FHTTP->post(pedido, corpo) : FHTTP->get(pedido);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> dono(resposta, [](QNetworkReply* r) {
        r->abort();
        r->deleteLater();
    });
    QObject::connect(resposta, &QNetworkReply::downloadProgress, resposta, [resposta](qint64 recebidos, qint64) {
        if (recebidos > kTamanhoMaximoDaResposta) {
            resposta->abort();
        }
    });

    // User input is held back while we wait, so a second click or key cannot start the same
    // action again underneath this one.
    QEventLoop espera;
    QObject::connect(resposta, &QNetworkReply::finished, &espera, &QEventLoop::quit);
    if (!resposta->isFinished()) {
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!resposta->isFinished()) {
        resultado.erro = QStringLiteral("A comunicação com o servidor foi interrompida.");
        return resultado;
    }

    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || FalhaDeTransporte(resposta->error())) {
        resultado.erro = resposta->errorString();
        return resultado;
    }
    resultado.transporteOk = true;
    resultado.status = status.toInt();
    if (resultado.status == 200) {
        resultado.corpo = Decodificar(resposta->readAll(), resposta->rawHeader("Content-Type"));
    }
    return resultado;
}

QString TRequisicao::POST(const QString& AServico, const QString& ADadosJSON)
{
    const TResultado resultado = Enviar("POST", AServico, ADadosJSON.toUtf8());
    if (!resultado.transporteOk) {
        throw EErro(QStringLiteral("Falha na comunicação com o servidor: %1").arg(resultado.erro));
    }
    if (resultado.status == 200) {
        return resultado.corpo;
    }
    if (resultado.status == 400) {
        return QString::fromUtf16(kNaoAutenticado);
    }
    return {};
}

QString TRequisicao::GET(const QString& AServico)
{
    try {
        const TResultado resultado = Enviar("GET", AServico, {});
        return resultado.transporteOk && resultado.status == 200 ? resultado.corpo : QString();
    } catch (const std::exception&) {
        return {};
    }
}
