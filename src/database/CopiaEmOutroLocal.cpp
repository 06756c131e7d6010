/*
 * Copies the day's archive to a second folder and clears old archives from it. Copiar takes a
 * digest of the source, ends early if the destination already matches it, and otherwise writes
 * through TEscritaSegura, reads the temporary file back against the same digest and then confirms
 * the name. Failures become an EErro with a text for the user. ApagarAntigos goes by
 * NomeDeArquivoDoDia and the modification time, which Copiar carries over from the source.
 */
#include "CopiaEmOutroLocal.h"

#include "BackupBancoDeDados.h"

#include "formatos/ArquivoIni.h"
#include "escrita/EscritaSegura.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <zlib.h>

#include <optional>

namespace {

QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }

struct TConferencia
{
    qint64 tamanho = 0;
    uLong crc = 0;
    bool operator==(const TConferencia&) const = default;
};

// The file's size and CRC as read back from where it lies; none when it cannot be read whole.
std::optional<TConferencia> Conferir(const QString& caminho, const TSinalDeInterrupcao& interromper)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    TConferencia conferencia;
    // The start value zlib gives for no data; an empty file ends with this CRC and size 0.
    conferencia.crc = crc32(0L, Z_NULL, 0);
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    for (;;) {
        // Looked at once per block of 1 MiB, so an interruption waits for at most one read.
        if (interromper.load()) {
            throw EInterrompido();
        }
        const qint64 n = arquivo.read(bloco.data(), bloco.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return conferencia;
        }
        conferencia.crc = crc32(conferencia.crc, reinterpret_cast<const Bytef*>(bloco.constData()), static_cast<uInt>(n));
        conferencia.tamanho += n;
    }
}

// Not every layer says "disk full" as such (the writer's own buffering, a share): a folder
// without room for what was left to write is full whatever the error said.
EErro FalhaDeGravacao(const QFile& arquivo, const QString& pasta, qint64 restante)
{
    const QStorageInfo disco(pasta);
    if (arquivo.error() == QFileDevice::ResourceError || (disco.isValid() && disco.bytesAvailable() < restante)) {
        return EErro(Texto(TTextosBackup::kCopiaSemEspaco));
    }
    return EErro(Texto(TTextosBackup::kCopiaNaoGravada).arg(arquivo.errorString()));
}

} // namespace

QString TCopiaEmOutroLocal::Pasta()
{
    return TBackupBancoDeDados::LerConfigBackup(Texto(TTextosBackup::kPastaDaCopia)).trimmed();
}

void TCopiaEmOutroLocal::GravarPasta(const QString& APasta)
{
    TArquivoIni ini(TBackupBancoDeDados::ArquivoDeConfiguracao());
    if (APasta.trimmed().isEmpty()) {
        ini.ApagarChave(Texto(TTextosBackup::kSecao), Texto(TTextosBackup::kPastaDaCopia));
    } else {
        ini.GravarTexto(Texto(TTextosBackup::kSecao), Texto(TTextosBackup::kPastaDaCopia), APasta.trimmed());
    }
}

std::function<void(const QString&)>& TCopiaEmOutroLocal::AntesDaConferencia()
{
    static std::function<void(const QString&)> gancho;
    return gancho;
}

// The pattern checks the shape and QDate the calendar: 31_02_2024 followed by the suffix matches
// the digits but is no date, so the file is not taken for one of ours. The suffix is escaped to
// match literally.
bool TCopiaEmOutroLocal::NomeDeArquivoDoDia(const QString& nome)
{
    static const QRegularExpression padrao(QStringLiteral("^([0-9]{2}_[0-9]{2}_[0-9]{4})") +
                                           QRegularExpression::escape(Texto(TTextosBackup::kSufixo)) + QStringLiteral("$"));
    const QRegularExpressionMatch achado = padrao.match(nome);
    return achado.hasMatch() && QDate::fromString(achado.captured(1), QStringLiteral("dd_MM_yyyy")).isValid();
}

