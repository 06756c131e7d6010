/*
 * Checks release notes from RTF bytes to the page that displays them. The reader tests load bytes
 * into a QTextDocument with TLeitorRtf and compare its text, character formats and paragraph
 * formats, using corpus files for realistic input and short literals for single rules. The window
 * tests build a TJanela, which sets up module files, notes and a test HTTPS server before the main
 * window loads its data, then send mouse clicks and read the widgets back by object name. Between
 * the two, TNotasDaVersao is tested for its size limit and its file names.
 */
#include "comum/EscritorPE.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "formatos/LeitorRtf.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "instalacoes/NotasDaVersao.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/GradeInstalacoes.h"
#include "mainwindow/widgets/PaginaMeusDados.h"
#include "webservices/Mensagens.h"
#include "support/Arquivo.h"
#include "support/Cores.h"
#include "escrita/Excecoes.h"
#include "support/widgets/Desenhados.h"

#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

// "O que há de novo": the rich-text reader on a document as word processors write it and on
// hostile bytes, and the "Detalhes" link through the main window.
class TstNovidades : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the runtime directory named in the environment exists
    // through all the tests and is removed afterwards.
    QTemporaryDir m_execucao;

    // Stops the run with qFatal because the QTest check macros return without a value and cannot
    // be used in a function that returns one. An empty result here would look like an empty notes
    // file.
    static QByteArray Corpus(const QString& nome)
    {
        QFile arquivo(QStringLiteral(ORBITEL_CORPUS_RTF "/") + nome);
        if (!arquivo.open(QIODevice::ReadOnly)) {
            qFatal("corpus file missing: %s", qPrintable(nome));
        }
        return arquivo.readAll();
    }

    // Paragraphs as lines; a line break inside a paragraph stays U+2028.
    static QString Texto(const QTextDocument& documento)
    {
        // toRawText is used because toPlainText would turn U+2028 into a newline and a no-break
        // space into a plain space, hiding differences that the cases check.
        return documento.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }

    // Finds the first occurrence of the snippet, so a snippet must not appear earlier in the text
    // with another format. Texto swaps one character for one, which keeps its indexes equal to
    // document positions: "Notas" at index 0 puts the cursor at 1, where charFormat describes the
    // "N". The const_cast is there because QTextCursor wants a mutable document; callers only read
    // formats through it.
    static QTextCursor Em(const QTextDocument& documento, const QString& trecho)
    {
        const qsizetype posicao = Texto(documento).indexOf(trecho);
        if (posicao < 0) {
            qFatal("'%s' is not in the document", qPrintable(trecho));
        }
        QTextCursor cursor(const_cast<QTextDocument*>(&documento));
        cursor.setPosition(static_cast<int>(posicao) + 1); // the format of the character before
        return cursor;
    }

    // Builds the customer that the window receives, with one product per code. The description
    // "Sistema A" together with the code gives the label "Sistema A (A)" expected later.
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

    // Writes a generated executable that carries the version in its product version; this is what
    // makes a module count as installed at that version.
    static void EscreverModulo(const TPastaDeAplicacaoDeTeste& pasta, const QString& sigla, const TQuatroNumeros& versao)
    {
        TEscritorPE pe;
        pe.versaoDoProduto = versao;
        pasta.Escrever(sigla + QStringLiteral(".exe"), pe.Gerar());
    }

    // A window whose grid holds A (up to date), B (offered: 3.17 installed, 3.18 published) and
    // C (installed, named by no version list, so without a release date), all three with notes.
    struct TJanela
    {
        // Members are destroyed in reverse order, so the window goes first while the server and
        // the folder it uses still exist. Keep the window last.
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        std::unique_ptr<TFORM_PRINCIPAL> principal;

        // The order matters: module files, notes and the server route must be in place before
        // CarregarDadosEmThread, which compares installed versions with published ones. Tests
        // click rows right after construction, so the grid has to be filled by the time this
        // returns.
        TJanela()
        {
            for (const QString& sigla : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
                EscreverModulo(pasta, sigla, {3, 17, 0, 0});
                pasta.Escrever(QStringLiteral("Altver") + sigla + QStringLiteral(".rtf"),
                               "{\\rtf1\\ansi Notas de " + sigla.toLatin1() + "\\par}");
            }
            servidor.Configurar(pasta);
            // The published 3.17 equals the installed version of A, 3.18 is newer than that of B,
            // and C is left out on purpose. The date given for A is the one the details page later
            // writes out in words.
            servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                          TRespostaDeTeste{200, R"({"dados":[{"modulo":"A","versao":"3.17","datapub":"2026-12-01T14:30:00.000Z"},)"
                                                R"({"modulo":"B","versao":"3.18","datapub":"2026-12-02T09:00:00.000Z"}]})"});
            principal = std::make_unique<TFORM_PRINCIPAL>(nullptr, Cliente({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
            principal->DispensarPrimeiraAtivacao();
            principal->show();
            principal->CarregarDadosEmThread();
        }

        // These helpers look widgets up by type and object name, so renaming a widget in the
        // window breaks them.
        QString Rotulo(const char* nome) const { return principal->findChild<QLabel*>(QLatin1String(nome))->text(); }
        QString Notas() const { return principal->findChild<QTextBrowser*>(QStringLiteral("RE_DETALHESVERSAO"))->toPlainText(); }
        QString Pagina() const { return principal->findChild<QStackedWidget*>(QStringLiteral("PC_ATUALIZACOES"))->currentWidget()->objectName(); }
        // A tab counts as selected when the shape behind it is filled with the brand colour; the
        // shape shares the page's name after the prefix "SH_".
        bool AbaSelecionada(const QString& pagina) const
        {
            return principal->findChild<TForma*>(QStringLiteral("SH_") + pagina)->Preenchimento() == TCores::Marca();
        }
        // Sends the click to the viewport, which is where an item view receives mouse events and
        // whose coordinates visualRect uses. Going through the event path also tests whether the
        // cell reacts as a link at all.
        void CliqueEmDetalhes(int linha) const
        {
            auto* grade = principal->findChild<TGradeInstalacoes*>(QStringLiteral("SGINSTALACOES"));
            QTest::mouseClick(grade->viewport(), Qt::LeftButton, {},
                              grade->visualRect(grade->model()->index(linha, TModeloInstalacoes::ColunaDetalhes)).center());
        }
        void CliqueNaAba(const QString& pagina) const
        {
            QTest::mouseClick(principal->findChild<TRotulo*>(QStringLiteral("LB_") + pagina), Qt::LeftButton);
        }
    };

private slots:
    void initTestCase()
    {
        // The runtime directory is limited to its owner, as the XDG rules require and Qt checks.
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        // A value set in the environment of the person running the tests must not carry over into
        // them.
        qunsetenv("AMBIENTE_SISTEMA");
    }

    // The notes as two word processors write them: fonts, colours, accents as \'hh and \u with
    // fallbacks, a bullet list spelled out for readers without lists, a picture, a field, the
    // header and footer that are not part of the text.
    void textoDeProcessadores_data()
    {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("texto");
        // The closing newline is expected: a final \par ends its paragraph and opens an empty one
        // after it.
        QTest::newRow("editor") << QStringLiteral("notas-editor.rtf")
                                << QStringLiteral("Notas da versão 3.18\nEsta versão traz melhorias e correções:\n•\tEmissão de NF-e\n"
                                                  "•\tRelatório de estoque\nEquipe —“Vantora”\u2028Suporte\nLogo:  fim\tcoluna\n"
                                                  "Texto justificado.\n");
        QTest::newRow("processador") << QStringLiteral("notas-processador.rtf")
                                     << QStringLiteral("Versão 3.18 – novidades\nOlá, cliente!\n•\tItem com negrito\n▪\tSegundo item\n"
                                                       "Veja o site.\n\nAção\n日本 fim\n");
    }

    void textoDeProcessadores()
    {
        QFETCH(QString, arquivo);
        QFETCH(QString, texto);
        QTextDocument documento;
        TLeitorRtf::Carregar(Corpus(arquivo), documento);
        QCOMPARE(Texto(documento), texto);
    }

    // Each row names a snippet of the editor's file and the complete format expected on its first
    // character. Checking every property in each row also catches a format that leaks into the
    // text after it, such as underline still set on the ":" that follows the underlined word.
    void formatosDoEditor_data()
    {
        QTest::addColumn<QString>("trecho");
        QTest::addColumn<bool>("negrito");
        QTest::addColumn<bool>("italico");
        QTest::addColumn<bool>("sublinhado");
        QTest::addColumn<double>("pontos");
        QTest::addColumn<QString>("familia");
        QTest::addColumn<QColor>("cor");
        QTest::addColumn<QColor>("fundo");
        // An invalid colour stands for "no colour set", which is different from black.
        const QColor automatica;
        QTest::newRow("título") << QStringLiteral("Notas") << true << false << false << 16.0 << QStringLiteral("Arial") << automatica << automatica;
        QTest::newRow("\\b0") << QStringLiteral("Esta") << false << false << false << 11.0 << QStringLiteral("Calibri") << automatica
                              << automatica;
        QTest::newRow("itálico") << QStringLiteral("melhorias") << false << true << false << 11.0 << QStringLiteral("Calibri")
                                 << automatica << automatica;
        QTest::newRow("sublinhado") << QStringLiteral("correções") << false << false << true << 11.0 << QStringLiteral("Calibri")
                                    << automatica << automatica;
        QTest::newRow("\\ulnone") << QStringLiteral(":") << false << false << false << 11.0 << QStringLiteral("Calibri") << automatica
                                  << automatica;
        // The bullet came from a symbol font; drawn in it, it would be another glyph.
        QTest::newRow("marcador") << QStringLiteral("•") << false << false << false << 11.0 << QString() << automatica << automatica;
        QTest::newRow("\\cf1") << QStringLiteral("Emissão") << false << false << false << 11.0 << QStringLiteral("Calibri")
                               << QColor(255, 0, 0) << automatica;
        QTest::newRow("\\highlight3") << QStringLiteral("estoque") << false << false << false << 11.0 << QStringLiteral("Calibri")
                                      << automatica << QColor(255, 255, 0);
        QTest::newRow("\\highlight0 \\cf2") << QStringLiteral("Equipe") << false << false << false << 11.0
                                            << QStringLiteral("Calibri") << QColor(0, 77, 187) << automatica;
        QTest::newRow("\\u com \\cf2") << QStringLiteral("Vantora") << false << false << false << 11.0 << QStringLiteral("Calibri")
                                      << QColor(0, 77, 187) << automatica;
        // \fs counts half points, so 18 means 9 points.
        QTest::newRow("\\fs18") << QStringLiteral("justificado") << false << false << false << 9.0 << QStringLiteral("Calibri")
                                << automatica << automatica;
    }

    void formatosDoEditor()
    {
        QFETCH(QString, trecho);
        QFETCH(bool, negrito);
        QFETCH(bool, italico);
        QFETCH(bool, sublinhado);
        QFETCH(double, pontos);
        QFETCH(QString, familia);
        QFETCH(QColor, cor);
        QFETCH(QColor, fundo);
        QTextDocument documento;
        TLeitorRtf::Carregar(Corpus(QStringLiteral("notas-editor.rtf")), documento);
        const QTextCharFormat formato = Em(documento, trecho).charFormat();
        // Compared with >= so that weights heavier than bold count as bold too.
        QCOMPARE(formato.fontWeight() >= QFont::Bold, negrito);
        QCOMPARE(formato.fontItalic(), italico);
        QCOMPARE(formato.fontUnderline(), sublinhado);
        QCOMPARE(formato.fontPointSize(), pontos);
        // value(0) yields an empty string when no family is set, which is what the bullet row
        // expects.
        QCOMPARE(formato.fontFamilies().toStringList().value(0), familia);
        // The property is tested first because an unset foreground would return a default brush,
        // whose colour is black, and would pass for an explicit black.
        QCOMPARE(formato.hasProperty(QTextFormat::ForegroundBrush) ? formato.foreground().color() : QColor(), cor);
        QCOMPARE(formato.hasProperty(QTextFormat::BackgroundBrush) ? formato.background().color() : QColor(), fundo);
    }

    void paragrafosDoEditor()
    {
        QTextDocument documento;
        TLeitorRtf::Carregar(Corpus(QStringLiteral("notas-editor.rtf")), documento);
        struct
        {
            const char16_t* trecho;
            Qt::Alignment alinhamento;
            // \li720 gives 720 / 15 = 48 and \fi-360 gives -24, so the first line starts 24 pixels
            // from the edge and the remaining lines at 48.
            qreal esquerda; // pixels: twips / 15
            qreal primeira;
        } const casos[] = {
            {u"Notas", Qt::AlignHCenter, 0, 0},
            // \pard ends the centring of the title.
            {u"Esta", Qt::AlignLeft, 0, 0},
            // \fi-360\li720: the bullet hangs left of the text, and both items keep it without a
            // \pard between them.
            {u"Emissão", Qt::AlignLeft, 48, -24},
            {u"Relatório", Qt::AlignLeft, 48, -24},
            {u"Equipe", Qt::AlignRight, 0, 0},
            {u"Texto justificado", Qt::AlignJustify, 0, 0},
        };
        for (const auto& caso : casos) {
            const QTextBlockFormat bloco = Em(documento, QString::fromUtf16(caso.trecho)).blockFormat();
            // The mask leaves only the horizontal part of the alignment for the comparison.
            QCOMPARE(bloco.alignment() & Qt::AlignHorizontal_Mask, caso.alinhamento);
            QCOMPARE(bloco.leftMargin(), caso.esquerda);
            QCOMPARE(bloco.textIndent(), caso.primeira);
        }
    }

    // Small documents that pin one rule each, hostile ones among them: what they read as.
    void textoDeCasos_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("texto");
        QTest::newRow("\\uc2 pula dois \\'hh") << QByteArray("{\\rtf1\\uc2\\u26085\\'93\\'fa x}") << QStringLiteral("日 x");
        // Three fallback characters are announced, but the opening brace ends the skipping, so "e"
        // and "f" both stay.
        QTest::newRow("fallback termina no grupo") << QByteArray("{\\rtf1\\uc3\\u233{e}f}") << QStringLiteral("éef");
        // Values are signed 16-bit: -10179 + 65536 = 0xD83D and -8704 + 65536 = 0xDE00, a
        // surrogate pair that joins into U+1F600. The "?" between the halves is fallback and must
        // not separate them.
        QTest::newRow("\\u negativo, par substituto")
            << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << QStringLiteral("\U0001F600");
        // Half a pair is no character, so U+FFFD takes its place and the fallback is still
        // skipped.
        QTest::newRow("substituto sozinho") << QByteArray("{\\rtf1 \\u55357?a}") << QStringLiteral("\uFFFDa");
        // The number has more digits than an integer holds. It must neither overflow nor wrap into
        // some valid character, and the same goes for a value below the signed range.
        QTest::newRow("\\u enorme") << QByteArray("{\\rtf1 \\u99999999999999999999999?a\\u-99999?b}") << QStringLiteral("\uFFFDa\uFFFDb");
        // The huge count swallows "bcd" but stops at the end of the group. The "e" is not read
        // because the document is over once its outer group closes.
        QTest::newRow("\\uc enorme") << QByteArray("{\\rtf1\\uc9999999999 \\u65 bcd}e") << QStringLiteral("A");
        QTest::newRow("\\ansicpg1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}") << QStringLiteral("Пр");
        // Two bytes that would be part of one sequence in a multibyte code page are decoded one at
        // a time as 1252: E9 is "é" and 80 is "€".
        QTest::newRow("página de código multibyte lida como 1252")
            << QByteArray("{\\rtf1\\ansi\\ansicpg65001 \\'e9\\'80}") << QStringLiteral("é€");
        // The same byte E9 reads differently by font: \f0 names no character set and gives "é",
        // while the Cyrillic set of \f1 gives "й".
        QTest::newRow("\\fcharset da fonte") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial;}}\\'e9\\f1\\'e9}")
                                             << QStringLiteral("éй");
        QTest::newRow("\\upr mostra só \\ud") << QByteArray("{\\rtf1{\\upr{Acao}{\\*\\ud{A\\u231?\\u227?o}}}}") << QStringLiteral("Ação");
        // \pntext already spells out the bullet, so the \pn group that describes it must add
        // nothing. Byte B7 becomes a real bullet because the font uses the symbol character set.
        QTest::newRow("\\pntext sem repetir o \\pn")
            << QByteArray("{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol;}}{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}"
                          "item\\par}")
            << QStringLiteral("•\titem\n");
        QTest::newRow("campo mostra o resultado")
            << QByteArray("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}") << QStringLiteral("link");
        QTest::newRow("destinos ignorados")
            << QByteArray("{\\rtf1 a{\\*\\desconhecido b}{\\pict 0102}{\\info{\\title t}}{\\stylesheet{s;}}{\\header h}c}")
            << QStringLiteral("ac");
        QTest::newRow("símbolos de controle") << QByteArray("{\\rtf1 a\\}b\\{c\\\\d\\~e\\emdash\\line f}")
                                              << QStringLiteral("a}b{c\\d\u00A0e—\u2028f");
        // Raw line ends in the file are layout only and vanish, while a backslash right before one
        // acts as \par.
        QTest::newRow("quebras de linha do arquivo") << QByteArray("{\\rtf1 a\r\nb\\\r\nc}") << QStringLiteral("ab\nc");
        // The three bytes after the delimiting space are data, so their braces must not close any
        // group.
        QTest::newRow("\\bin pula bytes crus") << QByteArray("{\\rtf1 a{\\bin3 }}}b}c}") << QStringLiteral("abc");
        // A count beyond the remaining input runs to the end and no further; in the next case a
        // negative count skips nothing.
        QTest::newRow("\\bin além do fim") << QByteArray("{\\rtf1 a\\bin99999999999999 xyz}") << QStringLiteral("a");
        QTest::newRow("\\bin negativo") << QByteArray("{\\rtf1 a\\bin-5 b}") << QStringLiteral("ab");
        QTest::newRow("grupos sem fim") << QByteArray("{\\rtf1 a{\\b b{\\i c") << QStringLiteral("abc");
        QTest::newRow("escape truncado") << QByteArray("{\\rtf1 x\\'4") << QStringLiteral("x");
        QTest::newRow("barra no fim") << QByteArray("{\\rtf1 x\\") << QStringLiteral("x");
        // Hex digits are taken up to the first character that is not one, which stays as text:
        // \'zz keeps "zz", and \'4g loses the "4" but keeps "g".
        QTest::newRow("escape inválido") << QByteArray("{\\rtf1 \\'zz\\'4g}") << QStringLiteral("zzg");
        // The first closing brace ends the outer group and with it the document; everything after
        // it is ignored.
        QTest::newRow("chaves a mais") << QByteArray("{\\rtf1 a}}}b{c}") << QStringLiteral("a");
        // Text nested past the limit is dropped, but braces are still counted there, so "c" is
        // back at the outer level and appears. The depth also shows that nesting does not exhaust
        // the stack.
        QTest::newRow("aninhamento profundo")
            << (QByteArray("{\\rtf1 a") + QByteArray(100000, '{') + "b" + QByteArray(100000, '}') + "c}") << QStringLiteral("ac");
        // The group past the limit has no state of its own: its \\* must not turn the group it
        // sits in into one that is skipped.
        QTest::newRow("\\* além do limite não vaza")
            << (QByteArray("{\\rtf1 a") + QByteArray(TLeitorRtf::kProfundidadeMaxima - 1, '{') + "{\\*\\x}b" +
                QByteArray(TLeitorRtf::kProfundidadeMaxima - 1, '}') + "c}")
            << QStringLiteral("abc");
        // A byte order mark and leading blanks do not stop the input from being recognised as RTF.
        QTest::newRow("marca UTF-8 e brancos antes") << QByteArray("\xEF\xBB\xBF \r\n{\\rtf1 x}") << QStringLiteral("x");
        // A notes file saved as plain text is read as the text it is.
        QTest::newRow("texto simples") << QByteArray("Notas da vers\xe3o\nfim") << QStringLiteral("Notas da versão\nfim");
        QTest::newRow("vazio") << QByteArray() << QString();
    }

    void textoDeCasos()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, texto);
        QTextDocument documento;
        TLeitorRtf::Carregar(bytes, documento);
        QCOMPARE(Texto(documento), texto);
    }

    void documentoParaNoLimite()
    {
        QTextDocument documento;
        // The input is 1000 characters too long, so the reader has to cut the text at the limit
        // and still leave a usable document.
        TLeitorRtf::Carregar("{\\rtf1 " + QByteArray(TLeitorRtf::kCaracteresMaximos + 1000, 'a') + "}", documento);
        QCOMPARE(documento.characterCount(), TLeitorRtf::kCaracteresMaximos + 1); // and the closing paragraph mark
    }

    // Every file the fuzzer keeps, realistic and hostile, read and laid out as the view does.
    void corpusDoFuzzer()
    {
        const QDir pasta(QStringLiteral(ORBITEL_CORPUS_RTF));
        const QStringList arquivos = pasta.entryList(QDir::Files);
        // Without this check an empty or wrong folder would leave the loop with nothing to do and
        // the test would pass.
        QVERIFY2(arquivos.size() >= 10, "the corpus is missing");
        for (const QString& nome : arquivos) {
            const QByteArray bytes = Corpus(nome);
            QTextDocument documento;
            TLeitorRtf::Carregar(bytes, documento);
            // A character takes at least one byte of input, so the text can never be longer than
            // the file; the extra 1 is the closing paragraph mark.
            QVERIFY2(documento.characterCount() <= bytes.size() + 1, qPrintable(nome));
            // Setting a width and asking for the size forces a full layout, where extreme margins
            // or font sizes would cause trouble.
            documento.setTextWidth(762);
            QVERIFY2(documento.size().width() > 0, qPrintable(nome));
        }
    }

    void arquivoGrandeDemaisNaoELido()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // One byte over the limit is refused and a file of exactly the limit is read whole, which
        // pins the boundary on both sides.
        pasta.Escrever(QStringLiteral("AltverX.rtf"), QByteArray(TNotasDaVersao::kTamanhoMaximo + 1, ' '));
        QVERIFY_THROWS_EXCEPTION(EErro, TNotasDaVersao::Ler(TNotasDaVersao::Caminho(QStringLiteral("X"))));
        pasta.Escrever(QStringLiteral("AltverX.rtf"), QByteArray(TNotasDaVersao::kTamanhoMaximo, ' '));
        QCOMPARE(TNotasDaVersao::Ler(TNotasDaVersao::Caminho(QStringLiteral("X"))).size(), TNotasDaVersao::kTamanhoMaximo);
        // A code that is not a plain file name names no file.
        QVERIFY(TNotasDaVersao::Caminho(QStringLiteral("../X")).isEmpty());
        QVERIFY(!TNotasDaVersao::Existe(QStringLiteral("../X")));
    }

    // The "Detalhes" link of each kind of row.
    void detalhes_data()
    {
        // Rows 0, 1 and 2 are the modules A, B and C of TJanela. "..." and the hint are what the
        // page holds before any notes are shown, so seeing them after the click means it was left
        // untouched.
        QTest::addColumn<int>("linha");
        QTest::addColumn<bool>("semArquivo");
        QTest::addColumn<QString>("pagina");
        QTest::addColumn<QString>("sistema");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("notas");
        QTest::addColumn<QStringList>("mensagens");
        const QString dica = QString::fromUtf16(TTextosNovidades::kDica);
        QTest::newRow("atualizado com notas")
            << 0 << false << QStringLiteral("TS_NOVO") << QStringLiteral("Sistema A (A)")
            << QStringLiteral("terça-feira, 1 de dezembro de 2026") << QStringLiteral("Notas de A\n") << QStringList();
        QTest::newRow("sem arquivo de notas") << 0 << true << QStringLiteral("TS_INSTALACOES") << QStringLiteral("...")
                                              << QStringLiteral("...") << dica << QStringList();
        // An offered row shows no link: a click there is no click on "Detalhes".
        QTest::newRow("ofertado") << 1 << false << QStringLiteral("TS_INSTALACOES") << QStringLiteral("...") << QStringLiteral("...")
                                  << dica << QStringList();
        // No list names C: its empty date does not read as one. The name is already shown, the
        // page and the notes stay.
        QTest::newRow("data vazia") << 2 << false << QStringLiteral("TS_INSTALACOES") << QStringLiteral("Sistema C (C)")
                                    << QStringLiteral("...") << dica << QStringList{QStringLiteral("'' não é uma data e hora válida")};
    }

    void detalhes()
    {
        QFETCH(int, linha);
        QFETCH(bool, semArquivo);
        QFETCH(QString, pagina);
        QFETCH(QString, sistema);
        QFETCH(QString, data);
        QFETCH(QString, notas);
        QFETCH(QStringList, mensagens);
        // Installed before the window is built, and removed after the window is gone, so messages
        // are recorded here and no dialog waits for an answer.
        const auto apresentador = std::make_shared<TApresentadorRoteirizado>();
        const TApresentadorInstalado instalado(apresentador);
        TJanela janela;
        QCOMPARE(janela.principal->Modelo()->rowCount(), 3);
        // The file is removed after the grid has loaded, so it is the click that has to cope with
        // its absence: the page stays where it is and no message appears.
        if (semArquivo) {
            QVERIFY(QFile::remove(janela.pasta.Arquivo(QStringLiteral("AltverA.rtf"))));
        }
        janela.CliqueEmDetalhes(linha);
        QCOMPARE(janela.Pagina(), pagina);
        QVERIFY(janela.AbaSelecionada(pagina));
        QCOMPARE(janela.Rotulo("LB_SISTEMA"), sistema);
        QCOMPARE(janela.Rotulo("LB_DATALIBERACAO"), data);
        QCOMPARE(janela.Notas(), notas);
        // The whole list is compared, so an unexpected extra message fails the test as surely as a
        // missing one.
        QStringList textos;
        for (const auto& chamada : apresentador->Chamadas()) {
            textos << chamada.texto;
            QCOMPARE(chamada.titulo, QStringLiteral("Orbitel"));
        }
        QCOMPARE(textos, mensagens);
    }

    // Texts of the web API in labels are shown as written: markup in a customer's name or a
    // system's name is never drawn (no bold, no picture fetched, no link).
    void textosDaApiEmTextoSimples()
    {
        // Combines bold, a remote picture and a bare ampersand, each of which a label that guesses
        // its format could interpret.
        const QString marcado = QStringLiteral("<b>Padaria</b> <img src=\"https://exemplo.invalid/x.png\"> & Cia");
        TPaginaMeusDados meusDados(nullptr);
        TAutenticacaoRetorno cliente;
        // The quotes inside the name are escaped to keep the JSON valid. replace works in place,
        // hence the copy: the untouched text is needed for the comparison below.
        cliente.SetAsJson(QStringLiteral(R"({"dados":{"numero":"1","razsoc":"%1","cid":"<i>Joinville</i>","est":"SC","email":"<a href='x'>e</a>"}})")
                              .arg(QString(marcado).replace(QLatin1Char('"'), QStringLiteral("\\\""))));
        meusDados.CarregarDadosDoCliente(cliente);
        for (const char* nome : {"LB_RAZSOC", "LB_CIDADE", "LB_CLIENTEDESDE", "LB_EMAIL"}) {
            // The format must be set explicitly to plain text, since the QLabel default detects
            // markup by looking at the text.
            const auto* rotulo = meusDados.findChild<QLabel*>(QLatin1String(nome));
            QVERIFY2(rotulo && rotulo->textFormat() == Qt::PlainText, nome);
        }
        QCOMPARE(meusDados.findChild<QLabel*>(QStringLiteral("LB_RAZSOC"))->text(), marcado);

        TJanela janela;
        for (const char* nome : {"LB_SISTEMA", "LB_DATALIBERACAO"}) {
            const auto* rotulo = janela.principal->findChild<QLabel*>(QLatin1String(nome));
            QVERIFY2(rotulo && rotulo->textFormat() == Qt::PlainText, nome);
        }
    }

    // Through a link the page shows the notes; through its tab button, always the hint.
    void abaRedefineAPagina()
    {
        TJanela janela;
        // Opens the notes of A first, so that the page holds real content which the tab button
        // then has to clear.
        janela.CliqueEmDetalhes(0);
        QCOMPARE(janela.Pagina(), QStringLiteral("TS_NOVO"));
        QVERIFY(!janela.AbaSelecionada(QStringLiteral("TS_INSTALACOES")));
        janela.CliqueNaAba(QStringLiteral("TS_INSTALACOES"));
        QCOMPARE(janela.Pagina(), QStringLiteral("TS_INSTALACOES"));
        QCOMPARE(janela.Notas(), QStringLiteral("Notas de A\n")); // leaving the page changes nothing on it
        // Same page as before but reached through its tab, which puts the labels back to "..." and
        // the notes back to the hint.
        janela.CliqueNaAba(QStringLiteral("TS_NOVO"));
        QCOMPARE(janela.Pagina(), QStringLiteral("TS_NOVO"));
        QCOMPARE(janela.Rotulo("LB_SISTEMA"), QStringLiteral("..."));
        QCOMPARE(janela.Rotulo("LB_DATALIBERACAO"), QStringLiteral("..."));
        QCOMPARE(janela.Notas(), QString::fromUtf16(TTextosNovidades::kDica));
    }
};

QTEST_MAIN(TstNovidades)
#include "tst_novidades.moc"
