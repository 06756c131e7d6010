// The maker's servers on this machine, for the demo and the integration tests: the web API
// (Qt HttpServer, HTTPS with TLS 1.2 only) answered from the catalogue's webapi.json, and the
// file repository (nginx) serving the catalogue's repositorio/ folder, both with the catalogue's
// own certificate (tls/). nginx ends with this program, however it ends.
//
//   orbitel_fabricante --catalogo <pasta> [--porta <n>] [--porta-repositorio <n>]
//
// Port 0 (the default) takes a free one. When both answer, one line goes to the standard output:
//   pronto webapi=localhost:<porta> repositorio=localhost:<porta>
// then one line per web API request. SIGINT and SIGTERM stop both servers.

#include "WebApiDeDemonstracao.h"
#include "comum/ServidorNginx.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries a signal into the event loop: AoReceberSinal writes to end 1 and the notifier in
// Executar watches end 0. It is global because a signal handler is given nothing but the signal
// number. Both ends hold -1 until socketpair() fills them, so the handlers are installed after
// that call.
int g_sinal[2] = {-1, -1};

// The byte's value has no meaning and nobody reads it back: end 0 turning readable is the whole
// message.
void AoReceberSinal(int)
{
    const char um = 1;
    // Only async-signal-safe calls here; the event loop does the rest.
    [[maybe_unused]] const ssize_t escrito = ::write(g_sinal[1], &um, 1);
}

// Throws instead of returning an empty array, so a missing certificate or key stops the start with
// its path in the message.
QByteArray Ler(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("não foi possível ler " + caminho.toStdString());
    }
    return arquivo.readAll();
}

// Flushes each line because stdout is block-buffered when it is a pipe, and a program waiting for
// the "pronto" line would otherwise not see it.
void Escrever(const QString& linha)
{
    std::fputs(qPrintable(linha + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QByteArray Metodo(QHttpServerRequest::Method metodo)
{
    switch (metodo) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OUTRO";
    }
}

int Executar(QCoreApplication& app)
{
    QCommandLineParser linha;
    linha.addHelpOption();
    linha.addOption({QStringLiteral("catalogo"), QStringLiteral("Pasta do catálogo de demonstração."), QStringLiteral("pasta")});
    linha.addOption({QStringLiteral("porta"), QStringLiteral("Porta da API (0: uma livre)."), QStringLiteral("n"), QStringLiteral("0")});
    linha.addOption({QStringLiteral("porta-repositorio"), QStringLiteral("Porta do repositório (0: uma livre)."), QStringLiteral("n"),
                     QStringLiteral("0")});
    // Ends the process itself on --help or an unknown option.
    linha.process(app);
    const QString catalogo = linha.value(QStringLiteral("catalogo"));
    bool portaValida = false;
    bool portaRepositorioValida = false;
    const uint porta = linha.value(QStringLiteral("porta")).toUInt(&portaValida);
    const uint portaRepositorio = linha.value(QStringLiteral("porta-repositorio")).toUInt(&portaRepositorioValida);
    // toUInt() gives 0 for text that is not a number, and 0 is also the valid "free port" request,
    // so only the flags tell them apart. The range check protects the later casts to 16 bits:
    // 70000 would wrap to 4464.
    if (catalogo.isEmpty() || !portaValida || !portaRepositorioValida || porta > 65535 || portaRepositorio > 65535) {
        std::fputs(qPrintable(linha.helpText()), stderr);
        return 2;
    }

    // Declared before the server, and so destroyed after it, because the request handler keeps a
    // reference to it.
    const TCatalogoDaApi dados = TCatalogoDaApi::Carregar(catalogo + QStringLiteral("/webapi.json"));
    const TTlsDoServidor tls{catalogo + QStringLiteral("/tls/servidor.pem"), catalogo + QStringLiteral("/tls/servidor.key"),
                             catalogo + QStringLiteral("/tls/ca.pem")};

    QHttpServer servidor;
    servidor.sslSetup(QSslCertificate(Ler(tls.certificado)), QSslKey(Ler(tls.chave), QSsl::Rsa), QSsl::TlsV1_2);
    // No route is registered, so every request lands here and Responder alone decides what each
    // path means.
    servidor.setMissingHandler([&dados](const QHttpServerRequest& pedido, QHttpServerResponder&& respondedor) {
        TPedidoDaApi recebido;
        recebido.metodo = Metodo(pedido.method());
        recebido.caminho = pedido.url().path();
        // Escapes stay encoded, so a %26 inside a value is not mistaken for the & between
        // parameters.
        recebido.consulta = pedido.url().query(QUrl::FullyEncoded);
        for (const auto& [nome, valor] : pedido.headers()) {
            // A repeated header keeps its last value, since insert() replaces the earlier one.
            recebido.cabecalhos.insert(nome.toLower(), valor);
        }
        TRespostaDaApi resposta;
        // A body of exactly 65536 bytes still passes; one byte more gets 413 without reaching
        // Responder.
        if (pedido.body().size() > TWebApiDeDemonstracao::kMaiorCorpo) {
            resposta = {413, R"({"erro":"corpo grande demais"})", QStringLiteral("corpo grande demais")};
        } else {
            recebido.corpo = pedido.body();
            resposta = TWebApiDeDemonstracao::Responder(dados, recebido);
        }
        respondedor.write(resposta.corpo, "application/json; charset=utf-8",
                          static_cast<QHttpServerResponder::StatusCode>(resposta.status));
        Escrever(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(QDateTime::currentDateTime().toString(Qt::ISODate), QString::fromLatin1(recebido.metodo), recebido.caminho)
                     .arg(resposta.status)
                     .arg(resposta.motivo));
    });
    // Returns the port really bound, which matters when 0 was asked for; a result of 0 means
    // failure.
    const quint16 portaDaApi = servidor.listen(QHostAddress::LocalHost, static_cast<quint16>(porta));
    if (portaDaApi == 0) {
        throw std::runtime_error("a API não pôde escutar na porta " + std::to_string(porta));
    }

    TServidorNginx repositorio(catalogo + QStringLiteral("/repositorio"), {}, tls, static_cast<quint16>(portaRepositorio));
    if (!repositorio.Iniciado()) {
        throw std::runtime_error("o repositório (nginx) não iniciou: " + repositorio.Erro().toStdString());
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sinal) != 0) {
        throw std::runtime_error("socketpair");
    }
    // Connected before the handlers are installed. A signal that arrives before exec() leaves its
    // byte in the socket, and the notifier fires once the loop runs.
    QSocketNotifier aviso(g_sinal[0], QSocketNotifier::Read);
    QObject::connect(&aviso, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction acao{};
    acao.sa_handler = AoReceberSinal;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGINT, &acao, nullptr);
    sigaction(SIGTERM, &acao, nullptr);
    sigaction(SIGHUP, &acao, nullptr);

    // Printed once both servers and the signal handlers are in place, so whoever reads it may send
    // requests or a signal at once.
    Escrever(QStringLiteral("pronto webapi=localhost:%1 repositorio=%2").arg(portaDaApi).arg(repositorio.Host()));
    const int codigo = app.exec();
    // Stops nginx before "encerrado" is printed, so that line comes after Parar() has returned.
    repositorio.Parar();
    Escrever(QStringLiteral("encerrado"));
    return codigo;
}

} // namespace

// Exit codes: 2 for bad arguments, 1 for a failed start, otherwise the event loop's own. By the
// time the message prints, unwinding has already destroyed whatever Executar had started.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        return Executar(app);
    } catch (const std::exception& erro) {
        std::fprintf(stderr, "orbitel_fabricante: %s\n", erro.what());
        return 1;
    }
}
