/*
 * Checks the table of a customer's modules at two levels. The first tests build the table and its
 * model from hand-made JSON lists and fake executables, then compare cells, colours and roles row
 * by row. The later ones open the real main window against a local HTTPS server, load it, and
 * drive the grid with mouse, wheel and keys. Both levels rest on one order: the application folder
 * and its modules must be written before a load, because the load reads the installed versions and
 * settles what is offered and ticked. The last test runs a logoff and a new login while a load is
 * still under way.
 */
#include "comum/EscritorPE.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "app/widgets/FormLogin.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/GradeInstalacoes.h"
#include "support/Arquivo.h"
#include "support/Sessao.h"
#include "support/widgets/Desenhados.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

// The installations table: installed and published versions compared as text, what each row
// offers, and the grid's clicks; and the load through the main window against a local server.
class TstInstalacoes : public QObject
{
    Q_OBJECT

private:
    // Serves as the runtime directory of the whole run. It is a member, not a local of
    // initTestCase, because a QTemporaryDir deletes its folder when destroyed and the environment
    // variable would then point to nothing.
    QTemporaryDir m_execucao;

    // Writes a stand-alone executable named after the module, with versao as its product version.
    // A test that expects a module to be missing simply does not call this.
    static void EscreverModulo(const TPastaDeAplicacaoDeTeste& pasta, const QString& sigla, const TQuatroNumeros& versao)
    {
        TEscritorPE pe;
        pe.versaoDoProduto = versao;
        pe.versaoDoArquivo = {9, 9, 9, 9}; // the product version is the one that counts
        pasta.Escrever(sigla + QStringLiteral(".exe"), pe.Gerar());
    }

    // Builds a reply in the shape the version lists use, from pairs of module and version. The
    // texts go in unescaped, so they must hold no quote or backslash. An empty list gives
    // {"dados":[]}, and the publication date is the same in each entry.
    static QByteArray Lista(const QList<QPair<QString, QString>>& itens)
    {
        QByteArray json = "{\"dados\":[";
        for (qsizetype i = 0; i < itens.size(); ++i) {
            // The comma goes before an entry, and the first has none, so two items give a,b with
            // nothing trailing. Both placeholders are filled by one arg call, so a "%2" inside a
            // module name would not be replaced.
            json += (i ? "," : "") + QStringLiteral(R"({"modulo":"%1","versao":"%2","datapub":"2026-12-01T14:30:00.000Z"})")
                                         .arg(itens[i].first, itens[i].second)
                                         .toUtf8();
        }
        return json + "]}";
    }

    // Makes a customer with one product for each code, in the order given. The tests address rows
    // by number and count on the table keeping that order.
    static std::shared_ptr<TAutenticacaoRetorno> Cliente(const QStringList& codigos)
    {
        auto cliente = std::make_shared<TAutenticacaoRetorno>();
        cliente->Dados().Numero = QStringLiteral("12.345.678/0001-95");
        for (const QString& codigo : codigos) {
            AutenticacaoRetornoJson::TProdutos produto;
            produto.Codigo = codigo;
            produto.Descricao = QStringLiteral("Sistema ") + codigo;
            cliente->Dados().Produtos().push_back(produto);
        }
        return cliente;
    }

