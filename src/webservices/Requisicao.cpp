#include "Requisicao.h"

#include "ConfiguracaoTLS.h"
#include "formatos/Codificacao1252.h"
#include "support/Configuracoes.h"
#include "support/Encerramento.h"
#include "support/Espera.h"
#include "escrita/Excecoes.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <zlib.h>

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
// TLS, time-out, proxy, too many redirects); an answer that breaks the protocol is one too.
// Beside a success status no error is expected at all: one there (content cut short, a broken
// compression) means the body is not what the server sent. Above that, errors only mirror an
// HTTP error status, which the callers judge themselves, never reading its body.
bool FalhaDeTransporte(QNetworkReply::NetworkError erro, int status)
{
    if (erro == QNetworkReply::NoError) {
        return false;
    }
    const int codigo = static_cast<int>(erro);
    if ((codigo > 0 && codigo < 200) || erro == QNetworkReply::ProtocolFailure || erro == QNetworkReply::ProtocolUnknownError) {
        return true;
    }
    return status < 400;
}

// A whole gzip stream (members one after another) with nothing after it. Qt's own inflating
// hands over what it has of a stream cut short as if it were whole, so answers are inflated
// here instead.
bool Inflar(const QByteArray& comprimido, QByteArray& saida)
{
    z_stream fluxo{};
    if (inflateInit2(&fluxo, 16 + MAX_WBITS) != Z_OK) {
        return false;
    }
    fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(comprimido.constData()));
    fluxo.avail_in = static_cast<uInt>(comprimido.size());
    saida.clear();
    bool inteiro = false;
    char bloco[16384];
    for (;;) {
        fluxo.next_out = reinterpret_cast<Bytef*>(bloco);
        fluxo.avail_out = sizeof bloco;
        const int resultado = inflate(&fluxo, Z_NO_FLUSH);
        saida.append(bloco, static_cast<qsizetype>(sizeof bloco - fluxo.avail_out));
        if (saida.size() > kTamanhoMaximoDaResposta) {
            break;
        }
        if (resultado == Z_STREAM_END) {
            if (fluxo.avail_in == 0) {
                inteiro = true;
                break;
            }
            if (inflateReset(&fluxo) != Z_OK) {
                break;
            }
            continue;
        }
        // Out of input with room left for output: the stream stopped before its end.
        if (resultado != Z_OK || (fluxo.avail_in == 0 && fluxo.avail_out != 0)) {
            break;
        }
    }
    inflateEnd(&fluxo);
    return inteiro;
}

bool MesmaOrigem(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

} // namespace

