/*
 * Builds requests in memory, hands them with a small fixed catalogue to
 * TWebApiDeDemonstracao::Responder and checks the status, the JSON body and the log text of the
 * answer. Pedido and Login assemble the requests, and Catalogo supplies the one customer and the
 * versions that the expected bodies are written from. A second test writes broken catalogue files
 * and expects loading to throw. Changing a value in Catalogo therefore means changing the rows
 * that expect it.
 */
#include "fabricante/WebApiDeDemonstracao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

// Lets Qt Test carry a request in a data column and QFETCH take it back. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TPedidoDaApi)

namespace {

// Shared by the catalogue and by Pedido's default argument, so a request is authorised unless a
// row passes another token.
constexpr auto kToken = "0123456789abcdef0123456789abcdef01234567";

// One customer and two modules. NF has 4.5 in the general list and 4.51 in the customer's own, so
// an answer drawn from the wrong list shows up in the body.
TCatalogoDaApi Catalogo()
{
    TCatalogoDaApi catalogo;
    catalogo.token = kToken;
    catalogo.empresa = QStringLiteral("Vantora");
    catalogo.marca = QStringLiteral("VT");
    catalogo.versaoOrbitel = QStringLiteral("3.1");
    catalogo.versoes = {QJsonObject{{QStringLiteral("modulo"), QStringLiteral("VE")}, {QStringLiteral("versao"), QStringLiteral("5.42")}},
                        QJsonObject{{QStringLiteral("modulo"), QStringLiteral("NF")}, {QStringLiteral("versao"), QStringLiteral("4.5")}}};
    TClienteDoCatalogo cliente;
    cliente.login = QStringLiteral("34567892000129");
    cliente.sal = "sal-de-teste";
    cliente.iteracoes = 10;
    // The catalogue holds a derived value in place of the password. It has to be made with the
    // same salt and iteration count that are stored beside it, or the sign-in rows would fail. The
    // catalogue is rebuilt for each row, and ten iterations keep that quick.
    cliente.senhaDerivada = TCatalogoDaApi::DerivarSenha(QStringLiteral("sénha/1"), cliente.sal, cliente.iteracoes);
    // This object is what a successful sign-in returns under "dados", as the first row expects.
    cliente.dados = {{QStringLiteral("numero"), QStringLiteral("34.567.892/0001-29")}};
    cliente.especificas = {QJsonObject{{QStringLiteral("modulo"), QStringLiteral("NF")}, {QStringLiteral("versao"), QStringLiteral("4.51")}}};
    catalogo.clientes.push_back(cliente);
    return catalogo;
}

TPedidoDaApi Pedido(const QByteArray& metodo, const QString& servico, const QByteArray& corpo = {}, const QByteArray& token = kToken)
{
    TPedidoDaApi pedido;
    pedido.metodo = metodo;
    // "v1/retornarversoes?empresa=Vantora" has its question mark at 18, so the first 18 characters
    // go to the path and the text from 19 on is the query. Without one the index is -1: left(-1)
    // gives the whole string, but mid(0) would too, so the query needs its own case.
    const qsizetype interrogacao = servico.indexOf(QLatin1Char('?'));
    pedido.caminho = QStringLiteral("/api/orbitel/") + servico.left(interrogacao);
    pedido.consulta = interrogacao < 0 ? QString() : servico.mid(interrogacao + 1);
    pedido.corpo = corpo;
    // A null token leaves the header out altogether, which is how a row tests a request without
    // one. An empty but non-null array would still send the header.
    if (!token.isNull()) {
        pedido.cabecalhos.insert("token", token);
    }
    return pedido;
}

QByteArray Login(const QByteArray& login, const QByteArray& senha, const QByteArray& empresa = "VT")
{
    // The values are pasted in without escaping, so callers pass text that is already valid inside
    // a JSON string. This is what lets a row choose its own escapes.
    return R"({"dados":{"empresa":")" + empresa + R"(","login":")" + login + R"(","senha":")" + senha + R"("}})";
}

} // namespace

