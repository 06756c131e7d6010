#include "ServidorNginx.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Quoted, a path with spaces or semicolons stays one argument of an nginx directive. encodeName
// gives the bytes the file system uses.
QByteArray Aspas(const QString& caminho)
{
    return '"' + QFile::encodeName(caminho) + '"';
}

quint16 PortaLivre()
{
    // Port 0 lets the system pick a free port. The listener closes when the function returns,
    // which leaves the number for nginx to bind.
    QTcpServer livre;
    livre.listen(QHostAddress::LocalHost, 0);
    return livre.serverPort();
}

QString DadosTls(const QString& nome)
{
    // The macro must expand to a string literal, since QStringLiteral takes nothing else.
    return QStringLiteral(ORBITEL_DADOS_DE_TESTE) + QStringLiteral("/tls/") + nome;
}

} // namespace

QString TServidorNginx::Programa()
{
    // The PATH wins; the sbin folders come second because an ordinary user's PATH often leaves
    // them out. An empty result means nginx was found in neither.
    const QString noCaminho = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!noCaminho.isEmpty()) {
        return noCaminho;
    }
    return QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

QString TServidorNginx::ArquivoDaCA()
{
    return DadosTls(QStringLiteral("ca.pem"));
}

TTlsDoServidor TTlsDoServidor::DeTeste()
{
    return {DadosTls(QStringLiteral("servidor.pem")), DadosTls(QStringLiteral("servidor.key")), DadosTls(QStringLiteral("ca.pem"))};
}

TServidorNginx::TServidorNginx(const QString& raiz, const QByteArray& extra, const TTlsDoServidor& tls, quint16 porta)
    : m_tls(tls)
{
    if (Programa().isEmpty()) {
        m_erro = QStringLiteral("nginx is missing: run scripts/install-deps");
        return;
    }
    if (!m_pasta.isValid()) {
        m_erro = QStringLiteral("no temporary folder for nginx");
        return;
    }
    // A port the caller chose gets one try, since moving to another would break whoever expects
    // that number.
    if (porta != 0) {
        Tentar(raiz, extra, porta);
        return;
    }
    // The free port is found by us and bound by nginx a moment later; someone else may take it
    // in between, hence a few tries.
    for (int tentativa = 0; tentativa < 5 && m_porta == 0; ++tentativa) {
        if (Tentar(raiz, extra, PortaLivre())) {
            return;
        }
    }
}

TServidorNginx::~TServidorNginx()
{
    // Members are destroyed after this body, so nginx is stopped while its folder still exists.
    Parar();
}

