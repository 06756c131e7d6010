/*
 * Answers the requests of a small JSON web API from a catalogue held in memory, without doing any
 * networking itself. Carregar() reads and checks the catalogue file, throwing if it is unusable.
 * Responder() then maps one request to one response: it checks path, service, method and token in
 * that order before looking at the data. Login and the customer's own versions both find the
 * customer through Cliente(), which compares numbers without their mask. Nothing is changed while
 * answering, so the result depends on the catalogue and the request alone.
 */
#include "WebApiDeDemonstracao.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QUrlQuery>

#include <stdexcept>

namespace {

QByteArray Json(const QJsonObject& objeto)
{
    return QJsonDocument(objeto).toJson(QJsonDocument::Compact);
}

// The reason is used twice: in the body under "erro", and as the last member of the response, next
// to the body.
TRespostaDaApi Erro(int status, const QString& motivo)
{
    return {status, Json({{QStringLiteral("erro"), motivo}}), motivo};
}

// An empty vector still gives status 200 and {"dados":[]}, so "nothing to list" is not an error
// for the client.
TRespostaDaApi Lista(const std::vector<QJsonObject>& itens, const QString& motivo)
{
    QJsonArray dados;
    for (const QJsonObject& item : itens) {
        dados.append(item);
    }
    return {200, Json({{QStringLiteral("dados"), dados}}), motivo};
}

// Letters and digits only: the program may send the number with or without its mask.
QString SemMascara(const QString& numero)
{
    // For example, 12.345-6 becomes 123456. A text with nothing but punctuation becomes empty,
    // which Cliente() matches to nobody.
    QString limpo;
    for (const QChar c : numero) {
        if (c.isLetterOrNumber()) {
            limpo.append(c);
        }
    }
    return limpo;
}

// The comparison takes as long whatever the first differing byte.
bool IguaisEmTempoConstante(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // XOR leaves a bit wherever two bytes differ, and OR keeps it: 0x41 and 0x43 give 0x02. The
    // result is 0 just when all bytes agree. Returning at the first difference would reveal by
    // timing how many leading bytes were right.
    unsigned char diferenca = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diferenca |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diferenca == 0;
}

// Returns a pointer into the catalogue, valid while the catalogue lives and its list is unchanged,
// or null when nobody matches. With duplicate numbers the first one wins.
const TClienteDoCatalogo* Cliente(const TCatalogoDaApi& catalogo, const QString& numero)
{
    const QString limpo = SemMascara(numero);
    for (const TClienteDoCatalogo& cliente : catalogo.clientes) {
        if (!limpo.isEmpty() && cliente.login == limpo) {
            return &cliente;
        }
    }
    return nullptr;
}

TRespostaDaApi Login(const TCatalogoDaApi& catalogo, const TPedidoDaApi& pedido)
{
    // Every refusal is a 400: to the program that status alone means "not signed in".
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(pedido.corpo, &erro);
    if (erro.error != QJsonParseError::NoError || !documento.isObject()) {
        return Erro(400, QStringLiteral("corpo não é um objeto JSON"));
    }
    const QJsonValue dados = documento.object().value(QStringLiteral("dados"));
    // Indexing a QJsonValue that is not an object gives an undefined value, so these reads work
    // even when "dados" is missing. The check below then refuses the request.
    const QJsonValue empresa = dados[QStringLiteral("empresa")];
    const QJsonValue login = dados[QStringLiteral("login")];
    const QJsonValue senha = dados[QStringLiteral("senha")];
    if (!dados.isObject() || !empresa.isString() || !login.isString() || !senha.isString()) {
        return Erro(400, QStringLiteral("faltam dados.empresa, dados.login ou dados.senha"));
    }
    // The field called "empresa" is compared with the catalogue's `marca` here, while the version
    // queries compare theirs with `catalogo.empresa`.
    if (empresa.toString() != catalogo.marca) {
        return Erro(400, QStringLiteral("marca desconhecida"));
    }
    const TClienteDoCatalogo* cliente = Cliente(catalogo, login.toString());
    // A customer that does not exist costs the same derivation, so timing tells nothing apart.
    static const TClienteDoCatalogo ninguem{QString(), QByteArray(16, '\0'), QByteArray(32, '\1'), 20000, {}, {}};
    const TClienteDoCatalogo& conferido = cliente != nullptr ? *cliente : ninguem;
    // Done before asking whether the customer exists; testing for null first would skip the
    // derivation and undo the equal cost. The time follows `iteracoes`, so the 20000 of `ninguem`
    // matches customers whose catalogue entry has the same count.
    const QByteArray derivada = TCatalogoDaApi::DerivarSenha(senha.toString(), conferido.sal, conferido.iteracoes);
    // An unknown number and a wrong password share one message, so the answer does not tell which
    // of them failed.
    if (cliente == nullptr || !IguaisEmTempoConstante(derivada, cliente->senhaDerivada)) {
        return Erro(400, QStringLiteral("número ou senha não conferem"));
    }
    return {200, Json({{QStringLiteral("dados"), cliente->dados}}), QStringLiteral("cliente %1").arg(cliente->login)};
}

} // namespace

