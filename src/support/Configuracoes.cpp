/*
 * Looks settings up in one ini file in the application folder and falls back to a default where a
 * value is missing or blank. Ler is the one way to the file: under a mutex it compares path,
 * modification time and size with the cached copy, reloads when one of them differs, and answers
 * from memory. LerInteiro builds on it to keep numbers in range, and the named getters supply
 * section, key and default. The cache is shared by all callers and touched only with the mutex
 * held.
 */
#include "Configuracoes.h"

#include "formatos/ArquivoIni.h"
#include "Log.h"
#include "Pastas.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>

namespace {

struct Cache
{
    QString caminho;
    QDateTime modificado;
    // -1 stands for a missing file, so it differs from an empty one, whose size is 0.
    qint64 tamanho = -1;
    std::unique_ptr<TArquivoIni> ini;
};

// Not recursive: code that runs while it is held must not call Ler again, or the thread would wait
// for itself.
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
    QString valor;
    bool recusado = false;
    {
        QMutexLocker trava(&g_trava);
        if (!g_cache.ini || g_cache.caminho != caminho || g_cache.modificado != info.lastModified() ||
            g_cache.tamanho != (info.exists() ? info.size() : -1)) {
            // The stamp comes from before the file is read, so a change made in between shows as a
            // difference at the next call and causes another read.
            g_cache.caminho = caminho;
            g_cache.modificado = info.lastModified();
            g_cache.tamanho = info.exists() ? info.size() : -1;
            g_cache.ini = std::make_unique<TArquivoIni>(caminho, TArquivoIni::TModo::AoSalvar, TArquivoIni::kLimiteArquivoPequeno);
            recusado = g_cache.ini->Recusado();
        }
        valor = g_cache.ini->LerTexto(secao, chave);
    }
    // Outside the lock and after the cache holds the refusal: the log reads settings itself
    // (its date format), and must find them already settled.
    if (recusado) {
        TLog::SalvarSemFalhar(TArquivoIni::TextoDeRecusa(caminho));
    }
    // A key present with a blank value counts as missing.
    return valor.isEmpty() ? padrao : valor;
}

int LerInteiro(const QString& secao, const QString& chave, int padrao, int maximo)
{
    // The empty default lets a missing key fail the conversion below and end as padrao.
    const QString texto = Ler(secao, chave, QString()).trimmed();
    bool ok = false;
    const qlonglong valor = texto.toLongLong(&ok);
    if (!ok) {
        // Digits beyond what a number holds are still more than the maximum.
        const bool soDigitos = !texto.isEmpty() && std::all_of(texto.begin(), texto.end(), [](QChar c) { return c.isDigit(); });
        // With maximo 600, a text of thirty nines overflows and gives 600, while "abc" or an empty
        // text gives padrao.
        return soDigitos ? maximo : padrao;
    }
    if (valor <= 0) {
        return padrao;
    }
    // "700" with maximo 600 gives 600. The cast cannot overflow, as the result lies between 1 and
    // maximo.
    return static_cast<int>(std::min<qlonglong>(valor, maximo));
}

QString WebApiHost() { return Ler(QStringLiteral("WebAPI"), QStringLiteral("Host"), QStringLiteral("api.vantora.com.br")); }

QString WebApiToken()
{
    return Ler(QStringLiteral("WebAPI"), QStringLiteral("Token"),
               QStringLiteral("e0a4c7f1b29d63a85f0e1c7b4d92a6f3e8b05c1d"));
}

int WebApiTempoLimiteSegundos()
{
    return LerInteiro(QStringLiteral("WebAPI"), QStringLiteral("TempoLimiteSegundos"), 30, kTempoLimiteMaximoSegundos);
}

int WebApiPrazoTotalSegundos()
{
    return LerInteiro(QStringLiteral("WebAPI"), QStringLiteral("PrazoTotalSegundos"), 120, kPrazoTotalMaximoSegundos);
}

QString RepositorioHost()
{
    return Ler(QStringLiteral("Repositorio"), QStringLiteral("Host"), QStringLiteral("arquivos.vantora.com.br"));
}

int RepositorioTempoLimiteSegundos()
{
    return LerInteiro(QStringLiteral("Repositorio"), QStringLiteral("TempoLimiteSegundos"), 36, kTempoLimiteMaximoSegundos);
}

int RepositorioNovasTentativas()
{
    // Zero is a value of its own here: no new attempt.
    bool ok = false;
    const int valor = Ler(QStringLiteral("Repositorio"), QStringLiteral("NovasTentativas"), QString()).trimmed().toInt(&ok);
    // "0" gives 0 and "5" gives 3; "-1", "abc" or no entry also give 3, since the maximum doubles
    // as the default.
    return ok && valor >= 0 ? std::min(valor, kNovasTentativasMaximo) : kNovasTentativasMaximo;
}

// A configured 0 reads as 1000 here, so the shortest pause that can be set is 1 ms.
int RepositorioPausaEntreTentativasMs()
{
    return LerInteiro(QStringLiteral("Repositorio"), QStringLiteral("PausaEntreTentativasMs"), 1000,
                      kPausaEntreTentativasMaximaMs);
}

QString ListaArquivosIgnorados()
{
    const QString arquivo = Ler(QStringLiteral("Download"), QStringLiteral("ListaArquivosIgnorados"), QString());
    if (!arquivo.isEmpty()) {
        // A relative entry is taken from the application folder, not the working directory, and
        // cleanPath resolves any ".." in it.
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

// In Qt date formats the quotes keep "de" as literal text; without them its d would be replaced by
// the day number.
QString FormatoDataLonga()
{
    return Ler(QStringLiteral("Regional"), QStringLiteral("FormatoDataLonga"), QStringLiteral("dddd, d 'de' MMMM 'de' yyyy"));
}

} // namespace TConfiguracoes
