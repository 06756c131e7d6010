#include "Compactacao.h"

#include "BackupBancoDeDados.h"

#include "support/CaminhoNativo.h"
#include "support/Relogio.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

QByteArray NomeParaLibzip(const QString& caminho)
{
#ifdef Q_OS_WIN
    // libzip takes UTF-8 names on Windows.
    return QDir::toNativeSeparators(caminho).toUtf8();
#else
    return QFile::encodeName(caminho);
#endif
}

QString ErroDoZip(zip_error_t* erro) { return QString::fromLocal8Bit(zip_error_strerror(erro)); }

struct TFecharZip
{
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using TZip = std::unique_ptr<zip_t, TFecharZip>;

struct TFecharEntrada
{
    void operator()(zip_file_t* entrada) const { zip_fclose(entrada); }
};

struct TAcompanhamento
{
    const TSinalDeInterrupcao* interromper;
    const std::function<void(double)>* progresso;
};

// The user hears that the archive could not be written, or that the disk is full; the log gets
// the library's own words.
[[noreturn]] void Falhar(const QString& arquivo, const QString& zip, const QString& motivo)
{
    const QString discoCheio = QString::fromLocal8Bit(std::strerror(ENOSPC));
    throw EFalhaDoBackup(QString::fromUtf16(motivo.contains(discoCheio) ? TTextosBackup::kDiscoCheio : TTextosBackup::kArquivoNaoGravado),
                         QStringLiteral("Não foi possível compactar o arquivo %1 em %2: %3")
                             .arg(QDir::toNativeSeparators(arquivo), QDir::toNativeSeparators(zip), motivo));
}

// Writes `temporario` with the one entry and returns its compressed size.
zip_uint64_t Escrever(const QString& arquivo, const QString& temporario, const QString& zipFinal, zip_int32_t metodo,
                      TAcompanhamento& acompanhamento)
{
    int codigo = 0;
    TZip zip(zip_open(NomeParaLibzip(temporario).constData(), ZIP_CREATE | ZIP_EXCL, &codigo));
    if (!zip) {
        zip_error_t erro;
        zip_error_init_with_code(&erro, codigo);
        const QString motivo = ErroDoZip(&erro);
        zip_error_fini(&erro);
        Falhar(arquivo, zipFinal, motivo);
    }
    zip_source_t* origem = zip_source_file(zip.get(), NomeParaLibzip(arquivo).constData(), 0, -1);
    if (origem == nullptr) {
        Falhar(arquivo, zipFinal, ErroDoZip(zip_get_error(zip.get())));
    }
    const QByteArray nome = QFileInfo(arquivo).fileName().toUtf8();
    const zip_int64_t indice = zip_file_add(zip.get(), nome.constData(), origem, ZIP_FL_ENC_UTF_8);
    if (indice < 0) {
        zip_source_free(origem);
        Falhar(arquivo, zipFinal, ErroDoZip(zip_get_error(zip.get())));
    }
    const auto entrada = static_cast<zip_uint64_t>(indice);
    if (zip_set_file_compression(zip.get(), entrada, metodo, metodo == ZIP_CM_STORE ? 0 : TCompactacao::kNivel) != 0) {
        Falhar(arquivo, zipFinal, ErroDoZip(zip_get_error(zip.get())));
    }
    zip_register_cancel_callback_with_state(
        zip.get(),
        [](zip_t*, void* estado) -> int {
            const auto* a = static_cast<TAcompanhamento*>(estado);
            return a->interromper != nullptr && a->interromper->load() ? 1 : 0;
        },
        nullptr, &acompanhamento);
    if (*acompanhamento.progresso) {
        zip_register_progress_callback_with_state(
            zip.get(), 0.01,
            [](zip_t*, double parte, void* estado) { (*static_cast<TAcompanhamento*>(estado)->progresso)(parte); },
            nullptr, &acompanhamento);
    }
    // libzip removes its own temporary file when closing fails.
    if (zip_close(zip.get()) != 0) {
        const bool interrompido = acompanhamento.interromper != nullptr && acompanhamento.interromper->load();
        const QString motivo = ErroDoZip(zip_get_error(zip.get()));
        if (interrompido) {
            throw EInterrompido();
        }
        Falhar(arquivo, zipFinal, motivo);
    }
    zip.release();

    // The size of what was written, as the archive itself now says.
    TZip lido(zip_open(NomeParaLibzip(temporario).constData(), ZIP_RDONLY, &codigo));
    zip_stat_t estatistica;
    zip_stat_init(&estatistica);
    if (!lido || zip_stat_index(lido.get(), 0, 0, &estatistica) != 0 || (estatistica.valid & ZIP_STAT_COMP_SIZE) == 0) {
        Falhar(arquivo, zipFinal, QStringLiteral("o arquivo compactado não pôde ser lido de volta"));
    }
    return estatistica.comp_size;
}

// The archive's one entry must read back as exactly the bytes of the file: same name, same size,
// same content, and libzip checks the CRC it stored once the entry has been read to its end.
void Conferir(const QString& arquivo, const QString& temporario, const QString& zipFinal, const TSinalDeInterrupcao* interromper)
{
    const auto recusar = [&](const QString& motivo) { Falhar(arquivo, zipFinal, motivo); };
    int codigo = 0;
    TZip zip(zip_open(NomeParaLibzip(temporario).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo));
    if (!zip) {
        recusar(QStringLiteral("o arquivo compactado está inconsistente"));
    }
    QFile original(arquivo);
    if (!original.open(QIODevice::ReadOnly)) {
        recusar(original.errorString());
    }
    zip_stat_t estatistica;
    zip_stat_init(&estatistica);
    if (zip_get_num_entries(zip.get(), 0) != 1 || zip_stat_index(zip.get(), 0, 0, &estatistica) != 0 ||
        (estatistica.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE)) != (ZIP_STAT_NAME | ZIP_STAT_SIZE) ||
        QString::fromUtf8(estatistica.name) != QFileInfo(arquivo).fileName() ||
        estatistica.size != static_cast<zip_uint64_t>(original.size())) {
        recusar(QStringLiteral("a entrada do arquivo compactado não confere com o original"));
    }
    std::unique_ptr<zip_file_t, TFecharEntrada> entrada(zip_fopen_index(zip.get(), 0, 0));
    if (!entrada) {
        recusar(ErroDoZip(zip_get_error(zip.get())));
    }
    constexpr qint64 kBloco = 256 * 1024;
    QByteArray lido(kBloco, Qt::Uninitialized);
    QByteArray esperado(kBloco, Qt::Uninitialized);
    for (;;) {
        if (interromper != nullptr && interromper->load()) {
            throw EInterrompido();
        }
        const zip_int64_t n = zip_fread(entrada.get(), lido.data(), static_cast<zip_uint64_t>(kBloco));
        if (n < 0) {
            recusar(ErroDoZip(zip_file_get_error(entrada.get())));
        }
        if (n == 0) {
            break;
        }
        const qint64 m = original.read(esperado.data(), n);
        if (m != n || std::memcmp(lido.constData(), esperado.constData(), static_cast<std::size_t>(n)) != 0) {
            recusar(QStringLiteral("o conteúdo do arquivo compactado não confere com o original"));
        }
    }
    if (!original.atEnd()) {
        recusar(QStringLiteral("o arquivo compactado está incompleto"));
    }
}