// Makes one attempt on the given port. On failure it returns false with the reason in m_erro and
// leaves m_porta alone, which keeps the constructor's loop going.
bool TServidorNginx::Tentar(const QString& raiz, const QByteArray& extra, quint16 porta)
{
    const QString pasta = m_pasta.path();
    QByteArray usuario;
    if (geteuid() == 0) {
        // Started by root, nginx would hand its workers to "nobody", who cannot read a test's
        // private folders.
        const passwd* conta = getpwuid(geteuid());
        const group* grupo = getgrgid(getegid());
        // Without both names the directive is left out and nginx falls back to its default user.
        if (conta != nullptr && grupo != nullptr) {
            usuario = QByteArray("user ") + conta->pw_name + ' ' + grupo->gr_name + ";\n";
        }
    }
    // Replaced in a copy, because each try may have another port: with 40123, "listen @PORTA@"
    // becomes "listen 40123", and the next try still finds the mark in extra.
    QByteArray blocoExtra = extra;
    blocoExtra.replace("@PORTA@", QByteArray::number(porta));

    // "daemon off" keeps the master as the very process m_processo started, so Parar can signal
    // it. The temporary paths replace built-in ones an ordinary user may be unable to write. Files
    // ending in ini and txt are compressed from one byte up, bin, exe and dll are not. The extra
    // block lands inside the server section, so it may hold only directives valid there.
    const QByteArray configuracao = usuario +
                                    "daemon off;\nmaster_process on;\nworker_processes 1;\n"
                                    "pid " +
                                    Aspas(pasta + QStringLiteral("/nginx.pid")) +
                                    ";\n"
                                    "error_log " +
                                    Aspas(pasta + QStringLiteral("/error.log")) +
                                    " warn;\n"
                                    "events { worker_connections 256; }\n"
                                    "http {\n"
                                    "  types { text/plain ini txt; application/octet-stream bin exe dll; }\n"
                                    "  default_type application/octet-stream;\n"
                                    "  log_format orbitel '$connection $connection_requests $status "
                                    "$request_uri $sent_http_content_encoding $body_bytes_sent';\n"
                                    "  access_log " +
                                    Aspas(pasta + QStringLiteral("/access.log")) +
                                    " orbitel;\n"
                                    "  client_body_temp_path " +
                                    Aspas(pasta + QStringLiteral("/corpo")) +
                                    ";\n"
                                    "  proxy_temp_path " +
                                    Aspas(pasta + QStringLiteral("/proxy")) +
                                    ";\n"
                                    "  fastcgi_temp_path " +
                                    Aspas(pasta + QStringLiteral("/fastcgi")) +
                                    ";\n"
                                    "  uwsgi_temp_path " +
                                    Aspas(pasta + QStringLiteral("/uwsgi")) +
                                    ";\n"
                                    "  scgi_temp_path " +
                                    Aspas(pasta + QStringLiteral("/scgi")) +
                                    ";\n"
                                    "  sendfile on;\n  tcp_nopush on;\n"
                                    "  keepalive_timeout 65s;\n  keepalive_requests 100000;\n"
                                    "  gzip on;\n  gzip_types text/plain;\n  gzip_min_length 1;\n"
                                    "  server {\n"
                                    "    listen 127.0.0.1:" +
                                    QByteArray::number(porta) +
                                    " ssl;\n"
                                    "    server_name localhost;\n"
                                    "    ssl_certificate " +
                                    Aspas(m_tls.certificado) +
                                    ";\n"
                                    "    ssl_certificate_key " +
                                    Aspas(m_tls.chave) +
                                    ";\n"
                                    "    ssl_protocols " +
                                    m_tls.protocolos +
                                    ";\n"
                                    "    root " +
                                    Aspas(raiz) + ";\n" + blocoExtra + "\n  }\n}\n";
    QFile arquivo(pasta + QStringLiteral("/nginx.conf"));
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        arquivo.write(configuracao) != configuracao.size()) {
        m_erro = QStringLiteral("cannot write the nginx configuration");
        return false;
    }
    // Closing flushes the buffered text, which must be on disk before nginx reads it.
    arquivo.close();

    m_processo.setProgram(Programa());
    m_processo.setArguments({QStringLiteral("-p"), pasta, QStringLiteral("-c"),
                             pasta + QStringLiteral("/nginx.conf"), QStringLiteral("-e"),
                             pasta + QStringLiteral("/error.log")});
    m_processo.setStandardOutputFile(pasta + QStringLiteral("/saida.log"));
    // Append, because standard output goes to the same file and truncating would wipe it.
    m_processo.setStandardErrorFile(pasta + QStringLiteral("/saida.log"), QIODevice::Append);
    // Should the test die without stopping it, the kernel stops nginx (the master then ends its
    // worker).
    m_processo.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The modifier runs in the child before nginx is executed. Linux ties the death signal to the
    // thread that made the child, so the thread calling this must live as long as nginx is needed.
    m_processo.start();
    if (!m_processo.waitForStarted(10000)) {
        m_erro = QStringLiteral("nginx did not start: ") + m_processo.errorString();
        return false;
    }

    const QDeadlineTimer prazo(20000);
    while (!prazo.hasExpired()) {
        if (m_processo.state() == QProcess::NotRunning) {
            break;
        }
        QTcpSocket sonda;
        sonda.connectToHost(QHostAddress::LocalHost, porta);
        if (sonda.waitForConnected(200)) {
            // An accepted connection is proof enough. No request is sent, so the probe adds no
            // line to access.log, though it does use up one of nginx's connection numbers.
            sonda.abort();
            m_porta = porta;
            // Drops the message an earlier failed try may have left.
            m_erro.clear();
            return true;
        }
        QThread::msleep(20);
    }
    QFile log(pasta + QStringLiteral("/error.log"));
    m_erro = QStringLiteral("nginx did not answer on port %1: ").arg(porta) +
             QString::fromLocal8Bit(log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray());
    // The next try starts the same m_processo, which cannot be started while it still runs.
    Parar();
    return false;
}

// May be called again after a stop, as the destructor does. It blocks for up to 10 seconds, plus 5
// after a kill. m_porta keeps its value, so the address helpers still name the old port.
void TServidorNginx::Parar()
{
    if (m_processo.state() == QProcess::NotRunning) {
        return;
    }
    // SIGTERM: nginx's fast shutdown, which ends the worker too.
    m_processo.terminate();
    if (!m_processo.waitForFinished(10000)) {
        m_processo.kill();
        m_processo.waitForFinished(5000);
    }
}

QString TServidorNginx::Host() const
{
    return QStringLiteral("localhost:%1").arg(m_porta);
}

QString TServidorNginx::Endereco(const QString& caminho) const
{
    return QStringLiteral("https://") + Host() + caminho;
}

QByteArray TServidorNginx::SecoesDeConfiguracao() const
{
    return "[Repositorio]\r\nHost=" + Host().toLatin1() +
           "\r\n[TLS]\r\nCertificadosCA=" + QFile::encodeName(m_tls.ca) + "\r\n";
}

// One entry per logged request, in the fields of log_format: "3 2 200 /a.ini gzip 57" is the
// second request on connection 3, answered compressed in 57 bytes. nginx logs a request once it
// has finished with it, so a line may appear slightly after the client has its answer. A log that
// cannot be opened gives an empty list.
QStringList TServidorNginx::Acessos() const
{
    QFile log(m_pasta.path() + QStringLiteral("/access.log"));
    if (!log.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
