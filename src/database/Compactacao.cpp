#include "Compactacao.h"

#include "BackupBancoDeDados.h"

#include "escrita/CaminhoNativo.h"
#include "escrita/EscritaSegura.h"
#include "platform/Plataforma.h"
#include "support/Relogio.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <filesystem>
#include <memory>
#include <system_error>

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

TZip Criar(const QString& arquivo, const QString& temporario, const QString& zipFinal)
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
    return zip;
}

void Acompanhar(zip_t* zip, TAcompanhamento& acompanhamento)
{
    zip_register_cancel_callback_with_state(
        zip,
        [](zip_t*, void* estado) -> int {
            const auto* a = static_cast<TAcompanhamento*>(estado);
            return a->interromper != nullptr && a->interromper->load() ? 1 : 0;
        },
        nullptr, &acompanhamento);
    if (acompanhamento.progresso != nullptr && *acompanhamento.progresso) {
        zip_register_progress_callback_with_state(
            zip, 0.01, [](zip_t*, double parte, void* estado) { (*static_cast<TAcompanhamento*>(estado)->progresso)(parte); },
            nullptr, &acompanhamento);
    }
}

// Writes `temporario` with the one entry and returns its compressed size.
zip_uint64_t Escrever(const QString& arquivo, const QString& temporario, const QString& zipFinal, zip_int32_t metodo,
                      TAcompanhamento& acompanhamento)
{
    TZip zip = Criar(arquivo, temporario, zipFinal);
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
    Acompanhar(zip.get(), acompanhamento);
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
    int codigo = 0;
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
    return arquivo.open(QIODevice::ReadWrite) && TEscritaSegura::Duravel(arquivo);
}

// libzip closes without flushing to disk; the archive must be whole on disk before it takes the
// name that marks the day's backup as done.
void PorNoLugar(const QString& arquivo, const QString& temporario, const QString& zip)
{
    if (!DescarregarNoDisco(temporario)) {
        Falhar(arquivo, zip, QString::fromLocal8Bit(std::strerror(errno)));
    }
    std::string motivo;
    if (Plataforma::ColocarNoLugar(CaminhoParaPlataforma(temporario), CaminhoParaPlataforma(zip), motivo) !=
        Plataforma::Colocacao::Feita) {
        Falhar(arquivo, zip, QString::fromStdString(motivo));
    }
}

struct TRemoverAoSair
{
    QString caminho;
    ~TRemoverAoSair()
    {
        if (!caminho.isEmpty()) {
            QFile::remove(caminho);
        }
    }
};

// The entry's bytes as they arrive from whoever makes them, for libzip to deflate as it reads.
// Nothing raised may cross libzip: a failure is kept here and raised again once libzip gives up.
struct TFluxo
{
    const std::function<qint64(char*, qint64)>* ler = nullptr;
    // libzip asks its own stop question only as its share of the work grows, which it cannot
    // know for an entry of unknown size: the stop is heard here, at each piece.
    const TSinalDeInterrupcao* interromper = nullptr;
    std::exception_ptr falha;
    zip_error_t erro{};
    zip_uint64_t tamanho = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::time_t momento = std::time(nullptr);

    zip_int64_t Ler(void* dados, zip_uint64_t maximo)
    {
        if (falha) {
            zip_error_set(&erro, ZIP_ER_READ, 0);
            return -1;
        }
        try {
            if (interromper != nullptr && interromper->load()) {
                throw EInterrompido();
            }
            const auto pedido = static_cast<qint64>(std::min<zip_uint64_t>(maximo, std::numeric_limits<unsigned int>::max()));
            const qint64 n = (*ler)(static_cast<char*>(dados), pedido);
            if (n < 0 || n > pedido) {
                throw EErro(QStringLiteral("o backup entregou um tamanho inválido"));
            }
            crc = crc32(crc, static_cast<const Bytef*>(dados), static_cast<uInt>(n));
            tamanho += static_cast<zip_uint64_t>(n);
            return n;
        } catch (...) {
            falha = std::current_exception();
            zip_error_set(&erro, ZIP_ER_READ, 0);
            return -1;
        }
    }

