#include "Arquivo.h"

#include "Pastas.h"
#include "platform/Plataforma.h"
#include "formatos/VersaoExecutavel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <optional>

namespace {

// The reader asks for a few bytes at a time, mostly close to the ones before: they come from a
// handful of small blocks, read when first needed. Read, not mapped: the downloads and the
// self-update rewrite these files, and on Linux a mapped file cut short under the reader ends the
// process with SIGBUS; here a file that shrinks just reads short. The memory is the same for a
// file of any size.
class TFonteDeArquivo final : public Plataforma::FonteDeBytes
{
public:
    static constexpr qint64 kTamanhoDoBloco = 4096;
    static constexpr int kBlocos = 8;

    explicit TFonteDeArquivo(const QString& caminho) : m_arquivo(caminho) {}

    bool Abrir()
    {
        if (!m_arquivo.open(QIODevice::ReadOnly)) {
            return false;
        }
        m_tamanho = m_arquivo.size();
        return true;
    }

    std::uint64_t Tamanho() const override { return static_cast<std::uint64_t>(m_tamanho); }

    bool Ler(std::uint64_t inicio, void* destino, std::size_t quantos) override
    {
        auto* saida = static_cast<char*>(destino);
        while (quantos > 0) {
            if (inicio >= static_cast<std::uint64_t>(m_tamanho)) {
                return false;
            }
            const qint64 posicao = static_cast<qint64>(inicio);
            const Bloco* bloco = BlocoCom(posicao - posicao % kTamanhoDoBloco);
            if (bloco == nullptr) {
                return false;
            }
            const qint64 dentro = posicao - bloco->inicio;
            if (dentro >= bloco->bytes.size()) {
                return false; // the file is shorter than it was
            }
            const qint64 parte = qMin<qint64>(static_cast<qint64>(quantos), bloco->bytes.size() - dentro);
            std::memcpy(saida, bloco->bytes.constData() + dentro, static_cast<std::size_t>(parte));
            saida += parte;
            inicio += static_cast<std::uint64_t>(parte);
            quantos -= static_cast<std::size_t>(parte);
        }
        return true;
    }

private:
    struct Bloco
    {
        qint64 inicio = -1;
        QByteArray bytes;
        quint64 uso = 0;
    };

    const Bloco* BlocoCom(qint64 inicio)
    {
        Bloco* livre = &m_blocos[0];
        for (Bloco& bloco : m_blocos) {
            if (bloco.inicio == inicio) {
                bloco.uso = ++m_relogio;
                return &bloco;
            }
            if (bloco.uso < livre->uso) {
                livre = &bloco;
            }
        }
        // The least recently used block gives its place.
        if (!m_arquivo.seek(inicio)) {
            return nullptr;
        }
        livre->bytes = m_arquivo.read(kTamanhoDoBloco);
        livre->inicio = inicio;
        livre->uso = ++m_relogio;
        return livre;
    }

    QFile m_arquivo;
    qint64 m_tamanho = 0;
    std::array<Bloco, kBlocos> m_blocos;
    quint64 m_relogio = 0;
};

std::optional<Plataforma::VersaoDoExecutavel> LerVersao(const QString& caminho)
{
    if (!QFileInfo(caminho).isFile()) {
        return std::nullopt;
    }
    TFonteDeArquivo fonte(caminho);
    if (!fonte.Abrir()) {
        return std::nullopt;
    }
    return Plataforma::LerVersaoDoExecutavel(fonte);
}

QString TextoDaVersao(const Plataforma::NumerosDeVersao& numeros)
{
    QString texto =
        QString::number(numeros.principal) + QLatin1Char('.') + QString::number(numeros.secundaria);
    if (numeros.secundaria == 0 || numeros.lancamento != 0) {
        texto += QString::number(numeros.lancamento);
    }
    if (numeros.compilacao != 0) {
        texto += QString::number(numeros.compilacao);
    }
    return texto;
}

QString ExecutavelEmExecucao()
{
#ifdef Q_OS_LINUX
    // The image actually running, even after the self-update replaced the file on disk.
    return QStringLiteral("/proc/self/exe");
#else
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    return QString::fromStdString(Plataforma::CaminhoDoExecutavelAtual());
#endif
}

} // namespace

QString TArquivo::Versao(const QString& Sigla, const QString& APathAlternativo)
{
    const QString pasta = APathAlternativo.trimmed().isEmpty() ? TPastas::Aplicacao() : APathAlternativo;
    QString caminho = pasta + Sigla + QString::fromUtf16(kExtensaoDoModulo);
#ifndef Q_OS_WIN
    if (Sigla == QString::fromUtf16(kSiglaDoPrograma) && !QFileInfo::exists(caminho)) {
        caminho = pasta + Sigla;
    }
#endif
    const auto versao = LerVersao(caminho);
    return versao ? TextoDaVersao(versao->produto) : QString::fromUtf16(kSemVersao);
}

QString TArquivo::VersaoDoArquivo(const QString& caminho)
{
    const auto versao = LerVersao(caminho);
    return versao ? TextoDaVersao(versao->produto) : QString::fromUtf16(kSemVersao);
}

QString TArquivo::VersaoDoPrograma()
{
    const auto versao = LerVersao(ExecutavelEmExecucao());
    if (!versao) {
        return {};
    }
    return QString::number(versao->arquivo.principal) + QLatin1Char('.') +
           QString::number(versao->arquivo.secundaria);
}

QDateTime TArquivo::GetFileDate(const QString& Filename)
{
    const QFileInfo info(Filename);
    if (!info.exists()) {
        return {};
    }
    return info.lastModified().toLocalTime();
}

qint64 TArquivo::GetFileSize(const QString& Filename)
{
    const QFileInfo info(Filename);
    return info.exists() ? info.size() : -1;
}
