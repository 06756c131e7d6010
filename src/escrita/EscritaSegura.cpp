#include "escrita/EscritaSegura.h"

#include "escrita/CaminhoNativo.h"
#include "escrita/Excecoes.h"
#include "platform/Plataforma.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(Q_OS_LINUX)

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {


#if defined(Q_OS_LINUX)
// Handing pages to the disk can wait for the disk's queue; the thread that receives a download
// never does. One thread of its own starts the writeback of what the writers name, on copies of
// their descriptors, so a file may be closed and renamed meanwhile.
class TDescargaAoFundo
{
public:
    static void Pedir(int descritor, qint64 inicio)
    {
        static TDescargaAoFundo instancia;
        instancia.Enfileirar(descritor, inicio);
    }

    ~TDescargaAoFundo()
    {
        {
            std::lock_guard trava(m_trava);
            m_parar = true;
        }
        m_sinal.notify_one();
        m_trabalhador.join();
        for (const auto& [descritor, inicio] : m_fila) {
            ::close(descritor);
        }
    }

private:
    // Beyond this many waiting, a request is dropped: the batch flush covers it anyway.
    static constexpr std::size_t kMaximoNaFila = 256;
    // A request names about 8 MiB: a flush of the disk's cache every 32 MiB or so.
    static constexpr unsigned kPedidosPorDescarga = 4;

    TDescargaAoFundo() : m_trabalhador([this] { Trabalhar(); }) {}

    void Enfileirar(int descritor, qint64 inicio)
    {
        const int copia = ::fcntl(descritor, F_DUPFD_CLOEXEC, 0);
        if (copia < 0) {
            return;
        }
        {
            std::lock_guard trava(m_trava);
            if (m_fila.size() < kMaximoNaFila) {
                m_fila.emplace_back(copia, inicio);
                m_sinal.notify_one();
                return;
            }
        }
        ::close(copia);
    }

    void Trabalhar()
    {
        // A thread of its own that only feeds the disk: low for its whole life.
        const Plataforma::PrioridadeAbaixoDoNormal prioridade;
        std::unique_lock trava(m_trava);
        for (;;) {
            m_sinal.wait(trava, [this] { return m_parar || !m_fila.empty(); });
            if (m_parar) {
                return;
            }
            const auto [descritor, inicio] = m_fila.front();
            m_fila.pop_front();
            trava.unlock();
            // Every so often the pages handed to the disk are also waited for and the disk's own
            // cache emptied, so the batch's flush at the end waits for the last stretch only,
            // not for the disk to take the whole batch from its cache at once. A write error met
            // here is the volume's as well, and the batch's own flush (syncfs) still reports it.
            if (++m_pedidos % kPedidosPorDescarga == 0) {
                ::fdatasync(descritor);
            } else {
                ::sync_file_range(descritor, inicio, 0, SYNC_FILE_RANGE_WRITE);
            }
            ::close(descritor);
            trava.lock();
        }
    }

    std::mutex m_trava;
    std::condition_variable m_sinal;
    std::deque<std::pair<int, qint64>> m_fila;
    bool m_parar = false;
    unsigned m_pedidos = 0;
    std::thread m_trabalhador;
};
#endif

// The writeback begins now and goes on while the caller does other work; nothing waits for it.
bool IniciarDescarga(QFile& arquivo, qint64 inicio)
{
    if (!arquivo.flush()) {
        return false;
    }
#if defined(Q_OS_LINUX)
    TDescargaAoFundo::Pedir(arquivo.handle(), inicio);
#else
    Q_UNUSED(inicio);
#endif
    return true;
}

QString NomeDoIrmao(const QString& base)
{
    return QStringLiteral(".%1.%2.tmp").arg(base).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace

bool TEscritaSegura::Duravel(QFile& arquivo)
{
    if (!arquivo.flush()) {
        return false;
    }
#ifdef Q_OS_WIN
    return ::_commit(arquivo.handle()) == 0;
#else
    return ::fsync(arquivo.handle()) == 0;
#endif
}

void TEscritaSegura::TArquivoGravado::Reiniciar(Descarga descarga)
{
    m_descarga = descarga;
    m_escritos = 0;
    m_iniciados = 0;
}

bool TEscritaSegura::TArquivoGravado::IniciarDescargaDoResto()
{
    return IniciarDescarga(*this, m_iniciados);
}

qint64 TEscritaSegura::TArquivoGravado::writeData(const char* dados, qint64 tamanho)
{
    const qint64 escritos = QFile::writeData(dados, tamanho);
#if defined(Q_OS_LINUX)
    constexpr qint64 kPasso = 8 * 1024 * 1024;
    if (m_descarga == Descarga::EmLote && escritos > 0) {
        m_escritos += escritos;
        if (m_escritos - m_iniciados >= kPasso) {
            TDescargaAoFundo::Pedir(handle(), m_iniciados);
            m_iniciados = m_escritos;
        }
    }
#endif
    return escritos;
}

TEscritaSegura::TEscritaSegura(QString caminho, Permissoes permissoes)
    : m_caminho(std::move(caminho)), m_permissoes(permissoes)
{
}

TEscritaSegura::~TEscritaSegura()
{
    Descartar();
}

void TEscritaSegura::Falhar(const QString& motivo)
{
    Descartar();
    throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                    .arg(QDir::toNativeSeparators(m_caminho), motivo));
}

void TEscritaSegura::Abrir()
{
    Descartar();
    m_arquivo.Reiniciar(m_descarga);
    const QFileInfo destino(m_caminho);
    const QString pasta = destino.absolutePath();
    const QString base = destino.fileName();
    if (base.isEmpty()) {
        Falhar(QStringLiteral("nome de arquivo vazio"));
    }

#ifdef Q_OS_WIN
    // Windows keeps whatever descriptor a file is created with: Qt's translation of permission
    // bits would be an explicit one (giving everyone write access when it rewrites a file whose
    // bits it reads as open to all). A plain file takes its folder's inherited entries; a secret
    // gets a protected owner-only descriptor, built on purpose.
    for (int tentativa = 0; tentativa < 16 && !m_aberto; ++tentativa) {
        m_arquivo.setFileName(pasta + QLatin1Char('/') + NomeDoIrmao(base));
        if (m_permissoes == Permissoes::SomenteDono) {
            std::string motivo;
            const Plataforma::Criacao criacao = Plataforma::CriarArquivoDoDono(CaminhoParaPlataforma(m_arquivo.fileName()), motivo);
            if (criacao == Plataforma::Criacao::JaExiste) {
                continue;
            }
            if (criacao == Plataforma::Criacao::Falhou) {
                Falhar(QString::fromStdString(motivo));
            }
            m_aberto = m_arquivo.open(QIODevice::WriteOnly | QIODevice::ExistingOnly);
            if (!m_aberto) {
                const QString motivoDaAbertura = m_arquivo.errorString();
                m_arquivo.remove();
                Falhar(motivoDaAbertura);
            }
        } else {
            m_aberto = m_arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly);
            if (!m_aberto && !m_arquivo.exists()) {
                break;
            }
        }
    }
    if (!m_aberto) {
        Falhar(m_arquivo.errorString());
    }
#else
    QFileDevice::Permissions permissoes =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if (m_permissoes == Permissoes::Herdadas) {
        // The replaced file's own permissions, not its link target's.
        const QFileInfo atual(m_caminho);
        if (atual.exists() && !atual.isSymLink() && atual.isFile()) {
            permissoes = atual.permissions();
        } else {
            permissoes |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
        }
    }

    // The sibling name is made here and opened exclusively (QIODevice::NewOnly), so a name that
    // someone else put in the folder, a link among them, is never opened. The file is created
    // with its permissions, so a secret is never readable by others, not even for a moment.
    for (int tentativa = 0; tentativa < 16 && !m_aberto; ++tentativa) {
        m_arquivo.setFileName(pasta + QLatin1Char('/') + NomeDoIrmao(base));
        m_aberto = m_arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissoes);
        if (!m_aberto && m_arquivo.exists()) {
            continue;
        }
        if (!m_aberto) {
            break;
        }
    }
    if (!m_aberto) {
        Falhar(m_arquivo.errorString());
    }
    // Creation honours the umask; the inherited permissions are restored exactly.
    m_arquivo.setPermissions(permissoes);