    // Loads the table the way the main window does, without the network.
    static TModeloInstalacoes* Carregar(QObject* dono, TTabelaInstalacoes& tabela, const std::shared_ptr<TAutenticacaoRetorno>& cliente,
                                       const QByteArray& gerais, const QByteArray& especificas, bool zentra = false)
    {
        // An empty QByteArray is a legal argument here too: listaGeralVaziaDeixaIndisponivel
        // passes one for the customer's own list.
        TRetornaVersoes listaGeral;
        listaGeral.SetAsJson(QString::fromUtf8(gerais));
        TRetornaVersoes listaEspecifica;
        listaEspecifica.SetAsJson(QString::fromUtf8(especificas));
        // The installed version is looked up here, once for each module accepted, so the caller
        // must have its test folder ready. A module with no executable comes back as "-".
        tabela = CarregarSistemasDoCliente(cliente->Dados(), zentra, [](const QString& s) { return TArquivo::Versao(s, QString()); });
        // The general list goes first and the customer's own second, so that the second wins where
        // both name a module. With 5.001 in the first and 5.1 in the second, the row ends with 5.1
        // and the mark "S"; swapping the calls would change that.
        tabela.AplicarVersoes(listaGeral, false);
        tabela.AplicarVersoes(listaEspecifica, true);
        // The model belongs to dono and goes away with it; the caller gets a pointer it must not
        // delete. The table itself is returned through the tabela reference, so a test can look at
        // both.
        auto* modelo = new TModeloInstalacoes(dono);
        modelo->Limpar();
        modelo->Configurar();
        modelo->Preencher(tabela);
        // Availability hangs on the general list alone. Entries in the customer's own list do not
        // make the table available when the general one is empty.
        modelo->DefinirIndisponivel(listaGeral.Dados().empty());
        return modelo;
    }

private slots:
    void initTestCase()
    {
        // A runtime directory is expected to be open to its owner only, so the permissions are set
        // before the variable names it.
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        // Drops a value inherited from the shell, which could otherwise make results differ from
        // one machine to another.
        qunsetenv("AMBIENTE_SISTEMA");
    }

    // Pins down that Menor is a strict "less than" on characters, not on numbers. What a row
    // offers, and whether it starts out ticked, follows from this order, so a numeric comparison
    // would change the table's results.
    void comparacaoDeVersoesComoTexto()
    {
        using TComparacaoDeVersoes::Menor;
        // At the third character '9' is greater than '1', so 3.9 counts as newer than 3.10.
        QVERIFY(!Menor(QStringLiteral("3.9"), QStringLiteral("3.10")));
        QVERIFY(Menor(QStringLiteral("3.17"), QStringLiteral("3.18")));
        // A hyphen sorts before the digits, which is how a module that is not installed comes out
        // older than a published version.
        QVERIFY(Menor(QStringLiteral("-"), QStringLiteral("0.1")));
        // The empty text sorts before everything else, even before the hyphen.
        QVERIFY(Menor(QString(), QStringLiteral("-")));
        // When one text is the beginning of the other, the shorter is the lesser.
        QVERIFY(Menor(QStringLiteral("3.1"), QStringLiteral("3.17")));
        // Equal versions are not "less", so an installed module at the published version is not
        // offered.
        QVERIFY(!Menor(QStringLiteral("3.17"), QStringLiteral("3.17")));
    }