// The web API stand-in's answers, request by request, without a network: what the program
// expects for good requests, and a clear status for every bad one.
class TstWebApiDemonstracao : public QObject
{
    Q_OBJECT

private slots:
    void respostas_data()
    {
        QTest::addColumn<TPedidoDaApi>("pedido");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("corpo"); // empty: only the status is checked

        // The program escapes "/" and writes accents as \u escapes; both sign in.
        QTest::newRow("login com máscara") << Pedido("POST", QStringLiteral("v2/login"), Login(R"(34.567.892\/0001-29)", R"(s\u00E9nha\/1)"))
                                           << 200 << QByteArray(R"({"dados":{"numero":"34.567.892/0001-29"}})");
        // The same customer as above without punctuation in the number and without escapes. Both
        // spellings must find the one catalogue entry.
        QTest::newRow("login sem máscara") << Pedido("POST", QStringLiteral("v2/login"), Login("34567892000129", "sénha/1")) << 200
                                           << QByteArray();
        // A wrong password and an unknown customer get the same status, 400. 401 is kept for the
        // token.
        QTest::newRow("senha errada") << Pedido("POST", QStringLiteral("v2/login"), Login("34567892000129", "senha")) << 400 << QByteArray();
        QTest::newRow("cliente desconhecido") << Pedido("POST", QStringLiteral("v2/login"), Login("11222333000181", "sénha/1")) << 400
                                              << QByteArray();
        // The credentials are right but the brand differs from the catalogue's, and that alone
        // refuses the sign-in.
        QTest::newRow("outra marca") << Pedido("POST", QStringLiteral("v2/login"), Login("34567892000129", "sénha/1", "KF")) << 400
                                     << QByteArray();
        QTest::newRow("login vazio") << Pedido("POST", QStringLiteral("v2/login"), Login("", "sénha/1")) << 400 << QByteArray();
        QTest::newRow("JSON malformado") << Pedido("POST", QStringLiteral("v2/login"), R"({"dados":{"empresa":"VT")") << 400 << QByteArray();
        QTest::newRow("corpo vazio") << Pedido("POST", QStringLiteral("v2/login")) << 400 << QByteArray();
        // From here on the bodies are valid JSON of the wrong shape: a list at the top, a string
        // where the object belongs, a missing field and a number where text is expected. Each must
        // end in 400.
        QTest::newRow("lista no topo") << Pedido("POST", QStringLiteral("v2/login"), "[1,2]") << 400 << QByteArray();
        QTest::newRow("dados não é objeto") << Pedido("POST", QStringLiteral("v2/login"), R"({"dados":"x"})") << 400 << QByteArray();
        QTest::newRow("falta a senha") << Pedido("POST", QStringLiteral("v2/login"), R"({"dados":{"empresa":"VT","login":"34567892000129"}})")
                                       << 400 << QByteArray();
        QTest::newRow("senha numérica") << Pedido("POST", QStringLiteral("v2/login"), R"({"dados":{"empresa":"VT","login":"1","senha":5}})")
                                        << 400 << QByteArray();
        // The credentials are correct, so the 401 can come only from the token.
        QTest::newRow("token errado") << Pedido("POST", QStringLiteral("v2/login"), Login("34567892000129", "sénha/1"), "errado") << 401
                                      << QByteArray();
        QTest::newRow("sem token") << Pedido("GET", QStringLiteral("v1/retornarversaoob"), {}, QByteArray()) << 401 << QByteArray();
        // The right token with one more byte must fail, so comparing only the expected length is
        // not enough.
        QTest::newRow("token com um byte a mais") << Pedido("GET", QStringLiteral("v1/retornarversaoob"), {}, QByteArray(kToken) + "0")
                                                  << 401 << QByteArray();
        // A known path with the wrong method gives 405, while an unknown path gives 404.
        QTest::newRow("GET no login") << Pedido("GET", QStringLiteral("v2/login")) << 405 << QByteArray();
        QTest::newRow("POST nas versões") << Pedido("POST", QStringLiteral("v1/retornarversoes?empresa=Vantora")) << 405 << QByteArray();
        QTest::newRow("serviço desconhecido") << Pedido("GET", QStringLiteral("v1/outro")) << 404 << QByteArray();
        // Pedido puts the API prefix before any service name, so the path is replaced afterwards.
        // The request keeps a valid token, and the answer is still 404.
        QTest::newRow("fora da API") << [] {
            TPedidoDaApi p = Pedido("GET", QString());
            p.caminho = QStringLiteral("/webapi.json");
            return p;
        }() << 404 << QByteArray();
        QTest::newRow("versões") << Pedido("GET", QStringLiteral("v1/retornarversoes?empresa=Vantora")) << 200
                                 << QByteArray(R"({"dados":[{"modulo":"VE","versao":"5.42"},{"modulo":"NF","versao":"4.5"}]})");
        // An unknown company is a valid question with an empty answer: 200 and an empty list.
        // Leaving the parameter out is a bad request, as the next row shows.
        QTest::newRow("versões de outra empresa") << Pedido("GET", QStringLiteral("v1/retornarversoes?empresa=Outra")) << 200
                                                  << QByteArray(R"({"dados":[]})");
        QTest::newRow("versões sem empresa") << Pedido("GET", QStringLiteral("v1/retornarversoes")) << 400 << QByteArray();
        QTest::newRow("específicas") << Pedido("GET", QStringLiteral("v1/retornarversoesesp?empresa=Vantora&cliente=34567892000129")) << 200
                                     << QByteArray(R"({"dados":[{"modulo":"NF","versao":"4.51"}]})");
        QTest::newRow("específicas de outro cliente")
            << Pedido("GET", QStringLiteral("v1/retornarversoesesp?empresa=Vantora&cliente=11222333000181")) << 200
            << QByteArray(R"({"dados":[]})");
        // The company alone is not enough for this service. A missing customer gives 400, where an
        // unknown one gives an empty list.
        QTest::newRow("específicas sem cliente") << Pedido("GET", QStringLiteral("v1/retornarversoesesp?empresa=Vantora")) << 400
                                                 << QByteArray();
        QTest::newRow("versão do Orbitel") << Pedido("GET", QStringLiteral("v1/retornarversaoob")) << 200 << QByteArray(R"({"versao":"3.1"})");
    }