TCopiaEmOutroLocal::TResultado TCopiaEmOutroLocal::Copiar(const QString& AZip, const QString& APasta,
                                                          const TSinalDeInterrupcao& interromper)
{
    const QString pasta = QDir::fromNativeSeparators(APasta);
    const QFileInfo infoDaPasta(pasta);
    if (!infoDaPasta.isDir()) {
        throw EErro(Texto(TTextosBackup::kPastaDaCopiaInacessivel).arg(QDir::toNativeSeparators(APasta)));
    }
    const QFileInfo origem(AZip);
    // The same folder by another spelling would have the copy replace the archive it copies.
    if (infoDaPasta.canonicalFilePath() == QFileInfo(origem.absolutePath()).canonicalFilePath()) {
        throw EErro(Texto(TTextosBackup::kCopiaMesmaPasta));
    }
    // One digest serves both comparisons below. If the archive changes between this read and the
    // copy, the read-back differs and the copy is refused.
    const std::optional<TConferencia> local = Conferir(AZip, interromper);
    if (!local) {
        throw EErro(Texto(TTextosBackup::kCopiaNaoGravada).arg(QStringLiteral("o backup local não pôde ser lido")));
    }
    const QString destino = QDir(pasta).filePath(origem.fileName());
    const QFileInfo existente(destino);
    // The cheap tests come first, so the destination is read whole only when its size agrees.
    // isFile() follows a link, hence the separate test that keeps a link from counting as a copy.
    // An unreadable file gives no digest, which differs from local, and is written anew.
    if (existente.isFile() && !existente.isSymLink() && existente.size() == local->tamanho &&
        Conferir(destino, interromper) == local) {
        return TResultado::JaEstava;
    }

    QFile leitura(AZip);
    if (!leitura.open(QIODevice::ReadOnly)) {
        throw EErro(Texto(TTextosBackup::kCopiaNaoGravada).arg(leitura.errorString()));
    }
    TEscritaSegura escrita(destino);
    try {
        escrita.Abrir();
    } catch (const EErro& erro) {
        throw EErro(Texto(TTextosBackup::kCopiaNaoGravada).arg(erro.Mensagem()));
    }
    QFile& gravacao = escrita.Arquivo();
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (interromper.load()) {
            throw EInterrompido();
        }
        const qint64 n = leitura.read(bloco.data(), bloco.size());
        if (n < 0) {
            throw EErro(Texto(TTextosBackup::kCopiaNaoGravada).arg(leitura.errorString()));
        }
        if (n == 0) {
            break;
        }
        if (gravacao.write(bloco.constData(), n) != n) {
            // pos() already counts the block that failed, so n is added back: for 10 MiB failing
            // on the third block, 10 - 3 + 1 leaves 8 MiB to find room for.
            throw FalhaDeGravacao(gravacao, pasta, local->tamanho - leitura.pos() + n);
        }
    }
    // Buffered bytes may meet a full disk only here, and the read-back opens the file by name, so
    // they must have left the buffer first. With 1 as the remainder, the space test holds only on
    // a disk without a free byte.
    if (!gravacao.flush()) {
        throw FalhaDeGravacao(gravacao, pasta, 1);
    }
    if (AntesDaConferencia()) {
        AntesDaConferencia()(gravacao.fileName());
    }
    // Read back from the destination before it takes the name: what a removable drive or a
    // share kept is what counts, not what was handed to it.
    if (Conferir(gravacao.fileName(), interromper) != local) {
        throw EErro(Texto(TTextosBackup::kCopiaNaoConfere));
    }
    // The age rule there reads the archive's own time, as it does here.
    gravacao.setFileTime(origem.lastModified(), QFileDevice::FileModificationTime);
    try {
        escrita.Confirmar();
    } catch (const EErro& erro) {
        throw EErro(Texto(TTextosBackup::kCopiaNaoGravada).arg(erro.Mensagem()));
    }
    return TResultado::Copiado;
}

// Compares by bare name, so AManter may be a path in another folder. The age must be exceeded:
// with ADias 7, an archive of the 1st at 10:00 goes after 10:00 on the 8th. A missing folder lists
// nothing, and a file that cannot be removed stays without an error.
void TCopiaEmOutroLocal::ApagarAntigos(const QString& APasta, int ADias, const QDateTime& AAgora, const QString& AManter)
{
    const QString manter = QFileInfo(AManter).fileName();
    const QFileInfoList itens =
        QDir(QDir::fromNativeSeparators(APasta)).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& item : itens) {
        if (item.fileName() == manter || !NomeDeArquivoDoDia(item.fileName())) {
            continue;
        }
        if (AAgora > item.lastModified().addDays(ADias)) {
            QFile::remove(item.absoluteFilePath());
        }
    }
}