// PBKDF2 with HMAC-SHA-256 and 32 bytes of output. The catalogue stores results of this same
// derivation, so changing the hash or the length invalidates the stored passwords.
QByteArray TCatalogoDaApi::DerivarSenha(const QString& senha, const QByteArray& sal, int iteracoes)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, senha.toUtf8(), sal, iteracoes, 32);
}

TCatalogoDaApi TCatalogoDaApi::Carregar(const QString& arquivo)
{
    QFile entrada(arquivo);
    if (!entrada.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("não foi possível abrir " + arquivo.toStdString());
    }
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(entrada.readAll(), &erro);
    if (!documento.isObject()) {
        throw std::runtime_error(arquivo.toStdString() + ": " + erro.errorString().toStdString());
    }
    const QJsonObject raiz = documento.object();
    TCatalogoDaApi catalogo;
    catalogo.token = raiz.value(QStringLiteral("token")).toString().toLatin1();
    catalogo.empresa = raiz.value(QStringLiteral("empresa")).toString();
    catalogo.marca = raiz.value(QStringLiteral("marca")).toString();
    catalogo.versaoOrbitel = raiz.value(QStringLiteral("orbitel")).toString();
    // Missing keys read as empty strings and are caught here. The token matters most: a request
    // without the header yields an empty value, which would equal an empty catalogue token and be
    // let in. `versaoOrbitel` may stay empty.
    if (catalogo.token.isEmpty() || catalogo.empresa.isEmpty() || catalogo.marca.isEmpty()) {
        throw std::runtime_error(arquivo.toStdString() + ": faltam token, empresa ou marca");
    }
    for (const QJsonValue versao : raiz.value(QStringLiteral("versoes")).toArray()) {
        catalogo.versoes.push_back(versao.toObject());
    }
    for (const QJsonValue valor : raiz.value(QStringLiteral("clientes")).toArray()) {
        const QJsonObject objeto = valor.toObject();
        TClienteDoCatalogo cliente;
        // Stored without its mask because Cliente() strips the number it looks for; a masked login
        // here would match nobody.
        cliente.login = SemMascara(objeto.value(QStringLiteral("login")).toString());
        cliente.sal = QByteArray::fromHex(objeto.value(QStringLiteral("sal")).toString().toLatin1());
        cliente.senhaDerivada = QByteArray::fromHex(objeto.value(QStringLiteral("senha")).toString().toLatin1());
        // toInt() gives 0 for a missing or non-numeric value, which the check below refuses.
        cliente.iteracoes = objeto.value(QStringLiteral("iteracoes")).toInt();
        cliente.dados = objeto.value(QStringLiteral("dados")).toObject();
        for (const QJsonValue versao : objeto.value(QStringLiteral("especificas")).toArray()) {
            cliente.especificas.push_back(versao.toObject());
        }
        // The derived password must be 32 bytes, that is 64 hexadecimal digits, the length
        // DerivarSenha() produces. One incomplete customer rejects the whole file.
        if (cliente.login.isEmpty() || cliente.sal.isEmpty() || cliente.senhaDerivada.size() != 32 || cliente.iteracoes < 1) {
            throw std::runtime_error(arquivo.toStdString() + ": cliente incompleto");
        }
        catalogo.clientes.push_back(std::move(cliente));
    }
    return catalogo;
}

