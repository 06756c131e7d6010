#include "Configuracoes.h"

#include "ArquivoIni.h"
#include "Pastas.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {

struct Cache
{
    QString caminho;
    QDateTime modificado;
    qint64 tamanho = -1;
    std::unique_ptr<TArquivoIni> ini;
};

QMutex g_trava;
Cache g_cache;

QString Caminho() { return TPastas::Aplicacao() + QString::fromUtf16(TConfiguracoes::kArquivo); }

} // namespace

namespace TConfiguracoes {

// Read on every start of a request, so the file is kept in memory and read again only when it
// changed on disk.
QString Ler(const QString& secao, const QString& chave, const QString& padrao)
{
    const QString caminho = Caminho();
    const QFileInfo info(caminho);
    QMutexLocker trava(&g_trava);
    if (!g_cache.ini || g_cache.caminho != caminho || g_cache.modificado != info.lastModified() ||
        g_cache.tamanho != (info.exists() ? info.size() : -1)) {
        g_cache.caminho = caminho;
        g_cache.modificado = info.lastModified();
        g_cache.tamanho = info.exists() ? info.size() : -1;
        g_cache.ini = std::make_unique<TArquivoIni>(caminho, TArquivoIni::TModo::AoSalvar);
    }
    const QString valor = g_cache.ini->LerTexto(secao, chave);
    return valor.isEmpty() ? padrao : valor;
}

QString WebApiHost() { return Ler(QStringLiteral("WebAPI"), QStringLiteral("Host"), QStringLiteral("api.vantora.com.br")); }

QString WebApiToken()
{
    return Ler(QStringLiteral("WebAPI"), QStringLiteral("Token"),
               QStringLiteral("e0a4c7f1b29d63a85f0e1c7b4d92a6f3e8b05c1d"));
}

int WebApiTempoLimiteSegundos()
{
    bool ok = false;
    const int segundos = Ler(QStringLiteral("WebAPI"), QStringLiteral("TempoLimiteSegundos"), QString()).toInt(&ok);
    return ok && segundos > 0 ? segundos : 30;
}

QString RepositorioHost()
{
    return Ler(QStringLiteral("Repositorio"), QStringLiteral("Host"), QStringLiteral("arquivos.vantora.com.br"));
}

int RepositorioTempoLimiteSegundos()
{
    bool ok = false;
    const int segundos = Ler(QStringLiteral("Repositorio"), QStringLiteral("TempoLimiteSegundos"), QString()).toInt(&ok);
    return ok && segundos > 0 ? segundos : 36;
}

QString ListaArquivosIgnorados()
{
    const QString arquivo = Ler(QStringLiteral("Download"), QStringLiteral("ListaArquivosIgnorados"), QString());
    if (!arquivo.isEmpty()) {
        return QDir::isAbsolutePath(arquivo) ? arquivo : QDir::cleanPath(TPastas::Aplicacao() + arquivo);
    }
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Supervisor\\ListaArquivosIgnoradosOb.txt");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ListaArquivosIgnoradosOb.txt");
#endif
}

QString CertificadosCA()
{
    const QString arquivo = Ler(QStringLiteral("TLS"), QStringLiteral("CertificadosCA"), QString());
    if (arquivo.isEmpty()) {
        return {};
    }
    return QDir::isAbsolutePath(arquivo) ? arquivo : QDir::cleanPath(TPastas::Aplicacao() + arquivo);
}

QString SenhaPadraoBanco() { return Ler(QStringLiteral("BancoDeDados"), QStringLiteral("SenhaPadrao"), QStringLiteral("plovertux")); }

QString SenhaModularBanco()
{
    return Ler(QStringLiteral("BancoDeDados"), QStringLiteral("SenhaModular"), QStringLiteral("4725KwrhZt3u"));
}

QString SenhaODBCBanco()
{
    return Ler(QStringLiteral("BancoDeDados"), QStringLiteral("SenhaODBC"), QStringLiteral("Qa7xLe2RvKoTbiYcWn5s"));
}

QString FormatoData() { return Ler(QStringLiteral("Regional"), QStringLiteral("FormatoData"), QStringLiteral("dd/MM/yyyy")); }

QString FormatoHora() { return Ler(QStringLiteral("Regional"), QStringLiteral("FormatoHora"), QStringLiteral("HH:mm:ss")); }

QString FormatoDataLonga()
{
    return Ler(QStringLiteral("Regional"), QStringLiteral("FormatoDataLonga"), QStringLiteral("dddd, d 'de' MMMM 'de' yyyy"));
}

} // namespace TConfiguracoes
