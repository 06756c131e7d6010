#include "../Plataforma.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

// Instances of one installation find each other through a local socket named from the
// application folder, in the user's private runtime folder (mode 0700): another user can neither
// create the name first nor connect. The request and its answer are one short line each. Only the
// holder of the folder's lock, a file beside the socket, binds the socket.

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

QString NomeNaPastaDeExecucao(const std::string& pastaDaAplicacao, const QString& extensao)
{
    // Folders are compared ignoring case, as the window scan does on Windows; a trailing
    // separator does not make another installation.
    QString pasta = QDir::cleanPath(QString::fromStdString(pastaDaAplicacao)).toLower();
    const QByteArray resumo = QCryptographicHash::hash(pasta.toUtf8(), QCryptographicHash::Sha256).toHex();
    return PastaDeExecucao() + QStringLiteral("/orbitel-") + QString::fromLatin1(resumo.left(24)) + extensao;
}

QString NomeDoSocket(const std::string& pastaDaAplicacao)
{
    return NomeNaPastaDeExecucao(pastaDaAplicacao, QStringLiteral(".sock"));
}

// The folder's lock: an exclusive flock on a file beside the socket. The system drops it when the
// process ends, so a crashed instance never keeps it; the file itself stays, since removing it
// would let two starts lock two different files.
class TravaDaPasta
{
public:
    enum class Resultado { Obtida, Ocupada, Falha };

    ~TravaDaPasta()
    {
        if (m_descritor >= 0) {
            ::close(m_descritor);
        }
    }

    Resultado Obter(const QString& caminho)
    {
        const QByteArray nome = QFile::encodeName(caminho);
        const int descritor = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descritor < 0) {
            return Resultado::Falha;
        }
        if (::flock(descritor, LOCK_EX | LOCK_NB) != 0) {
            const int erro = errno;
            ::close(descritor);
            return erro == EWOULDBLOCK ? Resultado::Ocupada : Resultado::Falha;
        }
        m_descritor = descritor;
        return Resultado::Obtida;
    }

private:
    int m_descritor = -1;
};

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
    OuvinteLocal(QString socket, QString trava, Retornos retornos)
        : m_socket(std::move(socket)), m_arquivoDaTrava(std::move(trava)), m_retornos(std::move(retornos))
    {
    }

    ~OuvinteLocal() override
    {
        if (m_servidor.isListening()) {
            m_servidor.close();
        }
    }

    Inicio Iniciar() override
    {
        if (m_servidor.isListening()) {
            return Inicio::Exclusivo;
        }
        QDir().mkpath(PastaDeExecucao());
        auto trava = std::make_unique<TravaDaPasta>();
        switch (trava->Obter(m_arquivoDaTrava)) {
        case TravaDaPasta::Resultado::Ocupada:
            return Inicio::OutraInstancia;
        case TravaDaPasta::Resultado::Falha:
            return Inicio::Falha;
        case TravaDaPasta::Resultado::Obtida:
            break;
        }
        // With the lock held, a socket file can only be one a crashed instance left: taken over.
        QLocalServer::removeServer(m_socket);
        m_servidor.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_servidor.listen(m_socket)) {
            return Inicio::Falha;
        }
        m_trava = std::move(trava);
        QObject::connect(&m_servidor, &QLocalServer::newConnection, &m_servidor, [this] { Aceitar(); });
        return Inicio::Exclusivo;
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
    QString m_arquivoDaTrava;
    Retornos m_retornos;
    // Released after the server is closed (members go in reverse order), so no later instance
    // can take the folder while this one still listens.
    std::unique_ptr<TravaDaPasta> m_trava;
    QLocalServer m_servidor;
    QHash<QLocalSocket*, QByteArray> m_pendentes;
};

} // namespace

bool PedirExibicaoAOutraInstancia(const std::string& pastaDaAplicacao)
{
    return Perguntar(NomeDoSocket(pastaDaAplicacao), kPedidoExibir) == "OK";
}

// Only the Windows installer asks this; Linux installs have no such step.
int PedirEncerramentoAOutrasInstancias(const std::string&)
{
    return 0;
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
    return std::make_unique<OuvinteLocal>(NomeDoSocket(pastaDaAplicacao),
                                          NomeNaPastaDeExecucao(pastaDaAplicacao, QStringLiteral(".trava")),
                                          std::move(retornos));
}

} // namespace Plataforma