// Gives the first refusal that applies: 404 for the path or service, 405 for the method, 401 for
// the token, then 400 for missing or wrong data. A wrong method is thus reported even when the
// token is wrong too.
TRespostaDaApi TWebApiDeDemonstracao::Responder(const TCatalogoDaApi& catalogo, const TPedidoDaApi& pedido)
{
    const QString base = QString::fromUtf16(kBase);
    if (!pedido.caminho.startsWith(base)) {
        return Erro(404, QStringLiteral("caminho desconhecido"));
    }
    // What follows the base must equal a service name exactly, so "v2/login/" with a trailing
    // slash is unknown.
    const QString servico = pedido.caminho.mid(base.size());
    const bool login = servico == QLatin1String("v2/login");
    const bool conhecido = login || servico == QLatin1String("v1/retornarversoes") ||
                           servico == QLatin1String("v1/retornarversoesesp") || servico == QLatin1String("v1/retornarversaoob");
    if (!conhecido) {
        return Erro(404, QStringLiteral("serviço desconhecido"));
    }
    if (pedido.metodo != (login ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET"))) {
        return Erro(405, QStringLiteral("método não aceito"));
    }
    // Comes before any service runs, login included. The header is looked up under the lower-case
    // name "token".
    if (!IguaisEmTempoConstante(pedido.cabecalhos.value(QByteArrayLiteral("token")), catalogo.token)) {
        return Erro(401, QStringLiteral("token ausente ou inválido"));
    }
    if (login) {
        return Login(catalogo, pedido);
    }
    // Answered before the query is parsed, because this service needs no parameters.
    if (servico == QLatin1String("v1/retornarversaoob")) {
        return {200, Json({{QStringLiteral("versao"), catalogo.versaoOrbitel}}), catalogo.versaoOrbitel};
    }

    const QUrlQuery consulta(pedido.consulta);
    if (!consulta.hasQueryItem(QStringLiteral("empresa"))) {
        return Erro(400, QStringLiteral("falta empresa"));
    }
    // Another maker publishes nothing here: an empty list, as a real server would answer.
    const bool nossa = consulta.queryItemValue(QStringLiteral("empresa"), QUrl::FullyDecoded) == catalogo.empresa;
    if (servico == QLatin1String("v1/retornarversoes")) {
        return nossa ? Lista(catalogo.versoes, QStringLiteral("%1 versões").arg(catalogo.versoes.size()))
                     : Lista({}, QStringLiteral("empresa desconhecida"));
    }
    // A missing parameter is a 400 even for an unknown maker; an empty list is the answer when
    // both are present but match nothing.
    if (!consulta.hasQueryItem(QStringLiteral("cliente"))) {
        return Erro(400, QStringLiteral("falta cliente"));
    }
    // Percent-encoding is undone first: 123%2E4 becomes 123.4, and Cliente() then drops the dot.
    const TClienteDoCatalogo* cliente = Cliente(catalogo, consulta.queryItemValue(QStringLiteral("cliente"), QUrl::FullyDecoded));
    if (!nossa || cliente == nullptr) {
        return Lista({}, QStringLiteral("sem versões específicas"));
    }
    return Lista(cliente->especificas, QStringLiteral("%1 versões específicas").arg(cliente->especificas.size()));
}