TRequisicao::TRequisicao() : FHTTP(std::make_unique<QNetworkAccessManager>())
{
    // Each redirect is checked before it is followed (Enviar).
    FHTTP->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

TRequisicao::~TRequisicao() = default;

QString TRequisicao::EnderecoBase() const
{
    return QStringLiteral("https://") + TConfiguracoes::WebApiHost() + QStringLiteral("/api/orbitel/");
}

TRequisicao::TResultado TRequisicao::Enviar(const QByteArray& metodo, const QString& servico, const QByteArray& corpo)
{
    TResultado resultado;
    if (TEncerramento::Solicitado()) {
        resultado.encerrando = true;
        resultado.erro = QStringLiteral("O programa está sendo encerrado.");
        return resultado;
    }
    const QUrl endereco(EnderecoBase() + servico, QUrl::StrictMode);
    if (!endereco.isValid() || endereco.scheme() != QStringLiteral("https")) {
        resultado.erro = QStringLiteral("Endereço inválido do servidor: %1").arg(endereco.toDisplayString());
        return resultado;
    }
    QNetworkRequest pedido(endereco);
    pedido.setSslConfiguration(ConfiguracaoTLS());
    pedido.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    pedido.setRawHeader("token", TConfiguracoes::WebApiToken().toLatin1());
    // Asked for by name, so Qt hands the body over as it came and Inflar checks it is whole.
    pedido.setRawHeader("Accept-Encoding", "gzip");
    pedido.setTransferTimeout(TConfiguracoes::WebApiTempoLimiteSegundos() * 1000);
    pedido.setMaximumRedirectsAllowed(15);

    // Why the request was cut short by this side. Shared with the handlers, which may still be
    // called (queued from another thread) after this function has returned.
    enum class TMotivo { Nenhum, Tamanho, Prazo, Redirecionamento, Encerramento };
    auto motivo = std::make_shared<TMotivo>(TMotivo::Nenhum);

    QNetworkReply* resposta = metodo == "POST" ? FHTTP->post(pedido, corpo) : FHTTP->get(pedido);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> dono(resposta, [](QNetworkReply* r) {
        r->abort();
        r->deleteLater();
    });
    const auto interromper = [motivo, resposta](TMotivo porque) {
        if (*motivo == TMotivo::Nenhum && !resposta->isFinished()) {
            *motivo = porque;
        }
        resposta->abort();
    };
    QObject::connect(resposta, &QNetworkReply::downloadProgress, resposta, [interromper](qint64 recebidos, qint64) {
        if (recebidos > kTamanhoMaximoDaResposta) {
            interromper(TMotivo::Tamanho);
        }
    });
    // The token travels with every request and the password with the sign-in: another origin
    // (another host, port or scheme) must never receive either.
    QObject::connect(resposta, &QNetworkReply::redirected, resposta, [resposta, endereco, interromper](const QUrl& destino) {
        if (MesmaOrigem(endereco.resolved(destino), endereco)) {
            emit resposta->redirectAllowed();
        } else {
            interromper(TMotivo::Redirecionamento);
        }
    });
    QObject::connect(&TEncerramento::Instancia(), &TEncerramento::Pedido, resposta, [interromper] {
        interromper(TMotivo::Encerramento);
    });
    // A server that keeps sending a byte now and then never trips the inactivity time-out.
    QTimer prazo;
    prazo.setSingleShot(true);
    QObject::connect(&prazo, &QTimer::timeout, resposta, [interromper] { interromper(TMotivo::Prazo); });
    prazo.start(std::chrono::seconds(TConfiguracoes::WebApiPrazoTotalSegundos()));
    if (TEncerramento::Solicitado()) {
        interromper(TMotivo::Encerramento);
    }

    QEventLoop espera;
    QObject::connect(resposta, &QNetworkReply::finished, &espera, &QEventLoop::quit);
    if (!resposta->isFinished()) {
        ExecutarEspera(espera);
    }
    if (!resposta->isFinished()) {
        interromper(TMotivo::Encerramento);
    }
    switch (*motivo) {
    case TMotivo::Nenhum:
        break;
    case TMotivo::Tamanho:
        resultado.erro = QStringLiteral("A resposta do servidor excedeu o tamanho permitido.");
        return resultado;
    case TMotivo::Prazo:
        resultado.erro = QStringLiteral("O servidor não respondeu a tempo.");
        return resultado;
    case TMotivo::Redirecionamento:
        resultado.erro = QStringLiteral("O servidor redirecionou o pedido para outro endereço.");
        return resultado;
    case TMotivo::Encerramento:
        resultado.encerrando = true;
        resultado.erro = QStringLiteral("O programa está sendo encerrado.");
        return resultado;
    }

    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || FalhaDeTransporte(resposta->error(), status.toInt())) {
        resultado.erro = resposta->errorString();
        return resultado;
    }
    resultado.status = status.toInt();
    if (resultado.status == 200) {
        QByteArray bytes = resposta->readAll();
        const QByteArray codificacao = resposta->rawHeader("Content-Encoding").trimmed().toLower();
        if (codificacao == "gzip" || codificacao == "x-gzip") {
            QByteArray inflado;
            if (!Inflar(bytes, inflado)) {
                resultado.erro = QStringLiteral("A resposta do servidor chegou incompleta ou corrompida.");
                return resultado;
            }
            bytes = std::move(inflado);
        } else if (!codificacao.isEmpty() && codificacao != "identity") {
            resultado.erro = QStringLiteral("A resposta do servidor veio numa codificação não pedida.");
            return resultado;
        }
        resultado.corpo = Decodificar(bytes, resposta->rawHeader("Content-Type"));
    }
    resultado.transporteOk = true;
    return resultado;
}

QString TRequisicao::POST(const QString& AServico, const QString& ADadosJSON)
{
    const TResultado resultado = Enviar("POST", AServico, ADadosJSON.toUtf8());
    if (resultado.encerrando) {
        // Nobody is told of a sign-in the user's own quit cut short.
        throw EAbortoSilencioso();
    }
    if (!resultado.transporteOk) {
        throw EErro(QStringLiteral("Falha na comunicação com o servidor: %1").arg(resultado.erro), TTipoDeFalha::Servidor);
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
