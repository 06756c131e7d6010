// How long the UI thread is held while the history page loads 100,000 lines and while the user
// scrolls through them, against the same texts put into a QTableWidget item by item on the UI
// thread (what a grid of one item per cell costs), measured in the same run.
//   QT_QPA_PLATFORM=offscreen build/release/bin/bench_historico [linhas]

#include "mainwindow/ModeloHistorico.h"
#include "mainwindow/widgets/PaginaHistorico.h"
#include "formatos/Codificacao1252.h"
#include "support/Espera.h"

#include "IntervaloDaInterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {


// Scrolls from top to bottom a page at a time, painting each step as the screen would; the
// longest step, in milliseconds.
double Rolar(QAbstractItemView* grade)
{
    QScrollBar* barra = grade->verticalScrollBar();
    double maior = 0;
    for (int valor = 0; valor <= barra->maximum(); valor += std::max(1, barra->pageStep() * 97)) {
        QElapsedTimer relogio;
        relogio.start();
        barra->setValue(valor);
        grade->viewport()->repaint();
        QCoreApplication::processEvents();
        maior = std::max(maior, static_cast<double>(relogio.nsecsElapsed()) / 1e6);
    }
    return maior;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int linhas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    QTemporaryDir pasta;
    qputenv("ORBITEL_DIRETORIO", pasta.path().toUtf8());
    QByteArray conteudo;
    for (int i = 0; i < linhas; ++i) {
        conteudo += "14/12/2026 10:" + QByteArray::number(i % 60) + ":00|VT" + QByteArray::number(i % 18) +
                    "|Atualiza\xE7\xE3o|3.1.0." + QByteArray::number(i % 100) + "|3.1.1.0\r\n";
    }
    QFile arquivo(pasta.filePath(QStringLiteral("historico")));
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size()) {
        std::fprintf(stderr, "cannot write the history file\n");
        return 1;
    }
    arquivo.close();

    TPaginaHistorico pagina(nullptr, {[](const QFuture<void>& tarefa) { AguardarTarefa(tarefa); }, [] { return false; }});
    pagina.resize(794, 461);
    pagina.ConfigurarGrade();
    pagina.show();
    // The page's first paint (fonts, style, the busy indicator's frames) happens once per window,
    // whatever is loaded: done before the probe, so the figure is the load's own.
    pagina.repaint();
    QCoreApplication::processEvents();
    QElapsedTimer total;
    total.start();
    const double carga = MaiorIntervalo([&] { pagina.CarregarHistoricoEmThread(); });
    const double tempoCarga = static_cast<double>(total.nsecsElapsed()) / 1e6;
    if (pagina.Modelo()->rowCount() != linhas) {
        std::fprintf(stderr, "loaded %d rows of %d\n", pagina.Modelo()->rowCount(), linhas);
        return 1;
    }
    const double rolagem = Rolar(pagina.Grade());

    // Reference: the same rows as one item per cell, filled on the UI thread.
    const auto grade = LinhasDaGradeHistorico(TCodificacao1252::Decodificar(conteudo).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    QTableWidget tabela(0, 5);
    tabela.resize(762, 404);
    tabela.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tabela.verticalHeader()->setDefaultSectionSize(24);
    tabela.show();
    total.restart();
    const double cargaReferencia = MaiorIntervalo([&] {
        tabela.setRowCount(static_cast<int>(grade.size()));
        for (int r = 0; r < static_cast<int>(grade.size()); ++r) {
            for (int c = 0; c < 5; ++c) {
                tabela.setItem(r, c, new QTableWidgetItem(grade[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
            }
        }
        QCoreApplication::processEvents();
    });
    const double rolagemReferencia = Rolar(&tabela);

    std::printf("history of %d lines (load %.0f ms in all)\n", linhas, tempoCarga);
    std::printf("longest UI-thread block while loading:   %7.1f ms (item grid: %7.1f ms, ratio %.3f)\n", carga,
                cargaReferencia, carga / cargaReferencia);
    std::printf("longest UI-thread block while scrolling: %7.1f ms (item grid: %7.1f ms, ratio %.3f)\n", rolagem,
                rolagemReferencia, rolagem / rolagemReferencia);
    std::printf("budget 50 ms: %s\n", std::max(carga, rolagem) <= 50.0 ? "met" : "NOT met");
    return 0;
}
