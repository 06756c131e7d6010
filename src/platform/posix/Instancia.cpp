#include "../Plataforma.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

// Instances of one installation find each other through a local socket named from the
// application folder, in the user's private runtime folder (mode 0700): another user can neither
// create the name first nor connect. The request and its answer are one short line each.

namespace Plataforma {

namespace {

constexpr int kEsperaConexaoMs = 1500;
constexpr int kEsperaRespostaMs = 5000;
constexpr qsizetype kTamanhoMaximoDaLinha = 32;

const QByteArray kPedidoExibir = "EXIBIR\n";
const QByteArray kPedidoLogin = "LOGIN?\n";

QString PastaDeExecucao()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString NomeDoSocket(const std::string& pastaDaAplicacao)
{
    // Folders are compared ignoring case, as the window scan does on Windows; a trailing
    // separator does not make another installation.
    QString pasta = QDir::cleanPath(QString::fromStdString(pastaDaAplicacao)).toLower();
    const QByteArray resumo = QCryptographicHash::hash(pasta.toUtf8(), QCryptographicHash::Sha256).toHex();
    return PastaDeExecucao() + QStringLiteral("/orbitel-") + QString::fromLatin1(resumo.left(24)) +
           QStringLiteral(".sock");
}

// Sends one request and waits, bounded, for the one-line answer. Empty when nobody answered.
QByteArray Perguntar(const QString& socket, const QByteArray& pedido)
{
    QLocalSocket conexao;
    conexao.connectToServer(socket);
    if (!conexao.waitForConnected(kEsperaConexaoMs)) {
        return {};
    }
    conexao.write(pedido);
    if (!conexao.waitForBytesWritten(kEsperaConexaoMs)) {
        return {};
    }
    QByteArray resposta;
    QDeadlineTimer prazo(kEsperaRespostaMs);
    while (!resposta.contains('\n') && resposta.size() <= kTamanhoMaximoDaLinha && !prazo.hasExpired()) {
        if (!conexao.waitForReadyRead(static_cast<int>(qMax<qint64>(1, prazo.remainingTime())))) {
            break;
        }
        resposta += conexao.readAll();
    }
    conexao.abort();
    if (!resposta.contains('\n')) {
        return {};
    }
    return resposta.left(resposta.indexOf('\n'));
}

bool MesmoUsuario(qintptr descritor)
{
    ucred credencial{};
    socklen_t tamanho = sizeof credencial;
    if (getsockopt(static_cast<int>(descritor), SOL_SOCKET, SO_PEERCRED, &credencial, &tamanho) != 0) {
        return false;
    }
    return credencial.uid == geteuid();
}

class OuvinteLocal final : public OuvinteDeInstancia
{
public:
    OuvinteLocal(QString socket, Retornos retornos) : m_socket(std::move(socket)), m_retornos(std::move(retornos)) {}

    ~OuvinteLocal() override
    {
        if (m_servidor.isListening()) {
            m_servidor.close();
        }
    }

    bool Iniciar() override
    {
        if (m_servidor.isListening()) {
            return true;
        }
        QDir().mkpath(PastaDeExecucao());
        // A live instance answers; a socket file left by a crashed one does not, and is taken over.
        QLocalSocket sonda;
        sonda.connectToServer(m_socket);
        if (sonda.waitForConnected(kEsperaConexaoMs)) {
            sonda.abort();
            return false;
        }
        QLocalServer::removeServer(m_socket);
        m_servidor.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_servidor.listen(m_socket)) {
            return false;
        }
        QObject::connect(&m_servidor, &QLocalServer::newConnection, &m_servidor, [this] { Aceitar(); });
        return true;
    }

private:
    void Aceitar()
    {
        while (QLocalSocket* conexao = m_servidor.nextPendingConnection()) {
            QObject::connect(conexao, &QLocalSocket::disconnected, conexao, &QObject::deleteLater);
            QObject::connect(conexao, &QObject::destroyed, &m_servidor, [this, conexao] { m_pendentes.remove(conexao); });
            if (!MesmoUsuario(conexao->socketDescriptor())) {
                conexao->abort();
                continue;
            }
            // A peer that never finishes its line is dropped.
            QTimer::singleShot(kEsperaRespostaMs, conexao, [conexao] { conexao->abort(); });
            QObject::connect(conexao, &QLocalSocket::readyRead, conexao, [this, conexao] { Ler(conexao); });
        }
    }

    void Ler(QLocalSocket* conexao)
    {
        QByteArray& buffer = m_pendentes[conexao];
        buffer += conexao->read(kTamanhoMaximoDaLinha + 1 - buffer.size());
        const qsizetype fim = buffer.indexOf('\n');
        if (fim < 0) {
            if (buffer.size() > kTamanhoMaximoDaLinha) {
                m_pendentes.remove(conexao);
                conexao->abort();
            }
            return;
        }
        const QByteArray pedido = buffer.left(fim + 1);
        m_pendentes.remove(conexao);
        QPointer<QLocalSocket> guarda(conexao);
        QByteArray resposta;
        if (pedido == kPedidoExibir) {
            if (m_retornos.exibir) {
                m_retornos.exibir();
            }
            resposta = "OK\n";
        } else if (pedido == kPedidoLogin) {
            resposta = (m_retornos.loginVisivel && m_retornos.loginVisivel()) ? "1\n" : "0\n";
        }
        if (guarda.isNull()) {
            return;
        }
        if (resposta.isEmpty()) {
            conexao->abort();
            return;
        }
        conexao->write(resposta);
        conexao->disconnectFromServer();
    }

    QString m_socket;
    Retornos m_retornos;
    QLocalServer m_servidor;
    QHash<QLocalSocket*, QByteArray> m_pendentes;
};

} // namespace

bool PedirExibicaoAOutraInstancia(const std::string& pastaDaAplicacao)
{
    return Perguntar(NomeDoSocket(pastaDaAplicacao), kPedidoExibir) == "OK";
}

bool JanelaDeLoginDeInstanciaVisivel()
{
    const QDir pasta(PastaDeExecucao());
    const QStringList sockets =
        pasta.entryList({QStringLiteral("orbitel-*.sock")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& nome : sockets) {
        if (Perguntar(pasta.filePath(nome), kPedidoLogin) == "1") {
            return true;
        }
    }
    return false;
}

std::unique_ptr<OuvinteDeInstancia> CriarOuvinteDeInstancia(const std::string& pastaDaAplicacao,
                                                             OuvinteDeInstancia::Retornos retornos)
{
    return std::make_unique<OuvinteLocal>(NomeDoSocket(pastaDaAplicacao), std::move(retornos));
}

} // namespace Plataforma
