/*
 * Checks the download history from the bytes on disk up to the grid that shows them. The storage
 * tests open a temporary application folder, fill the record held by TArquivoHistorico, call
 * Salvar and compare raw bytes, so line order and encoding are checked together. The parsing tests
 * call DividirLinhaDoHistorico and LinhasDaGradeHistorico without a file, and the last test runs
 * the whole path through the page and its model. Where a file is involved, the folder object comes
 * first, because the history object and the page find their file through it.
 */
#include "support/Fixtures.h"

#include "download/Historico.h"
#include "mainwindow/ModeloHistorico.h"
#include "mainwindow/widgets/PaginaHistorico.h"
#include "support/Espera.h"
#include "escrita/Excecoes.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTest>


// The download history: the file "historico" newest first in the encoding it was read in, and
// the grid's split of each line.
class TstHistorico : public QObject
{
    Q_OBJECT

private:
    // Replaces all five fields of the pending record and saves it as one line. The date is fixed
    // so that the expected file contents can be written out byte for byte.
    static void Registrar(TArquivoHistorico& arquivo, const QString& sistema, const QString& tipo, const QString& atual,
                          const QString& baixada)
    {
        arquivo.Historico() = {QStringLiteral("14/12/2026 10:00:00"), sistema, tipo, atual, baixada};
        arquivo.Salvar();
    }

private slots:
    void doisModulosFicamNaOrdemInversaAoTopo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Seeded without a byte order mark and with one byte per accented letter, so the test also
        // shows that old lines survive two saves unchanged.
        pasta.Escrever(QStringLiteral("historico"), "antigo|VE|Atualiza\xE7\xE3o|1|2\r\n");
        TArquivoHistorico arquivo;
        Registrar(arquivo, QStringLiteral("VE"), QString::fromUtf16(TTextosHistorico::kAtualizacao), QStringLiteral("3.0.0.1"),
                  QStringLiteral("3.0.0.2"));
        Registrar(arquivo, QStringLiteral("FI"), QString::fromUtf16(TTextosHistorico::kNovaInstalacao), QStringLiteral("-"),
                  QStringLiteral("1.0.0.0"));