    void respostas()
    {
        QFETCH(TPedidoDaApi, pedido);
        QFETCH(int, status);
        QFETCH(QByteArray, corpo);
        const TRespostaDaApi resposta = TWebApiDeDemonstracao::Responder(Catalogo(), pedido);
        QCOMPARE(resposta.status, status);
        // Every answer is JSON, the refusals too.
        QVERIFY(QJsonDocument::fromJson(resposta.corpo).isObject());
        // The comparison is byte for byte. That works because Qt writes the keys of a JSON object
        // in sorted order, "modulo" before "versao".
        if (!corpo.isEmpty()) {
            QCOMPARE(resposta.corpo, corpo);
        }
        // The log line never carries the password or the token.
        QVERIFY(!resposta.motivo.contains(QStringLiteral("sénha")));
        // The row whose token is one byte too long contains this text as well, so echoing a
        // refused header in the log would be caught here.
        QVERIFY(!resposta.motivo.contains(QLatin1String(kToken)));
    }

    void catalogoIncompletoERecusado_data()
    {
        QTest::addColumn<QByteArray>("conteudo");
        // The three rows fail at different depths: text that isn't JSON, an object without the
        // token, and a customer entry without its password.
        QTest::newRow("não é JSON") << QByteArray("{");
        QTest::newRow("sem token") << QByteArray(R"({"empresa":"Vantora","marca":"VT"})");
        QTest::newRow("cliente sem senha")
            << QByteArray(R"({"token":"t","empresa":"Vantora","marca":"VT","clientes":[{"login":"1","sal":"00","iteracoes":1}]})");
    }

    void catalogoIncompletoERecusado()
    {
        QFETCH(QByteArray, conteudo);
        QTemporaryDir pasta;
        QFile arquivo(pasta.filePath(QStringLiteral("webapi.json")));
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(conteudo);
        // Closing writes out the buffered bytes. Without it the loader could read an empty file
        // and throw for the wrong reason.
        arquivo.close();
        // Passes for std::runtime_error or a type derived from it. Returning normally or throwing
        // something else fails the row.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TCatalogoDaApi::Carregar(arquivo.fileName()));
    }
};

QTEST_MAIN(TstWebApiDemonstracao)
#include "tst_webapi_demonstracao.moc"