    // Each row gives what is installed and published, then what the table and model must make of
    // it. The two booleans differ on purpose: a row can be offered without starting out ticked.
    void linhas_data()
    {
        QTest::addColumn<QList<int>>("instalada"); // empty: not installed
        QTest::addColumn<QString>("geral");        // empty: no list names it
        QTest::addColumn<QString>("especifica");
        QTest::addColumn<QString>("versaoCliente");
        QTest::addColumn<bool>("ofertada");
        QTest::addColumn<bool>("marcada");
        // The word displayed in the download column; it is empty where a box takes its place.
        QTest::addColumn<QString>("coluna5");
        QTest::addColumn<QString>("disponivel");
        // Which list set the version: "S" for the customer's own, "N" for the general one, empty
        // when neither names the module.
        QTest::addColumn<QString>("especial");
        QTest::addColumn<QColor>("cor");
        // Green stands for up to date, red for installed but outdated, and black for not
        // installed.
        const QColor verde(0, 0x80, 0), vermelho(0xFF, 0, 0), preto(Qt::black);
        QTest::newRow("3.17 e 3.17") << QList<int>{3, 17, 0, 0} << QStringLiteral("3.17") << QString() << QStringLiteral("3.17")
                                     << false << false << QStringLiteral("Atualizado") << QStringLiteral("-") << QStringLiteral("N") << verde;
        // Follows from the text comparison: 3.9 is not less than 3.10, so nothing is offered and
        // the row reads as up to date.
        QTest::newRow("3.9 e 3.10") << QList<int>{3, 9, 0, 0} << QStringLiteral("3.10") << QString() << QStringLiteral("3.9") << false
                                    << false << QStringLiteral("Atualizado") << QStringLiteral("-") << QStringLiteral("N") << verde;
        // 3.17 is less than 3.18 and the module is installed, so the row is offered and starts out
        // ticked.
        QTest::newRow("3.17 e 3.18") << QList<int>{3, 17, 0, 0} << QStringLiteral("3.18") << QString() << QStringLiteral("3.17") << true
                                     << true << QString() << QStringLiteral("3.18") << QStringLiteral("N") << vermelho;
        // No executable is written, so the version is "-". That is less than 5.00 and the row is
        // offered, but a module the customer has not installed starts out unticked.
        QTest::newRow("não instalado") << QList<int>{} << QStringLiteral("5.00") << QString() << QStringLiteral("-") << true << false
                                       << QString() << QStringLiteral("5.00") << QStringLiteral("N") << preto;
        // Neither list names the module, so there is nothing to compare with. The row still reads
        // "Atualizado" rather than "Indisponível", because the general list has another entry.
        QTest::newRow("sem versão publicada") << QList<int>{5, 0, 0, 0} << QString() << QString() << QStringLiteral("5.00") << false
                                              << false << QStringLiteral("Atualizado") << QStringLiteral("-") << QString() << verde;
        // The general list matches the installed 5.001 and would offer nothing. The customer's own
        // 5.1 replaces it, and 5.001 is less than 5.1 because '0' sorts before '1', so the row is
        // offered and ticked.
        QTest::newRow("nas duas listas") << QList<int>{5, 0, 0, 1} << QStringLiteral("5.001") << QStringLiteral("5.1")
                                         << QStringLiteral("5.001") << true << true << QString() << QStringLiteral("5.1")
                                         << QStringLiteral("S") << vermelho;
    }