        // A new line above the others, in the 8-bit code page, CR LF after every line.
        QCOMPARE(pasta.Ler(QStringLiteral("historico")),
                 QByteArray("14/12/2026 10:00:00|FI|Nova Instala\xE7\xE3o|-|1.0.0.0\r\n"
                            "14/12/2026 10:00:00|VE|Atualiza\xE7\xE3o|3.0.0.1|3.0.0.2\r\n"
                            "antigo|VE|Atualiza\xE7\xE3o|1|2\r\n"));
        QCOMPARE(arquivo.CarregarHistorico().size(), 3);
        // The oldest line comes last, and its bytes E7 E3 come back decoded as "çã".
        QCOMPARE(arquivo.CarregarHistorico().constLast(), QStringLiteral("antigo|VE|Atualização|1|2"));
    }

    void arquivoComMarcaEGravadoNaMesmaCodificacao_data()
    {
        QTest::addColumn<QByteArray>("antes");
        QTest::addColumn<QByteArray>("depois");
        // The literal is split after \xBF because the next letter, "a" or "d", is a hex digit and
        // would be taken into the escape.
        QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF" "a|\xC3\xA9|c|d|e\r\n")
                               << QByteArray("\xEF\xBB\xBF" "d|S|Nova Instala\xC3\xA7\xC3\xA3o|-|1\r\na|\xC3\xA9|c|d|e\r\n");
        // The lengths are explicit because a QByteArray built from a plain char pointer stops at
        // the first zero byte. The result is 2 bytes of mark, 25 UTF-16 units for the new line
        // with its CR LF (23 + 2), and 6 bytes for the old line. The split before "1" keeps \0
        // from being read as the octal escape \01.
        QTest::newRow("utf-16le") << QByteArray("\xFF\xFE" "a\0\r\0\n\0", 8)
                                  << QByteArray("\xFF\xFE" "d\0|\0S\0|\0N\0o\0v\0a\0 \0I\0n\0s\0t\0a\0l\0a\0\xE7\0\xE3\0o\0|\0-\0|\0" "1\0\r\0\n\0"
                                                "a\0\r\0\n\0", 2 + 2 * 25 + 6);
        // Empty input means that no file is written at all; the new file then gets the 8-bit
        // encoding and no mark.
        QTest::newRow("sem arquivo") << QByteArray() << QByteArray("d|S|Nova Instala\xE7\xE3o|-|1\r\n");
    }

    void arquivoComMarcaEGravadoNaMesmaCodificacao()
    {
        QFETCH(QByteArray, antes);
        QFETCH(QByteArray, depois);
        TPastaDeAplicacaoDeTeste pasta;
        if (!antes.isEmpty()) {
            pasta.Escrever(QStringLiteral("historico"), antes);
        }
        TArquivoHistorico arquivo;
        arquivo.Historico() = {QStringLiteral("d"), QStringLiteral("S"), QString::fromUtf16(TTextosHistorico::kNovaInstalacao),
                               QStringLiteral("-"), QStringLiteral("1")};
        arquivo.Salvar();
        QCOMPARE(pasta.Ler(QStringLiteral("historico")), depois);
    }

    void campoComQuebraDeLinhaNaoForjaOutroRegistro()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TArquivoHistorico arquivo;
        // Written as it stands, the CR LF in the system name would end the record early and the
        // rest would load as a second line; exactly one record must come back.
        Registrar(arquivo, QStringLiteral("VE\r\nforjado|x|y|z|w"), QStringLiteral("t"), QStringLiteral("-"), QStringLiteral("1"));
        QCOMPARE(arquivo.CarregarHistorico().size(), 1);
    }

    void arquivoQueNaoPodeSerLidoOuGravadoLevantaErro()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // The parent folder does not exist, so the save cannot create the file and has to throw
        // instead of losing the record silently.
        TArquivoHistorico semPasta(pasta.Arquivo(QStringLiteral("nao-existe/historico")));
        semPasta.Historico().Sistema = QStringLiteral("VE");
        QVERIFY_THROWS_EXCEPTION(EErro, semPasta.Salvar());

        // A directory takes the file's name, so the path exists but cannot be read as a file. That
        // must be an error, unlike a file that is simply absent.
        QVERIFY(QDir(pasta.Caminho()).mkdir(QStringLiteral("historico")));
        TArquivoHistorico pastaNoLugar;
        QVERIFY_THROWS_EXCEPTION(EErro, pastaNoLugar.CarregarHistorico());
    }

    void pecasDaLinha_data()
    {
        QTest::addColumn<QString>("linha");
        QTest::addColumn<QStringList>("pecas");
        QTest::newRow("cinco") << QStringLiteral("a|b|c|d|e") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
        // Empty pieces are dropped, not kept as blank columns: six fields with one empty give five
        // pieces.
        QTest::newRow("vazia no meio") << QStringLiteral("a|b||c|d|e") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
        // Blanks are trimmed only in front of a piece; the one after "b c" stays.
        QTest::newRow("brancos antes") << QStringLiteral("  a|  b c |c") << QStringList{QStringLiteral("a"), QStringLiteral("b c "), QStringLiteral("c")};
        // A separator between matching single or double quotes does not split, and the quotes
        // remain part of the piece.
        QTest::newRow("aspas protegem") << QStringLiteral("a|\"b|c\"|'d|'|e") << QStringList{QStringLiteral("a"), QStringLiteral("\"b|c\""), QStringLiteral("'d|'"), QStringLiteral("e")};
        // An unclosed quote protects everything up to the end of the line, so only two pieces
        // result.
        QTest::newRow("aspa sem par") << QStringLiteral("a|\"b|c|d|e") << QStringList{QStringLiteral("a"), QStringLiteral("\"b|c|d|e")};
        QTest::newRow("quebras separam") << QStringLiteral("a\rb\nc") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("nada") << QStringLiteral(" | |") << QStringList{};
    }

    void pecasDaLinha()
    {
        QFETCH(QString, linha);
        QFETCH(QStringList, pecas);
        QCOMPARE(DividirLinhaDoHistorico(linha), pecas);
    }

    void linhaCurtaEncerraOPreenchimento()
    {
        // The second line has three pieces where five are needed. Filling stops there: its own row
        // and the valid line after it stay empty, yet the grid still has one row per line.
        const auto grade = LinhasDaGradeHistorico(
            {QStringLiteral("1|2|3|4|5"), QStringLiteral("a|b|c"), QStringLiteral("6|7|8|9|10")});
        QCOMPARE(grade.size(), std::size_t(3));
        QCOMPARE(grade[0][4], QStringLiteral("5"));
        QVERIFY(grade[1][0].isEmpty() && grade[2][0].isEmpty());
        // No lines still give one row, the empty one that the page shows when there is no history.
        QCOMPARE(LinhasDaGradeHistorico({}).size(), std::size_t(1));
    }

    void paginaMostraMilLinhas()
    {
        TPastaDeAplicacaoDeTeste pasta;
        QByteArray conteudo;
        for (int i = 0; i < 1000; ++i) {
            // The line number goes into the first field, so a cell's text tells which line of the
            // file it came from.
            conteudo += QByteArray::number(i) + "|VE|Atualiza\xE7\xE3o|1|2\r\n";
        }
        pasta.Escrever(QStringLiteral("historico"), conteudo);

        // The first callback waits for the loading task, so the rows can be checked as soon as
        // CarregarHistoricoEmThread returns.
        TPaginaHistorico pagina(nullptr, {[](const QFuture<void>& tarefa) { AguardarTarefa(tarefa); }, [] { return false; }});
        TModeloHistorico* modelo = pagina.Modelo();
        QCOMPARE(modelo->rowCount(), 1);
        QCOMPARE(modelo->columnCount(), 8);
        pagina.ConfigurarGrade();
        pagina.CarregarHistoricoEmThread();

        QCOMPARE(modelo->rowCount(), 1000);
        QCOMPARE(modelo->columnCount(), 5);
        QCOMPARE(modelo->index(999, 0).data().toString(), QStringLiteral("999"));
        QCOMPARE(modelo->index(0, 2).data().toString(), QStringLiteral("Atualização"));
        QCOMPARE(modelo->headerData(0, Qt::Horizontal).toString(), QStringLiteral("            Data e Hora"));
        QCOMPARE(modelo->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
        // Row colours alternate, with even rows white and odd rows in the tinted shade.
        QCOMPARE(modelo->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF0, 0xF8, 0xFF));
        QCOMPARE(pagina.Grade()->columnWidth(0), 150);
        QCOMPARE(pagina.Grade()->columnWidth(2), 120);

        // The file gone: one empty row again.
        QFile::remove(pasta.Arquivo(QStringLiteral("historico")));
        pagina.CarregarHistoricoEmThread();
        QCOMPARE(modelo->rowCount(), 1);
        QVERIFY(modelo->index(0, 0).data().toString().isEmpty());
    }
};

QTEST_MAIN(TstHistorico)
#include "tst_historico.moc"
