#include "comum/ServidorNginx.h"
#include "support/Retransmissao.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>

#include <windows.h>

// The Windows build's nginx: the relay beside the test (tests/windows/servidor.sh) starts the
// real one on Linux, serving the folder the test wrote; the test talks to it over loopback as
// the Linux tests do. Only the access log and the stop go through the relay.

namespace {

QString DadosTls(const QString& nome)
{
    return QStringLiteral(ORBITEL_DADOS_DE_TESTE) + QStringLiteral("/tls/") + nome;
}

// The Linux path Wine keeps a Windows path at, which is what nginx has to serve.
QString CaminhoNoLinux(const QString& caminho)
{
    using TConverter = char*(__cdecl*)(const wchar_t*);
    const auto converter = reinterpret_cast<TConverter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (converter == nullptr) {
        return {};
    }
    const std::wstring nativo = QDir::toNativeSeparators(QDir(caminho).absolutePath()).toStdWString();
    char* convertido = converter(nativo.c_str());
    if (convertido == nullptr) {
        return {};
    }
    const QString resultado = QString::fromUtf8(convertido);
    HeapFree(GetProcessHeap(), 0, convertido);
    return resultado;
}

// The next frame from the relay, waiting at most `ms`.
std::optional<QByteArray> Receber(QTcpSocket& ligacao, int ms)
{
    const QDeadlineTimer prazo(ms);
    std::optional<QByteArray> quadro;
    while (!(quadro = retransmissao::ProximoQuadro(ligacao))) {
        if (prazo.hasExpired() || !ligacao.waitForReadyRead(static_cast<int>(prazo.remainingTime()))) {
            return std::nullopt;
        }
    }
    return quadro;
}

} // namespace

QString TServidorNginx::Programa() { return QStringLiteral("nginx"); }

QString TServidorNginx::ArquivoDaCA() { return DadosTls(QStringLiteral("ca.pem")); }

TTlsDoServidor TTlsDoServidor::DeTeste()
{
    return {DadosTls(QStringLiteral("servidor.pem")), DadosTls(QStringLiteral("servidor.key")), DadosTls(QStringLiteral("ca.pem"))};
}

TServidorNginx::TServidorNginx(const QString& raiz, const QByteArray& extra, const TTlsDoServidor& tls, quint16 porta)
    : m_tls(tls)
{
    Tentar(raiz, extra, porta);
}

TServidorNginx::~TServidorNginx() { Parar(); }

bool TServidorNginx::Tentar(const QString& raiz, const QByteArray& extra, quint16 porta)
{
    const QByteArray endereco = qgetenv(retransmissao::kVariavel);
    const qsizetype doisPontos = endereco.lastIndexOf(':');
    if (doisPontos <= 0) {
        m_erro = QStringLiteral("%1 is not set: the Windows tests that use nginx run through tests/windows/servidor.sh")
                     .arg(QLatin1String(retransmissao::kVariavel));
        return false;
    }
    const QString raizNoLinux = CaminhoNoLinux(raiz);
    if (raizNoLinux.isEmpty()) {
        m_erro = QStringLiteral("no Linux path for %1 (nginx runs beside Wine only)").arg(raiz);
        return false;
    }
    m_ligacao = std::make_unique<QTcpSocket>();
    m_ligacao->connectToHost(QString::fromLatin1(endereco.left(doisPontos)), endereco.mid(doisPontos + 1).toUShort());
    if (!m_ligacao->waitForConnected(10000)) {
        m_erro = QStringLiteral("the test server relay does not answer: ") + m_ligacao->errorString();
        m_ligacao.reset();
        return false;
    }
    m_ligacao->write(retransmissao::Quadro([&](QDataStream& fluxo) {
        fluxo << quint8(TTipoDeServidor::Nginx) << qint32(0) << raizNoLinux << extra << porta;
    }));
    // nginx's own start takes up to 20 s a try when it goes wrong.
    const std::optional<QByteArray> quadro = Receber(*m_ligacao, 120000);
    if (!quadro) {
        m_erro = QStringLiteral("the test server relay did not start nginx");
        m_ligacao.reset();
        return false;
    }
    QDataStream fluxo(*quadro);
    retransmissao::Preparar(fluxo);
    quint16 iniciada = 0;
    fluxo >> iniciada >> m_erro;
    if (iniciada == 0) {
        m_ligacao.reset();
        return false;
    }
    m_porta = iniciada;
    return true;
}

void TServidorNginx::Parar()
{
    if (!m_ligacao) {
        return;
    }
    // Stopped when the relay says so, so a test that stops the server knows it is gone.
    m_ligacao->write(retransmissao::Quadro([](QDataStream& fluxo) { fluxo << quint8(TPedidoAoNginx::Parar); }));
    Receber(*m_ligacao, 30000);
    m_ligacao->disconnectFromHost();
    m_ligacao.reset();
}

// By address, as the raw TLS server: under Wine the name's two loopback addresses left a
// side-by-side connection unopened now and then.
QString TServidorNginx::Host() const { return QStringLiteral("127.0.0.1:%1").arg(m_porta); }

QString TServidorNginx::Endereco(const QString& caminho) const { return QStringLiteral("https://") + Host() + caminho; }

QByteArray TServidorNginx::SecoesDeConfiguracao() const
{
    return "[Repositorio]\r\nHost=" + Host().toLatin1() + "\r\n[TLS]\r\nCertificadosCA=" + QFile::encodeName(m_tls.ca) + "\r\n";
}

QStringList TServidorNginx::Acessos() const
{
    if (!m_ligacao) {
        return {};
    }
    m_ligacao->write(retransmissao::Quadro([](QDataStream& fluxo) { fluxo << quint8(TPedidoAoNginx::Acessos); }));
    const std::optional<QByteArray> quadro = Receber(*m_ligacao, 30000);
    if (!quadro) {
        qFatal("the test server relay did not send nginx's access log");
    }
    QDataStream fluxo(*quadro);
    retransmissao::Preparar(fluxo);
    QStringList acessos;
    fluxo >> acessos;
    return acessos;
}
