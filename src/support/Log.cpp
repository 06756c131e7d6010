#include "Log.h"

#include "formatos/Codificacao1252.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"
#include "FormatosRegionais.h"
#include "InformacoesDoWindows.h"
#include "Pastas.h"
#include "Relogio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>

namespace {

QMutex g_trava;

bool Descartavel(QChar c) { return c.unicode() <= 0x20; }

// Every CR LF, lone CR and lone LF becomes `quebra`. A plain loop, not a regular expression: the
// log is written from worker tasks, and a pattern matched on a worker thread gives that thread a
// per-thread matching stack whose clean-up, in the MinGW runtime the Windows program ships with,
// can leave the process stuck at exit.
QString TrocarQuebras(const QString& texto, QStringView quebra)
{
    QString resultado;
    resultado.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        if (c == QLatin1Char('\r')) {
            resultado += quebra;
            if (i + 1 < texto.size() && texto[i + 1] == QLatin1Char('\n')) {
                ++i;
            }
        } else if (c == QLatin1Char('\n')) {
            resultado += quebra;
        } else {
            resultado += c;
        }
    }
    return resultado;
}

// Trims blanks and control characters and indents the lines after the first, so the message
// always stays inside its own entry: a lone CR or LF becomes CR LF first, or outside text could
// start a line that looks like an entry of its own.
QString PrepararMensagem(const QString& mensagem)
{
    qsizetype inicio = 0;
    qsizetype fim = mensagem.size();
    while (inicio < fim && Descartavel(mensagem[inicio])) {
        ++inicio;
    }
    while (fim > inicio && Descartavel(mensagem[fim - 1])) {
        --fim;
    }
    return TrocarQuebras(mensagem.mid(inicio, fim - inicio), u"\r\n     ");
}

} // namespace

QString TLog::Pasta() { return TPastas::Aplicacao() + QStringLiteral("orbitel_logs"); }

QString TLog::Arquivo(const QDate& data)
{
    return Pasta() + QStringLiteral("/orbitel_%1%2.log").arg(data.month()).arg(data.year());
}

QString TLog::Separador() { return QString(140, QLatin1Char('-')); }

void TLog::Salvar(const QString& ALog)
{
    const QDateTime agora = TRelogio::Agora();
    const QString pasta = Pasta();
    if (!QDir().mkpath(pasta)) {
        throw EErro(QStringLiteral("Não foi possível criar a pasta de logs %1.").arg(QDir::toNativeSeparators(pasta)));
    }
    const QString caminho = Arquivo(agora.date());
    const QString entrada = TFormatosRegionais::DataHora(agora) + QStringLiteral(" - Computador: ") +
                            TRetornaNomeComputador::Retornar() + QStringLiteral(" \r\n-> ") + PrepararMensagem(ALog);

    // Threads of this process queue on the mutex; other processes (several users of the hosted
    // environment share the folder) on the lock file beside the log.
    QMutexLocker travaLocal(&g_trava);
    QLockFile travaEntreProcessos(caminho + QStringLiteral(".lock"));
    travaEntreProcessos.setStaleLockTime(30000);
    if (!travaEntreProcessos.tryLock(15000)) {
        throw EErro(QStringLiteral("O arquivo de log %1 está em uso.").arg(QDir::toNativeSeparators(caminho)));
    }

    QString anterior;
    QFile atual(caminho);
    // Only this program writes the log: a link at its name is someone else's doing, and what it
    // points at is neither read into the log nor written.
    if (atual.exists() && !QFileInfo(caminho).isSymLink()) {
        if (!atual.open(QIODevice::ReadOnly)) {
            throw EErro(QStringLiteral("Não foi possível ler o arquivo de log %1: %2")
                            .arg(QDir::toNativeSeparators(caminho), atual.errorString()));
        }
        anterior = TrocarQuebras(TCodificacao1252::DecodificarArquivo(atual.readAll()), u"\r\n");
        atual.close();
        if (!anterior.isEmpty() && !anterior.endsWith(QStringLiteral("\r\n"))) {
            anterior += QStringLiteral("\r\n");
        }
    }

    const QString texto = entrada + QStringLiteral("\r\n") + Separador() + QStringLiteral("\r\n") + anterior;
    // Written beside the log and renamed over it: a link at the log's name is replaced, its
    // target never written.
    TEscritaSegura::Gravar(caminho, TCodificacao1252::Codificar(texto));
}

void TLog::SalvarSemFalhar(const QString& ALog) noexcept
{
    try {
        Salvar(ALog);
    } catch (...) {
    }
}