    static zip_int64_t Comando(void* estado, void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando)
    {
        auto* fluxo = static_cast<TFluxo*>(estado);
        switch (comando) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
            return fluxo->Ler(dados, tamanho);
        case ZIP_SOURCE_STAT: {
            // Size and CRC are known only at the end: libzip counts them as it reads.
            auto* estatistica = static_cast<zip_stat_t*>(dados);
            zip_stat_init(estatistica);
            estatistica->mtime = fluxo->momento;
            estatistica->valid |= ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&fluxo->erro, dados, tamanho);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&fluxo->erro, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The archive was written by libzip from bytes that passed through here, so its directory has
// only to say what they were. Reading it all back would read the system's cache, not the disk,
// and would find nothing this does not.
void ConferirDiretorio(const QString& nome, const QString& temporario, const QString& zipFinal, const TFluxo& fluxo)
{
    const auto recusar = [&](const QString& motivo) { Falhar(nome, zipFinal, motivo); };
    int codigo = 0;
    TZip zip(zip_open(NomeParaLibzip(temporario).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo));
    if (!zip) {
        recusar(QStringLiteral("o arquivo compactado está inconsistente"));
    }
    zip_stat_t estatistica;
    zip_stat_init(&estatistica);
    constexpr zip_uint64_t kNecessarios = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC;
    if (zip_get_num_entries(zip.get(), 0) != 1 || zip_stat_index(zip.get(), 0, 0, &estatistica) != 0 ||
        (estatistica.valid & kNecessarios) != kNecessarios || QString::fromUtf8(estatistica.name) != nome ||
        estatistica.size != fluxo.tamanho || estatistica.crc != static_cast<zip_uint32_t>(fluxo.crc)) {
        recusar(QStringLiteral("a entrada do arquivo compactado não confere com o que foi recebido"));
    }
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
    TRemoverAoSair remover{temporario};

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

    PorNoLugar(AArquivo, temporario, AZip);
    remover.caminho.clear();

    // The archive is good whether or not the file goes; one left behind is removed by the next run.
    if (AApagarOrigem) {
        QFile::remove(AArquivo);
    }
}

void TCompactacao::CompactarFluxo(const std::function<qint64(char*, qint64)>& ler, const QString& ANomeDaEntrada, const QString& AZip,
                                  const TSinalDeInterrupcao* interromper, const std::function<void()>& antesDoNome)
{
    TAcompanhamento acompanhamento{interromper, nullptr};
    const QString temporario = NomeTemporario(AZip);
    TRemoverAoSair remover{temporario};
    TFluxo fluxo;
    fluxo.ler = &ler;
    fluxo.interromper = interromper;
    zip_error_init(&fluxo.erro);
    struct TFinalizarErro
    {
        zip_error_t* erro;
        ~TFinalizarErro() { zip_error_fini(erro); }
    } finalizar{&fluxo.erro};

    {
        TZip zip = Criar(ANomeDaEntrada, temporario, AZip);
        zip_source_t* origem = zip_source_function(zip.get(), &TFluxo::Comando, &fluxo);
        if (origem == nullptr) {
            Falhar(ANomeDaEntrada, AZip, ErroDoZip(zip_get_error(zip.get())));
        }
        const QByteArray nome = ANomeDaEntrada.toUtf8();
        const zip_int64_t indice = zip_file_add(zip.get(), nome.constData(), origem, ZIP_FL_ENC_UTF_8);
        if (indice < 0) {
            zip_source_free(origem);
            Falhar(ANomeDaEntrada, AZip, ErroDoZip(zip_get_error(zip.get())));
        }
        // Deflate always: whether it shrinks the entry is known only once it has all been sent,
        // and a database's backup always shrinks.
        if (zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(indice), ZIP_CM_DEFLATE, kNivel) != 0) {
            Falhar(ANomeDaEntrada, AZip, ErroDoZip(zip_get_error(zip.get())));
        }
        Acompanhar(zip.get(), acompanhamento);
        // The whole transfer happens here, as libzip reads the entry; it removes its own
        // temporary file when this fails.
        if (zip_close(zip.get()) != 0) {
            const QString motivo = ErroDoZip(zip_get_error(zip.get()));
            if (fluxo.falha) {
                std::rethrow_exception(fluxo.falha);
            }
            if (interromper != nullptr && interromper->load()) {
                throw EInterrompido();
            }
            Falhar(ANomeDaEntrada, AZip, motivo);
        }
        zip.release();
    }
    if (const auto& antes = AntesDaConferencia()) {
        antes(temporario);
    }
    ConferirDiretorio(ANomeDaEntrada, temporario, AZip, fluxo);
    if (antesDoNome) {
        antesDoNome();
    }
    PorNoLugar(ANomeDaEntrada, temporario, AZip);
    remover.caminho.clear();
}

bool TCompactacao::ArquivoIntegro(const QString& AZip, const QString& ANomeDaEntrada, const TSinalDeInterrupcao* interromper)
{
    return LerEntrada(AZip, ANomeDaEntrada, {}, interromper);
}

bool TCompactacao::LerEntrada(const QString& AZip, const QString& ANomeDaEntrada,
                              const std::function<void(const char* dados, qint64 tamanho)>& receber,
                              const TSinalDeInterrupcao* interromper)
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
        if (receber) {
            receber(bloco.constData(), n);
        }
    }
}

qint64 TCompactacao::TamanhoDaEntrada(const QString& AZip)
{
    int codigo = 0;
    TZip zip(zip_open(NomeParaLibzip(AZip).constData(), ZIP_RDONLY, &codigo));
    zip_stat_t estatistica;
    zip_stat_init(&estatistica);
    if (!zip || zip_get_num_entries(zip.get(), 0) != 1 || zip_stat_index(zip.get(), 0, 0, &estatistica) != 0 ||
        (estatistica.valid & ZIP_STAT_SIZE) == 0) {
        return -1;
    }
    return static_cast<qint64>(estatistica.size);
}

std::function<void(const QString&)>& TCompactacao::AntesDaConferencia()
{
    static std::function<void(const QString&)> gancho;
    return gancho;
}

void TCompactacao::RemoverTemporariosAntigos(const QString& pasta, const QString& padraoDoArquivo, bool todos)
{
    const QDateTime limite = TRelogio::Agora().addDays(-1);
    QDirIterator itens(pasta, {QLatin1Char('.') + padraoDoArquivo + QStringLiteral(".*")},
                       QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (itens.hasNext()) {
        const QFileInfo item(itens.next());
        if (todos || item.lastModified() < limite) {
            QFile::remove(item.absoluteFilePath());
        }
    }
}
