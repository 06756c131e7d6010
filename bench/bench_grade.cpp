// How the installations grid paints 1,000 rows, against a plain QTableWidget holding the same
// texts painted the same way in the same run. Prints the ratio; no absolute figure is meant to
// be compared across machines.
//   QT_QPA_PLATFORM=offscreen build/release/bin/bench_grade [repetições]

#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/GradeInstalacoes.h"
#include "support/widgets/Imagens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

TTabelaInstalacoes Tabela(int linhas)
{
    TTabelaInstalacoes tabela;
    TRetornaVersoes versoes;
    for (int i = 0; i < linhas; ++i) {
        TRegistroInstalacao r;
        r.SiglaSistema = QStringLiteral("VT%1").arg(i, 4, 10, QLatin1Char('0'));
        r.NomeSistema = QStringLiteral("Sistema %1").arg(i);
        r.VersaoCliente = i % 5 == 0 ? QStringLiteral("-") : QStringLiteral("3.%1").arg(i % 20);
        tabela.Adicionar(r);
        RetornaVersoes::TDados item;
        item.Modulo = r.SiglaSistema;
        item.Versao = QStringLiteral("3.%1").arg(i % 23);
        item.Datapub = QDateTime(QDate(2026, 12, 1), QTime(14, 30), Qt::UTC);
        versoes.Dados().push_back(item);
    }
    tabela.AplicarVersoes(versoes, false);
    return tabela;
}

// Median of several timed runs of `trabalho`, in milliseconds.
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
    QApplication app(argc, argv);
    CarregarFontes();
    const int repeticoes = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    constexpr int kLinhas = 1000;
    const TTabelaInstalacoes tabela = Tabela(kLinhas);

    TModeloInstalacoes modelo;
    TGradeInstalacoes grade;
    grade.DefinirModelo(&modelo);
    grade.resize(778, 392);
    QTableWidget referencia(kLinhas, 7);
    referencia.resize(778, 392);
    referencia.verticalHeader()->hide();
    referencia.verticalHeader()->setDefaultSectionSize(24);

    // Filling: the load's last step against setting the same texts item by item.
    const double encherGrade = Mediana(repeticoes, [&] {
        modelo.Limpar();
        modelo.Configurar();
        modelo.Preencher(tabela);
        modelo.DefinirIndisponivel(false);
    });
    const double encherReferencia = Mediana(repeticoes, [&] {
        referencia.clearContents();
        for (int i = 0; i < kLinhas; ++i) {
            for (int c = 0; c < 7; ++c) {
                referencia.setItem(i, c, new QTableWidgetItem(modelo.Celula(i, c)));
            }
        }
    });

    // Painting a screenful, scrolled through the whole table.
    QPixmap tela(778, 392);
    auto pintar = [&tela](QAbstractItemView& vista, int passo) {
        for (int linha = 0; linha < kLinhas; linha += passo) {
            vista.scrollTo(vista.model()->index(linha, 0), QAbstractItemView::PositionAtTop);
            vista.render(&tela);
        }
    };
    const double pintarGrade = Mediana(repeticoes, [&] { pintar(grade, 50); });
    const double pintarReferencia = Mediana(repeticoes, [&] { pintar(referencia, 50); });

    std::printf("preencher %d linhas: grade %.2f ms, referência %.2f ms, razão %.2f\n", kLinhas, encherGrade, encherReferencia,
                encherGrade / encherReferencia);
    std::printf("pintar 20 telas: grade %.2f ms, referência %.2f ms, razão %.2f\n", pintarGrade, pintarReferencia,
                pintarGrade / pintarReferencia);
    return 0;
}
