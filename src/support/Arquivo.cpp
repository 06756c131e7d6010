#include "Arquivo.h"

#include "Pastas.h"
#include "platform/Plataforma.h"
#include "platform/VersaoExecutavel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

std::optional<Plataforma::VersaoDoExecutavel> LerVersao(const QString& caminho)
{
    if (!QFileInfo(caminho).isFile()) {
        return std::nullopt;
    }
    // Read, not mapped: the downloads and the self-update rewrite these files, and on Linux a
    // mapped file cut short under the reader ends the process with SIGBUS.
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = arquivo.read(qMin(arquivo.size(), TArquivo::kLimiteDeLeitura));
    return Plataforma::LerVersaoDoExecutavel(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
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
