// What reading an INI file costs, against reading the same file with QFile::readAll and
// splitting it into lines, measured in the same run. Prints ratios only: no absolute figure is
// meant to be compared across machines.
//   build/release/bin/bench_ini gerar <pasta>            writes quebras.ini and chaves.ini
//   build/release/bin/bench_ini comparar <arquivo> [n]   median time of n reads of each, and the ratio
//   build/release/bin/bench_ini referencia|ini <arquivo> one read, for /usr/bin/time -v (peak memory)
// bench/bench_ini.sh runs all of it.

#include "formatos/ArquivoIni.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool Gravar(const QString& caminho, const QByteArray& conteudo)
{
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::WriteOnly) && arquivo.write(conteudo) == conteudo.size();
}

int Gerar(const QString& pasta)
{
    // 10 MB of line breaks.
    if (!Gravar(pasta + QStringLiteral("/quebras.ini"), QByteArray(10'000'000, '\n'))) {
        return 1;
    }
    // A million keys in one section.
    QByteArray chaves = "[Secao]\r\n";
    chaves.reserve(30'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
        chaves += "Chave" + QByteArray::number(i) + "=Valor" + QByteArray::number(i) + "\r\n";
    }
    return Gravar(pasta + QStringLiteral("/chaves.ini"), chaves) ? 0 : 1;
}

qsizetype Referencia(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> linhas = arquivo.readAll().split('\n');
    return linhas.size();
}

qsizetype Ini(const QString& caminho)
{
    const TArquivoIni ini(caminho, TArquivoIni::TModo::AoSalvar);
    // One look-up of the last key, as a reader of the file would make.
    return ini.LerTexto(QStringLiteral("Secao"), QStringLiteral("Chave999999")).size() + ini.Secoes().size();
}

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

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "uso: bench_ini gerar <pasta> | comparar <arquivo> [n] | referencia|ini <arquivo>\n");
        return 2;
    }
    const QByteArray modo = argv[1];
    const QString caminho = QFile::decodeName(argv[2]);
    if (modo == "gerar") {
        return Gerar(caminho);
    }
    if (modo == "referencia") {
        return Referencia(caminho) < 0 ? 1 : 0;
    }
    if (modo == "ini") {
        return Ini(caminho) < 0 ? 1 : 0;
    }
    if (modo == "comparar") {
        const int repeticoes = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 5;
        const double referencia = Mediana(repeticoes, [&] { Referencia(caminho); });
        const double ini = Mediana(repeticoes, [&] { Ini(caminho); });
        std::printf("%s: leitura do INI / readAll+split = %.1f (mediana de %d)\n", argv[2], ini / referencia, repeticoes);
        return 0;
    }
    return 2;
}
