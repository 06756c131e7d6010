#include "Servicos.h"

#include "Mascaras.h"
#include "escrita/Excecoes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
// Percent-encoded, so a value from the server holding "&" or "#" cannot change the query;
// letters and digits come out as they went in.
QString Valor(const QString& texto) { return QString::fromLatin1(QUrl::toPercentEncoding(texto)); }

// A JSON object whose member "dados" (named as the JSON mapper finds it, case ignored) is an
// object: the customer record.
bool ObjetoComDados(const QString& resposta)
{
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(resposta.toUtf8(), &erro);
    if (erro.error != QJsonParseError::NoError || !documento.isObject()) {
        return false;
    }
    const QJsonObject objeto = documento.object();
    for (auto membro = objeto.begin(); membro != objeto.end(); ++membro) {
        if (membro.key().compare(QStringLiteral("dados"), Qt::CaseInsensitive) == 0 && membro.value().isObject()) {
            return true;
        }
    }
    return false;
}
} // namespace

TWebServiceAutenticacao::TWebServiceAutenticacao() : FRequest(std::make_unique<TRequisicao>()) {}

TWebServiceAutenticacao::~TWebServiceAutenticacao() = default;

std::unique_ptr<TAutenticacaoRetorno> TWebServiceAutenticacao::Login(const QString& ADados)
{
    auto retorno = std::make_unique<TAutenticacaoRetorno>();
    QString resposta;
    try {
        resposta = FRequest->POST(QStringLiteral("v2/login"), ADados);
    } catch (const std::exception&) {
        resposta.clear();
    }
    const QString aparada = resposta.trimmed();
    if (aparada.contains(QString::fromUtf16(TRequisicao::kNaoAutenticado))) {
        throw EErro(QString::fromUtf16(TTextosServicos::kNaoAutenticado));
    }
    // Anything that does not read as the promised answer (an HTML page from a proxy, an array,
    // null, a body cut short) is the server's error, never a sign-in with an empty customer.
    if (aparada.isEmpty() || !ObjetoComDados(resposta)) {
        throw EErro(QString::fromUtf16(TTextosServicos::kErroNoServidor), TTipoDeFalha::Servidor);
    }
    retorno->SetAsJson(resposta);
    return retorno;
}

TWebServiceRetornaVersoes::TWebServiceRetornaVersoes() : FRequest(std::make_unique<TRequisicao>()) {}

TWebServiceRetornaVersoes::~TWebServiceRetornaVersoes() = default;

std::unique_ptr<TRetornaVersoes> TWebServiceRetornaVersoes::Retornar(const QString& AEmpresa)
{
    auto versoes = std::make_unique<TRetornaVersoes>();
    versoes->SetAsJson(FRequest->GET(QStringLiteral("v1/retornarversoes?empresa=") + Valor(AEmpresa)));
    return versoes;
}

std::unique_ptr<TRetornaVersoes> TWebServiceRetornaVersoes::RetornarVersoesEspecificas(const QString& AEmpresa,
                                                                                       const QString& ACliente)
{
    auto versoes = std::make_unique<TRetornaVersoes>();
    versoes->SetAsJson(FRequest->GET(QStringLiteral("v1/retornarversoesesp?empresa=") + Valor(AEmpresa) +
                                     QStringLiteral("&cliente=") + Valor(LimpaMascara(ACliente))));
    return versoes;
}

std::unique_ptr<TRetornaVersaoOrbitel> TWebServiceRetornaVersoes::RetornarVersaoOrbitel()
{
    auto versao = std::make_unique<TRetornaVersaoOrbitel>();
    versao->SetAsJson(FRequest->GET(QStringLiteral("v1/retornarversaoob")));
    return versao;
}