    // Runs one data row through the same steps as a real load and checks the record, the stored
    // cells and the displayed roles. The customer has a single product, so row 0 is the one under
    // test.
    void linhas()
    {
        QFETCH(QList<int>, instalada);
        QFETCH(QString, geral);
        QFETCH(QString, especifica);
        TPastaDeAplicacaoDeTeste pasta;
        // An empty list means not installed, so no file is written and the indexes below are not
        // reached.
        if (!instalada.isEmpty()) {
            EscreverModulo(pasta, QStringLiteral("VTMOD"),
                           {quint16(instalada[0]), quint16(instalada[1]), quint16(instalada[2]), quint16(instalada[3])});
        }
        // Another module keeps the general list from being empty, so the table stays available.
        QList<QPair<QString, QString>> gerais = {{QStringLiteral("OUTRO"), QStringLiteral("1.0")}};
        if (!geral.isEmpty()) {
            gerais << qMakePair(QStringLiteral("VTMOD"), geral);
        }
        // Left empty when the data row has no version of its own, which still yields a well-formed
        // list with no entries.
        QList<QPair<QString, QString>> especificas;
        if (!especifica.isEmpty()) {
            especificas << qMakePair(QStringLiteral("VTMOD"), especifica);
        }
        TTabelaInstalacoes tabela;
        QObject dono;
        TModeloInstalacoes* m = Carregar(&dono, tabela, Cliente({QStringLiteral("VTMOD")}), Lista(gerais), Lista(especificas));
        const QModelIndex c5 = m->index(0, TModeloInstalacoes::ColunaBaixar);
        QTEST(tabela.Registros()[0].VersaoCliente, "versaoCliente");
        QTEST(m->Ofertada(0), "ofertada");
        QTEST(tabela.Registros()[0].Marcado(), "marcada");
        QTEST(c5.data().toString(), "coluna5");
        // Celula reads the text the model stores, while data() gives what is displayed. The two
        // can differ, as the unavailable table shows.
        QTEST(m->Celula(0, TModeloInstalacoes::ColunaDisponivel), "disponivel");
        QTEST(tabela.Registros()[0].VersaoEspecifica, "especial");
        QTEST(m->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), "cor");
        // Fetched as plain values because the roles below are worked out from them. The box role
        // has three answers: 1 for ticked, 0 for unticked and -1 for no box at all.
        QFETCH(bool, ofertada);
        QFETCH(bool, marcada);
        // An offered row shows its box; a row that is not shows the link and the start icon.
        QCOMPARE(c5.data(TModeloInstalacoes::PapelCaixa).toInt(), ofertada ? (marcada ? 1 : 0) : -1);
        QCOMPARE(m->index(0, TModeloInstalacoes::ColunaDetalhes).data(TModeloInstalacoes::PapelLink).toBool(), !ofertada);
        QCOMPARE(m->index(0, 0).data(TModeloInstalacoes::PapelMostrarIniciar).toBool(), !ofertada);
        if (!ofertada) {
            // With nothing to download, the release date gives way to "-" and the details cell
            // carries its link text.
            QCOMPARE(m->Celula(0, TModeloInstalacoes::ColunaLiberacao), QStringLiteral("-"));
            QCOMPARE(m->index(0, TModeloInstalacoes::ColunaDetalhes).data().toString(), QStringLiteral("Detalhes"));
        } else {
            // The date comes from the one Lista puts in its entries, 2026-12-01T14:30, rewritten
            // with the day first.
            QCOMPARE(m->Celula(0, TModeloInstalacoes::ColunaLiberacao), QStringLiteral("01/12/2026 14:30:00"));
        }
    }

    // An empty general list turns the whole table unavailable. The display then hides what the
    // model still stores, so both sides are checked.
    void listaGeralVaziaDeixaIndisponivel()
    {
        TPastaDeAplicacaoDeTeste pasta;
        EscreverModulo(pasta, QStringLiteral("VTMOD"), {3, 17, 0, 0});
        TTabelaInstalacoes tabela;
        QObject dono;
        TModeloInstalacoes* m = Carregar(&dono, tabela, Cliente({QStringLiteral("VTMOD")}), "{\"dados\":[]}", QByteArray());
        QVERIFY(m->Indisponivel());
        QCOMPARE(m->index(0, TModeloInstalacoes::ColunaBaixar).data().toString(), QStringLiteral("Indisponível"));
        QCOMPARE(m->index(0, TModeloInstalacoes::ColunaInstalada).data().toString(), QStringLiteral("-"));
        // The stored cell keeps the real version although the display shows "-", so the file was
        // read and only its presentation changed.
        QCOMPARE(m->Celula(0, TModeloInstalacoes::ColunaInstalada), QStringLiteral("3.17"));
        QCOMPARE(m->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));
        QCOMPARE(m->Largura(TModeloInstalacoes::ColunaBaixar), 80);
        // Unlike an up-to-date row, an unavailable one has no details link, although neither is
        // offered.
        QVERIFY(!m->index(0, TModeloInstalacoes::ColunaDetalhes).data(TModeloInstalacoes::PapelLink).toBool());
    }

    // Checks which products become rows. Codes holding a path or drive part are dropped, since a
    // code also becomes a file name, as in B.exe. The flag then narrows what is left: without it
    // VTBXA and VTFAT remain, with it just VTFAT.
    void nomesCodigosEAmbienteZentra()
    {
        TPastaDeAplicacaoDeTeste pasta;
        auto cliente = Cliente({QStringLiteral("VTBXA"), QStringLiteral("../fora"), QStringLiteral("C:x"), QStringLiteral("a\\b"),
                                QStringLiteral("VTFAT")});
        // Replaced with a longer text to see the cut: the expected name below is its first 20
        // characters.
        cliente->Dados().Produtos()[4].Descricao = QStringLiteral("Um nome de sistema muito comprido");
        // Reports each module as not installed, so this test needs no executables in the folder.
        const auto versao = [](const QString&) { return QStringLiteral("-"); };
        const TTabelaInstalacoes fora = CarregarSistemasDoCliente(cliente->Dados(), false, versao);
        // Five products went in; the three with "..", ":" or a backslash in their code are gone,
        // and the other two keep their order.
        QCOMPARE(fora.Registros().size(), 2u);
        QCOMPARE(fora.Registros()[0].SiglaSistema, QStringLiteral("VTBXA"));
        QCOMPARE(fora.Registros()[1].NomeSistema, QStringLiteral("Um nome de sistema m"));
        const TTabelaInstalacoes zentra = CarregarSistemasDoCliente(cliente->Dados(), true, versao);
        QCOMPARE(zentra.Registros().size(), 1u);
        QCOMPARE(zentra.Registros()[0].SiglaSistema, QStringLiteral("VTFAT"));
    }

    // Checks the two lists drawn from a loaded table with one module of each kind: A is outdated,
    // B is current and C is not installed.
    void selecionarTodosEListas()
    {
        TPastaDeAplicacaoDeTeste pasta;
        EscreverModulo(pasta, QStringLiteral("A"), {3, 17, 0, 0});
        EscreverModulo(pasta, QStringLiteral("B"), {3, 17, 0, 0});
        QObject dono;
        TTabelaInstalacoes tabela;
        TModeloInstalacoes* m = Carregar(&dono, tabela, Cliente({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
                                         Lista({{QStringLiteral("A"), QStringLiteral("3.18")}, {QStringLiteral("B"), QStringLiteral("3.17")},
                                                {QStringLiteral("C"), QStringLiteral("5.00")}}),
                                         Lista({{QStringLiteral("A"), QStringLiteral("3.19")}}));
        // A is ticked from the start, and its 3.19 comes from the customer's own list, hence "S".
        // C is offered but unticked, so it stays out.
        QCOMPARE(tabela.ModulosSelecionados(), QStringList{QStringLiteral("A=S")});
        // B alone is current. C has no installed version, so it does not count as up to date
        // either.
        QCOMPARE(tabela.SistemasAtualizados(), QStringList{QStringLiteral("B")});
        Q_UNUSED(m);
    }

    // Walks one loaded window through a chain of clicks, wheel steps and keys. Each step starts
    // from the mark the one before left on row 0, so inserting or moving a step changes what the
    // later checks must expect.
    void cliquesNaGrade()
    {
        TPastaDeAplicacaoDeTeste pasta;
        EscreverModulo(pasta, QStringLiteral("A"), {3, 17, 0, 0});
        EscreverModulo(pasta, QStringLiteral("B"), {3, 17, 0, 0});
        QStringList abertos;
        // Takes the place of the real launcher: it notes the path and reports success, so a test
        // can count the starts without running anything.
        TFORM_PRINCIPAL::AbridorDeArquivos = [&abertos](const QString& arquivo) {
            abertos << arquivo;
            return true;
        };
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        // A is published at 3.18 and B at the installed 3.17, so row 0 is offered and row 1 is up
        // to date. The clicks below rely on that split.
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                      TRespostaDeTeste{200, Lista({{QStringLiteral("A"), QStringLiteral("3.18")}, {QStringLiteral("B"), QStringLiteral("3.17")}})});
        TFORM_PRINCIPAL principal(nullptr, Cliente({QStringLiteral("A"), QStringLiteral("B")}));
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        // Returns once the load has finished, which is why the rows can be read on the next lines
        // without waiting.
        principal.CarregarDadosEmThread();
        auto* grade = principal.findChild<TGradeInstalacoes*>(QStringLiteral("SGINSTALACOES"));
        QVERIFY(grade != nullptr);
        QCOMPARE(principal.Modelo()->rowCount(), 2);
        // Works out the middle of a cell at the time of the call, in the viewport's coordinates,
        // which is what the mouse events sent to the viewport need.
        auto centro = [grade](int linha, int coluna) { return grade->visualRect(grade->model()->index(linha, coluna)).center(); };

        // Column 0 of an up-to-date row starts the module; of an offered row, nothing.
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro(1, 0));
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro(0, 0));
        // Exactly one start, and it is B's: the click on A's first column opened nothing.
        QCOMPARE(abertos, QStringList{pasta.Arquivo(QStringLiteral("B.exe"))});

        // Column 5 toggles the mark.
        QVERIFY(principal.Tabela().Registros()[0].Marcado());
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro(0, 5));
        QVERIFY(!principal.Tabela().Registros()[0].Marcado());
        // The mark is also kept as cell text: empty when unticked and "x" when ticked.
        QCOMPARE(principal.Modelo()->Celula(0, 5), QString());

        // A wheel step moves the current row and swallows the next click notification.
        QWheelEvent roda(QPointF(centro(1, 0)), grade->viewport()->mapToGlobal(QPointF(centro(1, 0))), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grade->viewport(), &roda);
        // The current row did move, and the flag is already down again when sendEvent returns.
        // Landing on B's row must not have started it, so the count stays at one.
        QVERIFY(!grade->Rolando());
        QCOMPARE(abertos.size(), 1);
        QWheelEvent paraCima(QPointF(centro(0, 5)), grade->viewport()->mapToGlobal(QPointF(centro(0, 5))), QPoint(), QPoint(0, 120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Puts the current row at the top, so that the upward step has nowhere to go and the flag
        // stays raised for the click that follows.
        grade->setCurrentIndex(grade->model()->index(0, 0));
        QApplication::sendEvent(grade->viewport(), &paraCima); // already on the first row: nothing moves
        QVERIFY(grade->Rolando());
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro(0, 5));
        QVERIFY(!principal.Tabela().Registros()[0].Marcado()); // that click was swallowed
        // The earlier click lowered the flag, so this one gets through and ticks the row again.
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro(0, 5));
        QVERIFY(principal.Tabela().Registros()[0].Marcado());

        // An arrow key never starts the module under the pointer.
        QTest::mouseMove(grade->viewport(), centro(1, 0));
        // Down and Up change the current row while the pointer rests on B's start cell. A handler
        // that took a row change for a click there would add a second start.
        grade->setFocus();
        QTest::keyClick(grade, Qt::Key_Down);
        QTest::keyClick(grade, Qt::Key_Up);
        QCOMPARE(abertos.size(), 1);

        // The header is not a button.
        QHeaderView* cabecalho = grade->horizontalHeader();
        // Aims 10 pixels into column 5 of the header, above the boxes. The row was ticked before
        // and must still be.
        QTest::mouseClick(cabecalho->viewport(), Qt::LeftButton, {},
                          QPoint(cabecalho->sectionViewportPosition(5) + 10, cabecalho->height() / 2));
        QVERIFY(principal.Tabela().Registros()[0].Marcado());
        QCOMPARE(principal.Modelo()->Celula(0, 5), QStringLiteral("x"));

        // "Selecionar todos" ticks and unticks what is offered, and only that.
        auto* todos = principal.findChild<QCheckBox*>(QStringLiteral("CHK_SELECIONARTODOS"));
        // The box begins unchecked although row 0 is ticked. Qt signals a change of state and not
        // a repeated value, so the setChecked(true) below does take effect.
        QVERIFY(!todos->isChecked());
        todos->setChecked(true);
        QVERIFY(principal.Tabela().Registros()[0].Marcado());
        todos->setChecked(false);
        QVERIFY(!principal.Tabela().Registros()[0].Marcado());
        QCOMPARE(principal.Modelo()->Celula(0, 5), QString());
        todos->setChecked(true);
        QVERIFY(principal.Tabela().Registros()[0].Marcado());
        // Row 1 has no box, being up to date, so the tick for all passes it by.
        QVERIFY(!principal.Tabela().Registros()[1].Marcado());
    }

    // Where the "Baixar" column shows a word instead of a box, neither a click there nor
    // "Selecionar todos" marks anything, even with a newer version of the customer's own.
    void cliqueEmBaixarSemCaixa_data()
    {
        // The two lists are kept as raw bytes because they go out unchanged as the server's
        // replies.
        QTest::addColumn<QByteArray>("gerais");
        QTest::addColumn<QByteArray>("especificas");
        QTest::addColumn<QString>("texto");
        QTest::newRow("atualizado") << Lista({{QStringLiteral("A"), QStringLiteral("3.17")}}) << QByteArray("{\"dados\":[]}")
                                    << QStringLiteral("Atualizado");
        QTest::newRow("indisponível") << QByteArray("{\"dados\":[]}") << QByteArray("{\"dados\":[]}")
                                      << QStringLiteral("Indisponível");
        // The customer's own 3.18 is newer than the installed 3.17, yet the empty general list
        // makes the table unavailable. This is the case where a mark could slip in behind the
        // displayed word.
        QTest::newRow("indisponível com versão específica")
            << QByteArray("{\"dados\":[]}") << Lista({{QStringLiteral("A"), QStringLiteral("3.18")}}) << QStringLiteral("Indisponível");
    }

    // Tries both ways of ticking a row, the click and the box for all, and checks after each that
    // the record, the selection and the displayed word are unchanged.
    void cliqueEmBaixarSemCaixa()
    {
        QFETCH(QByteArray, gerais);
        QFETCH(QByteArray, especificas);
        TPastaDeAplicacaoDeTeste pasta;
        EscreverModulo(pasta, QStringLiteral("A"), {3, 17, 0, 0});
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"), TRespostaDeTeste{200, gerais});
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, especificas});
        TFORM_PRINCIPAL principal(nullptr, Cliente({QStringLiteral("A")}));
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.CarregarDadosEmThread();
        auto* grade = principal.findChild<TGradeInstalacoes*>(QStringLiteral("SGINSTALACOES"));
        const QModelIndex baixar = grade->model()->index(0, TModeloInstalacoes::ColunaBaixar);
        QTEST(baixar.data().toString(), "texto");
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, grade->visualRect(baixar).center());
        QVERIFY(!principal.Tabela().Registros()[0].Marcado());
        QVERIFY(principal.ModulosSelecionados().isEmpty());
        // The stored cell must stay empty too: an "x" there would be a mark the user cannot see
        // behind the word.
        QCOMPARE(principal.Modelo()->Celula(0, TModeloInstalacoes::ColunaBaixar), QString());
        QTEST(baixar.data().toString(), "texto");
        principal.findChild<QCheckBox*>(QStringLiteral("CHK_SELECIONARTODOS"))->setChecked(true);
        QVERIFY(!principal.Tabela().Registros()[0].Marcado());
        QVERIFY(principal.ModulosSelecionados().isEmpty());
        QTEST(baixar.data().toString(), "texto");
    }

    // A reload whose second query fails keeps nothing of the load before it: no rows, no marks,
    // and "Selecionar todos" has nothing to tick.
    void recargaComFalhaNaoDeixaATabelaAnterior()
    {
        TPastaDeAplicacaoDeTeste pasta;
        EscreverModulo(pasta, QStringLiteral("A"), {3, 17, 0, 0});
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        // A is installed at 3.17 and published at 3.18, so it starts out ticked. B is not
        // installed, so it is offered without a tick.
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                      TRespostaDeTeste{200, Lista({{QStringLiteral("A"), QStringLiteral("3.18")}, {QStringLiteral("B"), QStringLiteral("1.0")}})});
        TFORM_PRINCIPAL principal(nullptr, Cliente({QStringLiteral("A"), QStringLiteral("B")}));
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.CarregarDadosEmThread();
        // Confirms the first load left a real selection; without it the empty results after the
        // reload would prove nothing.
        QCOMPARE(principal.ModulosSelecionados(), QStringList{QStringLiteral("A=N")});

        // The reply has status 200 and is valid JSON, but a bare text instead of an object, so the
        // failure lies in the content and not in the connection.
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, "\"não é um objeto\""});
        principal.CarregarDadosEmThread();
        // The general list still arrived with entries, so the table is emptied without being
        // declared unavailable.
        QVERIFY(!principal.Indisponivel());
        QVERIFY(principal.Tabela().Registros().empty());
        QVERIFY(principal.ModulosSelecionados().isEmpty());
        // The model keeps one blank row when the table has no records, so row 0 can be asked for a
        // cell but has no record behind it.
        QCOMPARE(principal.Modelo()->rowCount(), 1);
        principal.findChild<QCheckBox*>(QStringLiteral("CHK_SELECIONARTODOS"))->setChecked(true);
        QVERIFY(principal.ModulosSelecionados().isEmpty());
        QCOMPARE(principal.Modelo()->Celula(0, TModeloInstalacoes::ColunaBaixar), QString());
    }

    // Covers a load that outlives its own session: the event loop must keep turning, and the
    // window being loaded must last until its load returns, then be deleted.
    void janelaRespondeDuranteACargaELogoffNoMeioNaoQuebra()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Answers the message boxes from a prepared list, so that the logoff does not wait for a
        // person.
        auto mensagens = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(mensagens);
        TSessao::BandejaDisponivel = [] { return true; };
        QTemporaryDir configuracao;
        // Points the settings at a temporary folder before anything is saved, so the login written
        // below does not touch the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuracao.path()));
        QVERIFY(CopiarCodt(pasta));
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), TRespostaDeTeste{200, R"({"dados":{"numero":"1","produtos":[{"codigo":"A"}]}})"});
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"), [](const TPedidoRecebido&) {
            // Keeps the first load busy for 800 ms, well past the 300 ms after which the logoff is
            // started.
            QThread::msleep(800); // a slow server
            return TRespostaDeTeste{200, Lista({{QStringLiteral("A"), QStringLiteral("1.0")}})};
        });
        {
            // Saved before the login form exists, because the form signs in with it while being
            // built: its main window is already there on the next check. The block ends the
            // object's life before then.
            TArquivoIniLogin salvo;
            salvo.Login().Numero = QStringLiteral("1");
            salvo.Login().Senha = QStringLiteral("x");
            salvo.Salvar(true);
        }
        TFORM_LOGIN login;
        // Turns null by itself when the window is deleted, which is how the end of the first
        // window is seen below.
        QPointer<TFORM_PRINCIPAL> primeira = login.FormPrincipal();
        QVERIFY(primeira);

        // Counts timer beats during the load. At one beat each 20 ms, 800 ms allow about 40, so
        // asking for more than 5 leaves room for a slow machine.
        int batidas = 0;
        QTimer relogio;
        connect(&relogio, &QTimer::timeout, &relogio, [&batidas] { ++batidas; });
        relogio.start(20);
        bool logoffFeito = false;
        // While the first window loads, the user logs off and signs in again.
        QTimer::singleShot(300, &login, [&] {
            // The answer is queued before the logoff is called, so it is ready when the question
            // comes up.
            mensagens->Responder(TResposta::Sim);
            login.EfetuarLogoff();
            login.findChild<QLineEdit*>(QStringLiteral("ED_NUMERO"))->setText(QStringLiteral("1"));
            login.findChild<QLineEdit*>(QStringLiteral("ED_SENHA"))->setText(QStringLiteral("x"));
            login.EfetuarLogin(false);
            // Set last, so a true value means the logoff and the second login both ran to the end.
            logoffFeito = true;
        });
        primeira->CarregarDadosEmThread();
        // The handler runs from the event loop, so finding this set as soon as the load returns
        // shows that events were served during it.
        QVERIFY(logoffFeito);
        QVERIFY(batidas > 5);
        QTest::qWait(50);
        // Runs the pending deleteLater requests now instead of leaving them to a later turn of the
        // event loop; the null check depends on it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(primeira.isNull());
        QVERIFY(login.FormPrincipal() != nullptr);
        // Counts the main windows still alive at top level. One means that the second login opened
        // its own and the first left nothing behind.
        int principais = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            principais += qobject_cast<TFORM_PRINCIPAL*>(w) != nullptr ? 1 : 0;
        }
        QCOMPARE(principais, 1);
        // The second window must be usable and not merely present, so it is loaded as well.
        login.FormPrincipal()->CarregarDadosEmThread();
        QCOMPARE(login.FormPrincipal()->Tabela().Registros().size(), 1u);
        // Undoes the change so that nothing later in the process looks in a folder that goes away
        // with this test.
        qunsetenv("XDG_CONFIG_HOME");
    }
};

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// here, after the class.
QTEST_MAIN(TstInstalacoes)
#include "tst_instalacoes.moc"
