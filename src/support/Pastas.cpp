#include "Pastas.h"

#include "escrita/Excecoes.h"
#include "platform/Plataforma.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString ComSeparador(QString pasta)
{
    pasta = QDir::fromNativeSeparators(pasta);
    if (!pasta.endsWith(QLatin1Char('/'))) {
        pasta += QLatin1Char('/');
    }
    return pasta;
}

} // namespace

namespace TPastas {

#ifndef Q_OS_WIN
QString PastaPrivada(const QString& base)
{
    const QByteArray caminho = QFile::encodeName(base) + "/orbitel-" + QByteArray::number(static_cast<qulonglong>(geteuid()));
    // An existing entry is no failure yet: the checks below decide whether it can be used.
    if (mkdir(caminho.constData(), 0700) != 0 && errno != EEXIST) {
        throw EErro(QStringLiteral("Não foi possível criar a pasta temporária %1.").arg(QString::fromLocal8Bit(caminho)));
    }
    struct stat info{};
    // lstat looks at the entry itself, so a link to a directory fails S_ISDIR instead of being
    // followed.
    if (lstat(caminho.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        throw EErro(QStringLiteral("A pasta temporária %1 não é segura: ela não é uma pasta do usuário atual.")
                        .arg(QString::fromLocal8Bit(caminho)));
    }
    // Mode 0755 masked with 077 leaves 055, so the folder is tightened to 0700; mode 0700 leaves 0
    // and needs no change.
    if ((info.st_mode & 077) != 0 && chmod(caminho.constData(), 0700) != 0) {
        throw EErro(QStringLiteral("A pasta temporária %1 não é segura: ela pode ser lida por outros usuários.")
                        .arg(QString::fromLocal8Bit(caminho)));
    }
    return QString::fromLocal8Bit(caminho);
}
#endif

void PrepararPastaPrivada(const QString& pasta)
{
    using Plataforma::EstadoDaPastaPrivada;
    const QString caminho = QDir::cleanPath(pasta);
    const QString nativo = QDir::toNativeSeparators(caminho);
#ifdef Q_OS_WIN
    const std::string texto = nativo.toStdString();
#else
    const std::string texto = QFile::encodeName(caminho).toStdString();
#endif
    std::string erro;
    switch (Plataforma::PrepararPastaPrivada(texto, erro)) {
    case EstadoDaPastaPrivada::Pronta:
        return;
    case EstadoDaPastaPrivada::NaoCriada:
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1: %2.").arg(nativo, QString::fromStdString(erro)));
    case EstadoDaPastaPrivada::Vinculo:
        throw EErro(QStringLiteral("A pasta %1 não é segura: há um vínculo no lugar dela. Apague-o e tente novamente.").arg(nativo));
    case EstadoDaPastaPrivada::NaoEPasta:
        throw EErro(QStringLiteral("A pasta %1 não pode ser usada: há um arquivo no lugar dela. Apague-o e tente novamente.")
                        .arg(nativo));
    case EstadoDaPastaPrivada::DeOutroUsuario:
        throw EErro(QStringLiteral("A pasta %1 não é segura: ela pertence a outro usuário. Peça ao administrador do "
                                   "computador que a apague.")
                        .arg(nativo));
    case EstadoDaPastaPrivada::AbertaAOutros:
        throw EErro(QStringLiteral("A pasta %1 não é segura: outros usuários podem gravar nela. Apague-a e tente novamente.")
                        .arg(nativo));
    case EstadoDaPastaPrivada::PaiInseguro:
        throw EErro(QStringLiteral("A pasta %1 não é segura: outros usuários podem trocá-la na pasta temporária %2. Use "
                                   "uma pasta temporária só sua.")
                        .arg(nativo, QDir::toNativeSeparators(QFileInfo(caminho).path())));
    }
    throw EErro(QStringLiteral("Não foi possível criar a pasta %1.").arg(nativo));
}

QString Aplicacao()
{
    const QString substituta = qEnvironmentVariable("ORBITEL_DIRETORIO");
    if (!substituta.isEmpty()) {
        return ComSeparador(substituta);
    }
    if (QCoreApplication::instance() != nullptr) {
        return ComSeparador(QCoreApplication::applicationDirPath());
    }
    // applicationDirPath needs an application object; before one exists the platform layer gives
    // the path.
    return ComSeparador(QFileInfo(QString::fromStdString(Plataforma::CaminhoDoExecutavelAtual())).absolutePath());
}

QString Temporaria()
{
#ifdef Q_OS_WIN
    return ComSeparador(QDir::tempPath());
#else
    const QString definida = qEnvironmentVariable("TMPDIR");
    if (!definida.isEmpty()) {
        return ComSeparador(definida);
    }
    return ComSeparador(PastaPrivada(QStringLiteral("/tmp")));
#endif
}

} // namespace TPastas