bool DescarregarNoDisco(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadWrite)) {
        return false;
    }
#ifdef Q_OS_WIN
    return ::_commit(arquivo.handle()) == 0;
#else
    return ::fsync(arquivo.handle()) == 0;
#endif
}

QString NomeTemporario(const QString& zip)
{
    const QFileInfo destino(zip);
    return destino.absolutePath() + QStringLiteral("/.%1.%2.tmp")
                                        .arg(destino.fileName())
                                        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace

void TCompactacao::CompactarArquivo(const QString& AArquivo, const QString& AZip, bool AApagarOrigem,
                                    const TSinalDeInterrupcao* interromper, const std::function<void(double)>& progresso)
{
    const QFileInfo origem(AArquivo);
    if (!origem.isFile()) {
        Falhar(AArquivo, AZip, QStringLiteral("o arquivo não existe"));
    }
    TAcompanhamento acompanhamento{interromper, &progresso};
    const QString temporario = NomeTemporario(AZip);
    struct TRemover
    {
        QString caminho;
        ~TRemover()
        {
            if (!caminho.isEmpty()) {
                QFile::remove(caminho);
            }
        }
    } remover{temporario};

    // libzip always deflates when told to; a file deflate cannot shrink (an already compressed
    // one) is written again, stored.
    const zip_uint64_t compactado = Escrever(AArquivo, temporario, AZip, ZIP_CM_DEFLATE, acompanhamento);
    if (compactado >= static_cast<zip_uint64_t>(origem.size())) {
        QFile::remove(temporario);
        Escrever(AArquivo, temporario, AZip, ZIP_CM_STORE, acompanhamento);
    }
    if (const auto& antes = AntesDaConferencia()) {
        antes(temporario);
    }
    Conferir(AArquivo, temporario, AZip, interromper);

    // libzip closes without flushing to disk; the archive must be whole on disk before it takes
    // the name that marks the day's backup as done.
    if (!DescarregarNoDisco(temporario)) {
        Falhar(AArquivo, AZip, QString::fromLocal8Bit(std::strerror(errno)));
    }
    std::error_code erro;
    std::filesystem::rename(CaminhoNativo(temporario), CaminhoNativo(AZip), erro);
    if (erro) {
        Falhar(AArquivo, AZip, QString::fromLocal8Bit(erro.message().c_str()));
    }
    remover.caminho.clear();

    // The archive is good whether or not the file goes; one left behind is removed by the next run.
    if (AApagarOrigem) {
        QFile::remove(AArquivo);
    }
}

bool TCompactacao::ArquivoIntegro(const QString& AZip, const QString& ANomeDaEntrada, const TSinalDeInterrupcao* interromper)
{
    // A link, even to a good archive, is not one this program wrote there.
    const QFileInfo info(AZip);
    if (info.isSymLink() || !info.isFile()) {
        return false;
    }
    int codigo = 0;
    TZip zip(zip_open(NomeParaLibzip(AZip).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo));
    if (!zip || zip_get_num_entries(zip.get(), 0) != 1) {
        return false;
    }
    zip_stat_t estatistica;
    zip_stat_init(&estatistica);
    if (zip_stat_index(zip.get(), 0, 0, &estatistica) != 0 || (estatistica.valid & ZIP_STAT_NAME) == 0 ||
        QString::fromUtf8(estatistica.name) != ANomeDaEntrada) {
        return false;
    }
    std::unique_ptr<zip_file_t, TFecharEntrada> entrada(zip_fopen_index(zip.get(), 0, 0));
    if (!entrada) {
        return false;
    }
    // libzip compares the CRC once the entry has been read to its end.
    QByteArray bloco(256 * 1024, Qt::Uninitialized);
    for (;;) {
        if (interromper != nullptr && interromper->load()) {
            throw EInterrompido();
        }
        const zip_int64_t n = zip_fread(entrada.get(), bloco.data(), static_cast<zip_uint64_t>(bloco.size()));
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
    }
}

std::function<void(const QString&)>& TCompactacao::AntesDaConferencia()
{
    static std::function<void(const QString&)> gancho;
    return gancho;
}

void TCompactacao::RemoverTemporariosAntigos(const QString& pasta, const QString& padraoDoArquivo)
{
    const QDateTime limite = TRelogio::Agora().addDays(-1);
    QDirIterator itens(pasta, {QLatin1Char('.') + padraoDoArquivo + QStringLiteral(".*")},
                       QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (itens.hasNext()) {
        const QFileInfo item(itens.next());
        if (item.lastModified() < limite) {
            QFile::remove(item.absoluteFilePath());
        }
    }
}