#endif
}

void TEscritaSegura::Confirmar()
{
    if (!m_aberto) {
        Falhar(QStringLiteral("o arquivo não foi aberto"));
    }
    if (m_arquivo.error() != QFileDevice::NoError) {
        Falhar(m_arquivo.errorString());
    }
    if (!(m_descarga == Descarga::EmLote ? m_arquivo.IniciarDescargaDoResto() : Duravel(m_arquivo))) {
        Falhar(m_arquivo.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno))
                                                 : m_arquivo.errorString());
    }
    const QString temporario = m_arquivo.fileName();
    m_arquivo.close();

    // rename(2) and MoveFileEx replace the entry itself: a link at the final name is replaced,
    // its target left alone.
    std::string motivo;
    if (Plataforma::ColocarNoLugar(CaminhoParaPlataforma(temporario), CaminhoParaPlataforma(m_caminho), motivo,
                                   m_permissoes == Permissoes::SomenteDono ? Plataforma::PermissoesAoColocar::AsDoArquivo
                                                                           : Plataforma::PermissoesAoColocar::DaPasta) !=
        Plataforma::Colocacao::Feita) {
        Falhar(QString::fromStdString(motivo));
    }
    m_aberto = false;
}

void TEscritaSegura::Descartar() noexcept
{
    if (!m_aberto) {
        return;
    }
    m_aberto = false;
    m_arquivo.close();
    m_arquivo.remove();
}

void TEscritaSegura::Gravar(const QString& caminho, const QByteArray& conteudo, Permissoes permissoes)
{
    TEscritaSegura escrita(caminho, permissoes);
    escrita.Abrir();
    if (escrita.Arquivo().write(conteudo) != conteudo.size()) {
        escrita.Falhar(escrita.Arquivo().errorString());
    }
    escrita.Confirmar();
}

bool TEscritaSegura::ArquivoIntermediario(const QString& nome)
{
    static const QRegularExpression padrao(QStringLiteral("^\\..+\\.[0-9a-f]{16}\\.tmp$"));
    return padrao.match(nome).hasMatch();
}
