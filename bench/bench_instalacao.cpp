// How long the installation step takes to put a downloaded tree in place (300 files of 64 KiB
// and one of 200 MiB, all-or-nothing through sibling files, moved where the download folder
// shares the volume), against `cp -a` of the same tree into an empty folder, alternating, in the
// same run.
//   build/<preset>/bin/bench_instalacao [rodadas]

#include "download/Instalacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void Gravar(const QString& caminho, const QByteArray& conteudo)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size()) {
        qFatal("cannot write %s", qPrintable(caminho));
    }
}

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir base;
    const QString origem = base.path() + QStringLiteral("/origem/");
    const QByteArray pequeno(64 * 1024, 'p');
    for (int i = 0; i < 300; ++i) {
        Gravar(origem + QStringLiteral("Sub%1/arquivo%2.dll").arg(i % 10).arg(i), pequeno);
    }
    Gravar(origem + QStringLiteral("grande.exe"), QByteArray(200 * 1024 * 1024, 'g'));

    std::vector<double> nossos, referencias;
    for (int r = 0; r < rodadas; ++r) {
        const QString aplicacao = base.path() + QStringLiteral("/aplicacao%1/").arg(r);
        QDir().mkpath(aplicacao);
        qputenv("ORBITEL_DIRETORIO", QFile::encodeName(aplicacao));
        // The step replaces files that are there, as an update does.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), origem + QLatin1Char('.'), aplicacao});
        // The step moves the downloaded files into place where it can: each round stages its own.
        const QString baixados = base.path() + QStringLiteral("/baixados%1/").arg(r);
        QDir().mkpath(baixados);
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), origem + QLatin1Char('.'), baixados});
        QElapsedTimer relogio;
        relogio.start();
        TPlanoDeInstalacao plano;
        plano.PastaTemp = baixados;
        QDirIterator arquivos(baixados, QDir::Files, QDirIterator::Subdirectories);
        while (arquivos.hasNext()) {
            const QString arquivo = arquivos.next();
            plano.Arquivos.push_back({arquivo, aplicacao + QDir(baixados).relativeFilePath(arquivo)});
        }
        TEtapaDeInstalacao(plano, TMaquinaDaInstalacao{}).CopiarArquivosBaixados();
        nossos.push_back(static_cast<double>(relogio.nsecsElapsed()) / 1e6);

        const QString destino = base.path() + QStringLiteral("/cp%1/").arg(r);
        QDir().mkpath(destino);
        relogio.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), origem + QLatin1Char('.'), destino});
        referencias.push_back(static_cast<double>(relogio.nsecsElapsed()) / 1e6);
        QDir(aplicacao).removeRecursively();
        QDir(baixados).removeRecursively();
        QDir(destino).removeRecursively();
    }
    const double nosso = Mediana(nossos), referencia = Mediana(referencias);
    std::printf("install 300 x 64 KiB + 200 MiB: %.0f ms; cp -a: %.0f ms; ratio %.2f (medians of %d)\n", nosso, referencia,
                nosso / referencia, rodadas);
    return 0;
}
