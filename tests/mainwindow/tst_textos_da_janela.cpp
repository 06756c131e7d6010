#include "support/Fixtures.h"

#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/GradeInstalacoes.h"
#include "mainwindow/widgets/PaginaInstalacoes.h"
#include "support/widgets/Imagens.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

// The main window's texts fit where they are drawn, in the faces and at the scale of the machine
// the test runs on (ctest runs it at 100 % and again with QT_SCALE_FACTOR=1.5): every header and
// cell of the installations grid within its column, the grid's columns across its whole width,
// and every tab's caption inside its button, clear of the rounded ends.
class TstTextosDaJanela : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_execucao;

    // Rows with the widest texts each column gets: a long name, versions of four numbers, a
    // release date with two-digit day and month, "Atualizado", "Indisponível" and "Detalhes".
    static TTabelaInstalacoes Tabela(int linhas)
    {
        TTabelaInstalacoes tabela;
        TRetornaVersoes versoes;
        for (int i = 0; i < linhas; ++i) {
            TRegistroInstalacao r;
            r.SiglaSistema = QStringLiteral("VT%1").arg(i);
            r.NomeSistema = i % 2 ? QStringLiteral("Folha de Pagamento") : QStringLiteral("Nota Fiscal Eletrônica");
            r.VersaoCliente = i % 3 ? QStringLiteral("10.20.300.4000") : QStringLiteral("-");
            tabela.Adicionar(r);
            RetornaVersoes::TDados item;
            item.Modulo = r.SiglaSistema;
            item.Versao = i % 3 == 1 ? r.VersaoCliente : QStringLiteral("10.20.300.4001");
            item.Datapub = QDateTime(QDate(2026, 12, 28), QTime(23, 58, 48), Qt::UTC);
            versoes.Dados().push_back(item);
        }
        tabela.AplicarVersoes(versoes, false);
        return tabela;
    }

private slots:
    void initTestCase()
    {
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        qunsetenv("AMBIENTE_SISTEMA");
        CarregarFontes();
        // The run at 150 % must really be at 150 %: a scale that did not reach the program
        // would pass it at 100 % again.
        const QByteArray escala = qgetenv("ORBITEL_ESCALA_ESPERADA");
        QCOMPARE(qApp->devicePixelRatio(), escala.isEmpty() ? 1.0 : escala.toDouble());
    }

    void gradeCabeNaLargura_data()
    {
        QTest::addColumn<int>("linhas");
        QTest::addColumn<bool>("indisponivel");
        QTest::newRow("disponível") << 6 << false;
        QTest::newRow("indisponível") << 6 << true;
        QTest::newRow("com barra de rolagem") << 40 << false;
    }

    void gradeCabeNaLargura()
    {
        QFETCH(int, linhas);
        QFETCH(bool, indisponivel);
        TPastaDeAplicacaoDeTeste pasta;
        TFORM_PRINCIPAL principal(nullptr, std::make_shared<TAutenticacaoRetorno>());
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.PaginaInstalacoes()->MostrarTabela(Tabela(linhas));
        principal.Modelo()->DefinirIndisponivel(indisponivel);
        QApplication::processEvents();
        auto* grade = principal.findChild<TGradeInstalacoes*>(QStringLiteral("SGINSTALACOES"));
        QVERIFY(grade != nullptr);
        const TModeloInstalacoes& modelo = *principal.Modelo();
        QCOMPARE(modelo.columnCount(), 7);
        QCOMPARE(grade->verticalScrollBar()->isVisible(), linhas > 20);

        QHeaderView* cabecalho = grade->horizontalHeader();
        const int margem = grade->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, cabecalho);
        QFont fonte = grade->font();
        fonte.setPointSize(8);
        const QFontMetrics celula(fonte, grade->viewport());
        for (int coluna = 0; coluna < 7; ++coluna) {
            const int largura = grade->columnWidth(coluna);
            const QString titulo = modelo.headerData(coluna, Qt::Horizontal).toString();
            QVERIFY2(cabecalho->fontMetrics().horizontalAdvance(titulo) + 2 * margem <= largura,
                     qPrintable(QStringLiteral("cabeçalho \"%1\" em %2 pixels").arg(titulo).arg(largura)));
            if (coluna == TModeloInstalacoes::ColunaSigla) {
                continue; // an icon, never a text
            }
            // Where the drawing starts the text: after the module's icon, a little in for the
            // download column's words, centred elsewhere (a pixel for each line between cells).
            const int antes = coluna == TModeloInstalacoes::ColunaSistema ? 20 : coluna == TModeloInstalacoes::ColunaBaixar ? 5 : 1;
            for (int linha = 0; linha < modelo.rowCount(); ++linha) {
                const QString texto = modelo.data(modelo.index(linha, coluna)).toString();
                QVERIFY2(antes + celula.horizontalAdvance(texto) + 1 <= largura,
                         qPrintable(QStringLiteral("\"%1\" (linha %2) em %3 pixels").arg(texto).arg(linha).arg(largura)));
            }
        }
        // The columns end where the grid does: no empty strip, nothing pushed out of sight.
        QCOMPARE(cabecalho->length(), grade->viewport()->width());
    }

    void abasCabemNosBotoes()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TFORM_PRINCIPAL principal(nullptr, std::make_shared<TAutenticacaoRetorno>());
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        QApplication::processEvents();
        const QStringList paginas = {QStringLiteral("TS_INSTALACOES"), QStringLiteral("TS_NOVO"), QStringLiteral("TS_HISTORICO"),
                                     QStringLiteral("TS_MEUSDADOS"), QStringLiteral("TS_BACKUP")};
        QWidget* faixa = principal.findChild<QWidget*>(QStringLiteral("PN_ABASINST"));
        QVERIFY(faixa != nullptr);
        int fimDaAnterior = 0;
        for (const QString& pagina : paginas) {
            auto* forma = principal.findChild<QWidget*>(QStringLiteral("SH_") + pagina);
            auto* rotulo = principal.findChild<QLabel*>(QStringLiteral("LB_") + pagina);
            QVERIFY2(forma != nullptr && rotulo != nullptr, qPrintable(pagina));
            const QFontMetrics medidas(rotulo->font(), rotulo);
            // The button's ends are rounded with a radius of 6: the caption stays 4 more clear.
            QVERIFY2(medidas.horizontalAdvance(rotulo->text()) + 2 * 10 <= rotulo->width(),
                     qPrintable(QStringLiteral("\"%1\" em %2 pixels").arg(rotulo->text()).arg(rotulo->width())));
            QVERIFY2(medidas.height() <= rotulo->height(), qPrintable(rotulo->text()));
            QVERIFY2(forma->geometry().contains(rotulo->geometry()), qPrintable(rotulo->text()));
            QVERIFY2(forma->x() > fimDaAnterior, qPrintable(rotulo->text()));
            fimDaAnterior = forma->geometry().right();
        }
        QVERIFY(fimDaAnterior < faixa->width());
    }
};

QTEST_MAIN(TstTextosDaJanela)
#include "tst_textos_da_janela.moc"
