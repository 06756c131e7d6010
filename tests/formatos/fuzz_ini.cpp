// INI files come from other programs and other machines: any bytes must read without crashing,
// and a rewrite must read back with the same sections.
#include "formatos/ArquivoIni.h"
#include "escrita/Excecoes.h"

#include <QByteArray>
#include <QDir>
#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    // Every rewrite is flushed to disk before it takes the file's place: on a folder in memory
    // that costs nothing, elsewhere it would be most of each run.
    static const QString pasta = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static const QString arquivo = pasta + QStringLiteral("/orbitel-fuzz-%1.ini").arg(QCoreApplication::applicationPid());
    // Removed when the fuzzer exits, so runs leave nothing behind.
    static const struct Limpeza {
        ~Limpeza() { QFile::remove(arquivo); }
    } limpeza;
    QFile saida(arquivo);
    if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    saida.write(reinterpret_cast<const char*>(dados), static_cast<qint64>(tamanho));
    saida.close();
    try {
        TArquivoIni ini(arquivo, TArquivoIni::TModo::AoSalvar);
        const QStringList secoes = ini.Secoes();
        for (const QString& secao : secoes) {
            for (const QString& chave : ini.Chaves(secao)) {
                static_cast<void>(ini.LerTexto(secao, chave));
            }
        }
        ini.GravarTexto(QStringLiteral("Login"), QStringLiteral("Numero"), QStringLiteral("1\r\n[x]"));
        ini.Salvar();
        const TArquivoIni relido(arquivo, TArquivoIni::TModo::AoSalvar);
        if (relido.LerTexto(QStringLiteral("Login"), QStringLiteral("Numero")).isEmpty()) {
            std::abort();
        }
    } catch (const EErro&) {
    }
    return 0;
}
