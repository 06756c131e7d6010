#pragma once

// The maker's web API as the program expects it, answered from a catalogue file, for the demo
// and the integration tests. No network here: a request goes in, an answer comes out, so every
// answer can be checked without a server, hostile requests included.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <vector>

struct TPedidoDaApi
{
    QByteArray metodo;
    QString caminho;
    QString consulta; // as received
    QByteArray corpo;
    QHash<QByteArray, QByteArray> cabecalhos; // names in lower case
};

struct TRespostaDaApi
{
    int status = 200;
    QByteArray corpo;
    // What the request log says of it: never a password or the token.
    QString motivo;
};

struct TClienteDoCatalogo
{
    QString login; // digits only
    QByteArray sal;
    QByteArray senhaDerivada;
    int iteracoes = 0;
    QJsonObject dados;                  // the "dados" of the sign-in answer
    std::vector<QJsonObject> especificas; // versions published for this customer alone
};

// The catalogue's "webapi.json", as the demo catalogue generator writes it.
struct TCatalogoDaApi
{
    QByteArray token;
    QString empresa; // the maker's name the version queries carry
    QString marca;   // the brand code the sign-in carries
    QString versaoOrbitel;
    std::vector<QJsonObject> versoes;
    std::vector<TClienteDoCatalogo> clientes;

    // Raises std::runtime_error naming what is wrong with the file.
    static TCatalogoDaApi Carregar(const QString& arquivo);

    // A stored password: PBKDF2-HMAC-SHA256, so the catalogue does not hold it in clear.
    static QByteArray DerivarSenha(const QString& senha, const QByteArray& sal, int iteracoes);
};

namespace TWebApiDeDemonstracao {

inline constexpr auto kBase = u"/api/orbitel/";
// The largest request body read; a sign-in is a few hundred bytes.
inline constexpr qsizetype kMaiorCorpo = 64 * 1024;

TRespostaDaApi Responder(const TCatalogoDaApi& catalogo, const TPedidoDaApi& pedido);

} // namespace TWebApiDeDemonstracao
