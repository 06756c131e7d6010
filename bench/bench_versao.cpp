// The installed version of a module of 300 MiB whose resources lie at its end, as a large
// program's do, against a module of a few kilobytes read the same way in the same run. Prints the
// ratio of the times, which stays near 1 when only the headers and the resources are read, and
// how much the peak memory of the process grew while reading the large one.
//   build/<preset>/bin/bench_versao [repetições] [MiB]

#include "support/Arquivo.h"
#include "comum/EscritorPE.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

template <typename F>
double Mediana(int repeticoes, F trabalho)
{
    std::vector<double> tempos;
    for (int i = 0; i < repeticoes; ++i) {
        QElapsedTimer relogio;
        relogio.start();
        trabalho();
        tempos.push_back(static_cast<double>(relogio.nsecsElapsed()) / 1e6);
    }
    std::sort(tempos.begin(), tempos.end());
    return tempos[tempos.size() / 2];
}

long PicoDeMemoriaKiB()
{
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

// The gap written with real bytes, not left as a hole, as a program's code is.
bool PreencherLacuna(const QString& caminho, qint64 inicio, qint64 tamanho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadWrite) || !arquivo.seek(inicio)) {
        return false;
    }
    QByteArray bloco(1 << 20, '\0');
    for (int i = 0; i < bloco.size(); ++i) {
        bloco[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    }
    for (qint64 escrito = 0; escrito < tamanho;) {
        const qint64 parte = std::min<qint64>(bloco.size(), tamanho - escrito);
        if (arquivo.write(bloco.constData(), parte) != parte) {
            return false;
        }
        escrito += parte;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int repeticoes = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const quint32 mib = argc > 2 ? static_cast<quint32>(std::max(1, atoi(argv[2]))) : 300;
    QTemporaryDir pasta;
    const QString caminho = pasta.path() + QLatin1Char('/');

    TEscritorPE escritor;
    escritor.versaoDoProduto = {5, 0, 9, 3};
    const quint32 lacuna = mib << 20;
    if (!escritor.GravarComLacuna(caminho + QStringLiteral("PEQUENO.exe"), 0) ||
        !escritor.GravarComLacuna(caminho + QStringLiteral("GRANDE.exe"), lacuna) ||
        !PreencherLacuna(caminho + QStringLiteral("GRANDE.exe"), 0x200, lacuna)) {
        std::fprintf(stderr, "não foi possível gravar os módulos em %s\n", qPrintable(caminho));
        return 1;
    }

    QString pequeno;
    QString grande;
    const double referencia = Mediana(repeticoes, [&] { pequeno = TArquivo::Versao(QStringLiteral("PEQUENO"), caminho); });
    const long antes = PicoDeMemoriaKiB();
    const double medido = Mediana(repeticoes, [&] { grande = TArquivo::Versao(QStringLiteral("GRANDE"), caminho); });
    const long depois = PicoDeMemoriaKiB();

    std::printf("versão lida: módulo pequeno %s, módulo de %u MiB %s\n", qPrintable(pequeno), mib, qPrintable(grande));
    std::printf("ler a versão: %u MiB %.3f ms, referência %.3f ms, razão %.1f\n", mib, medido, referencia, medido / referencia);
    std::printf("pico de memória: %.1f MiB antes, %.1f MiB depois (+%.1f MiB)\n", antes / 1024.0, depois / 1024.0,
                (depois - antes) / 1024.0);
    return grande == pequeno ? 0 : 1;
}
