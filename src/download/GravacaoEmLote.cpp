#include "GravacaoEmLote.h"

#include "platform/Plataforma.h"
#include "escrita/CaminhoNativo.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The platform layer takes UTF-8 paths.
std::string Utf8(const QString& caminho)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(caminho).toStdString();
#else
    return QFile::encodeName(caminho).toStdString();
#endif
}

QString Nota(const QString& pasta)
{
    // Beside the folder, not in it: whatever lies in the folder may be installed.
    return QDir::cleanPath(pasta) + QString::fromUtf16(TGravacaoEmLote::kNota);
}

// Windows gives no owner id to compare; the folder beside it is the user's own there.
bool NotaPropria(const QFileInfo& nota)
{
#ifdef Q_OS_WIN
    Q_UNUSED(nota);
    return true;
#else
    return !nota.exists() || nota.ownerId() == ::geteuid();
#endif
}

void DescarregarCaminhos(const std::vector<std::string>& arquivos)
{
    std::string erro;
    if (!Plataforma::DescarregarNoDisco(arquivos, erro)) {
        throw EErro(QStringLiteral("Não foi possível gravar os arquivos baixados no disco: %1").arg(QString::fromStdString(erro)));
    }
}

} // namespace

void TGravacaoEmLote::Iniciar(const QString& pasta)
{
    const QString nota = Nota(pasta);
    const QFileInfo informacoes(nota);
    // Nothing could ever replace these: the run would fail at every attempt without saying why.
    if (informacoes.isSymLink() || informacoes.isDir() || (informacoes.exists() && !informacoes.isFile())) {
        const QString oQue = informacoes.isSymLink() ? QStringLiteral("um vínculo")
                             : informacoes.isDir()   ? QStringLiteral("uma pasta")
                                                     : QStringLiteral("algo que não é um arquivo");
        throw EErro(QStringLiteral("Não foi possível gravar a nota %1: há %2 com esse nome. Apague-o e tente novamente.")
                        .arg(QDir::toNativeSeparators(nota), oQue));
    }
    const QByteArray atual = QByteArray::fromStdString(Plataforma::IdentificadorDaInicializacao());
    QFile anterior(nota);
    if (anterior.exists()) {
        // An unknown start is never taken for this one, nor a note someone else wrote.
        const bool mesmaInicializacao = NotaPropria(informacoes) && anterior.open(QIODevice::ReadOnly) && !atual.isEmpty() &&
                                        anterior.readAll() == atual;
        anterior.close();
        if (!mesmaInicializacao) {
            std::error_code erro;
            for (const auto& entrada : std::filesystem::directory_iterator(CaminhoNativo(pasta), erro)) {
                std::error_code ignorado;
                std::filesystem::remove_all(entrada.path(), ignorado);
            }
        }
    }
    // The note's own name must be on disk before any download is: a folder whose files outlived
    // the machine without their note would be taken as whole.
    try {
        TEscritaSegura::Gravar(nota, atual);
    } catch (const EErro& erro) {
        if (!NotaPropria(informacoes)) {
            // In a temporary folder all users share, with the sticky bit: only its owner may
            // replace or remove it.
            throw EErro(QStringLiteral("Não foi possível gravar a nota %1: ela pertence a outro usuário. Peça ao "
                                       "administrador do computador que a apague.")
                            .arg(QDir::toNativeSeparators(nota)));
        }
        throw;
    }
#ifndef Q_OS_WIN
    const int descritor = ::open(QFile::encodeName(QFileInfo(nota).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool gravada = descritor >= 0 && ::fsync(descritor) == 0;
    if (descritor >= 0) {
        ::close(descritor);
    }
    if (!gravada) {
        throw EErro(QStringLiteral("Não foi possível gravar no disco a pasta %1.").arg(QDir::toNativeSeparators(QFileInfo(nota).absolutePath())));
    }
#endif
}

void TGravacaoEmLote::Concluir(const QString& pasta, const QStringList& arquivos)
{
    Descarregar(arquivos);
    if (!pasta.isEmpty()) {
        QFile::remove(Nota(pasta));
    }
}

void TGravacaoEmLote::Descarregar(const QStringList& arquivos)
{
    std::vector<std::string> caminhos;
    caminhos.reserve(static_cast<std::size_t>(arquivos.size()));
    for (const QString& arquivo : arquivos) {
        caminhos.push_back(Utf8(arquivo));
    }
    // The batch waits for the disk; the user's programs should not wait behind it.
    Plataforma::ExecutarAbaixoDoNormal([&caminhos] { DescarregarCaminhos(caminhos); });
}
