#include "support/EscritaSegura.h"

#include "support/CaminhoNativo.h"
#include "support/Excecoes.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool DescarregarNoDisco(QFile& arquivo)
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

// The writeback begins now and goes on while the caller does other work; nothing waits for it.
bool IniciarDescarga(QFile& arquivo)
{
    if (!arquivo.flush()) {
        return false;
    }
#if defined(Q_OS_LINUX)
    ::sync_file_range(arquivo.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return true;
}

} // namespace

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
    const QFileInfo destino(m_caminho);
    const QString pasta = destino.absolutePath();
    const QString base = destino.fileName();
    if (base.isEmpty()) {
        Falhar(QStringLiteral("nome de arquivo vazio"));
    }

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
        const QString nome = QStringLiteral(".%1.%2.tmp")
                                 .arg(base)
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        m_arquivo.setFileName(pasta + QLatin1Char('/') + nome);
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
}

void TEscritaSegura::Confirmar()
{
    if (!m_aberto) {
        Falhar(QStringLiteral("o arquivo não foi aberto"));
    }
    if (m_arquivo.error() != QFileDevice::NoError) {
        Falhar(m_arquivo.errorString());
    }
    if (!(m_descarga == Descarga::EmLote ? IniciarDescarga(m_arquivo) : DescarregarNoDisco(m_arquivo))) {
        Falhar(m_arquivo.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno))
                                                 : m_arquivo.errorString());
    }
    const QString temporario = m_arquivo.fileName();
    m_arquivo.close();

    std::error_code erro;
    // rename(2) and MoveFileEx replace the entry itself: a link at the final name is replaced,
    // its target left alone.
    std::filesystem::rename(CaminhoNativo(temporario), CaminhoNativo(m_caminho), erro);
    if (erro) {
        Falhar(QString::fromLocal8Bit(erro.message().c_str()));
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
