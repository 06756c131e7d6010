/*
 * Checks the steps from a downloaded module list to the decision to fetch a file: bytes are split
 * into lines, a line into fields, the fields are read into a record, its destination is resolved
 * to a folder, and existing copies are weighed against the published date and size. Except for the
 * closing slots, the tests come in pairs, where a slot ending in _data fills a table and the slot
 * of the same name runs once per row. The download tests work on real files in temporary folders,
 * with sizes and times set relative to one fixed publication moment. They also switch an
 * environment variable that belongs to the whole process, so it has to be reset after each run.
 */
#include "VerificacaoListaDoModulo.h"
#include "support/Fixtures.h"

#include "download/BaixarArquivos.h"
#include "formatos/ListaDoModulo.h"
#include "download/TextosDownload.h"
#include "escrita/Excecoes.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The module file lists and the decision, file by file, of what a run downloads.
class TstPlanejamento : public QObject
{
    Q_OBJECT

private:
    static const QDateTime& Publicacao()
    {
        static const QDateTime data(QDate(2026, 3, 10), QTime(12, 0, 0));
        return data;
    }

    // A failed QVERIFY returns from this helper alone: the calling test is marked as failed but
    // still carries on with its next statement.
    static void Criar(const QString& caminho, qint64 tamanho, qint64 segundosDepoisDaPublicacao)
    {
        // Opening a file for writing does not create missing folders, and the callers pass paths
        // inside a "sub" folder.
        QDir().mkpath(QFileInfo(caminho).absolutePath());
        QFile arquivo(caminho);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        QVERIFY(arquivo.resize(tamanho));
        // The time comes last because resizing the file would update it again. QFile also requires
        // the file to be open here.
        QVERIFY(arquivo.setFileTime(Publicacao().addSecs(segundosDepoisDaPublicacao),
                                    QFileDevice::FileModificationTime));
    }

    // The variable is process-wide, so a value set here stays visible to later rows until it is
    // changed.
    static void Zentra(bool ativo)
    {
        if (ativo) {
            qputenv("AMBIENTE_SISTEMA", "ZT");
        } else {
            // Off means that the variable is absent, not present with an empty value.
            qunsetenv("AMBIENTE_SISTEMA");
        }
    }

private slots:
    // Qt Test runs this after every row, even one that failed, so a row that switched the variable
    // on cannot affect the next.
    void cleanup() { Zentra(false); }

    void linhas_data()
    {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QStringList>("linhas");
        // CR LF counts as one break, while a lone LF or a lone CR also ends a line: three breaks
        // give four lines.
        QTest::newRow("quebras misturadas") << QByteArray("a\r\nb\nc\rd")
                                            << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                           QStringLiteral("c"), QStringLiteral("d")};
        QTest::newRow("quebra no fim não cria linha")
            << QByteArray("a\r\n") << QStringList{QStringLiteral("a")};
        // Each break closes one line, so the four breaks here give "a", an empty line, "b" and
        // another empty line. Blank lines are kept at this stage.
        QTest::newRow("linha vazia no meio e no fim")
            << QByteArray("a\r\n\r\nb\r\n\r\n")
            << QStringList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b"), QStringLiteral("")};
        // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this
        // row tells the two encodings apart.
        QTest::newRow("Windows-1252")
            << QByteArray("Relat\xF3rio \x80") << QStringList{QStringLiteral("Relatório €")};
        // The mark selects the encoding and must not remain at the start of the first line.
        QTest::newRow("UTF-8 com marca") << QByteArray("\xEF\xBB\xBFRelat\xC3\xB3rio\r\nx")
                                         << QStringList{QStringLiteral("Relatório"), QStringLiteral("x")};
        // The explicit length is needed because the text contains zero bytes: without it the array
        // would end after three bytes. The twelve are the two of the mark plus five characters of
        // two bytes each.
        QTest::newRow("UTF-16 com marca") << QByteArray("\xFF\xFEz\0\xE7\0\r\0\n\0y\0", 12)
                                          << QStringList{QStringLiteral("zç"), QStringLiteral("y")};
        QTest::newRow("vazio") << QByteArray() << QStringList();
    }

    void linhas()
    {
        QFETCH(QByteArray, conteudo);
        QTEST(TListaDoModulo::Linhas(conteudo), "linhas");
    }

    void campos_data()
    {
        QTest::addColumn<QString>("linha");
        QTest::addColumn<QStringList>("campos");
        QTest::newRow("cinco campos")
            << "EXE;FA.exe;{app};10/03/2026;10"
            << QStringList{QStringLiteral("EXE"), QStringLiteral("FA.exe"), QStringLiteral("{app}"),
                           QStringLiteral("10/03/2026"), QStringLiteral("10")};
        // Double quotes are dropped wherever they stand, also inside a field: F"A".exe becomes
        // FA.exe.
        QTest::newRow("aspas duplas removidas")
            << "\"EXE\";\"F\"A\".exe\"" << QStringList{QStringLiteral("EXE"), QStringLiteral("FA.exe")};
        // Dropping empty fields moves the later ones to the left, so a field's position counts
        // only the non-empty ones.
        QTest::newRow("campos vazios descartados")
            << ";;EXE;;FA.exe;" << QStringList{QStringLiteral("EXE"), QStringLiteral("FA.exe")};
        // The apostrophes stay in the field; they only stop the separator between them from
        // splitting it.
        QTest::newRow("apóstrofos protegem o ponto e vírgula")
            << "'a;b';c" << QStringList{QStringLiteral("'a;b'"), QStringLiteral("c")};
        QTest::newRow("apóstrofo sem par vai até o fim")
            << "x;'a;b;c" << QStringList{QStringLiteral("x"), QStringLiteral("'a;b;c")};
        // Double quotes do not shield an apostrophe. Without them the line reads ';a;b, and the
        // unpaired apostrophe keeps both separators inside a single field.
        QTest::newRow("aspas removidas antes dos apóstrofos")
            << "\"'\";a;b" << QStringList{QStringLiteral("';a;b")};
        QTest::newRow("só separadores") << ";;;" << QStringList();
    }

    void campos()
    {
        QFETCH(QString, linha);
        QTEST(TListaDoModulo::Campos(linha), "campos");
    }

    void lerLinha_data()
    {
        QTest::addColumn<QString>("linha");
        QTest::addColumn<QString>("erro"); // start of the reason; empty: the line is read
        QTest::newRow("completa") << R"(EXE\Dll;midas.dll;{app}\sub;10/03/2026 12:00:00;1234)" << QString();
        QTest::newRow("campo a mais ignorado") << "EXE;FA.exe;{app};10/03/2026;1;sobra" << QString();
        QTest::newRow("quatro campos") << "EXE;FA.exe;{app};10/03/2026"
                                       << "a linha não tem os cinco campos";
        // Split at the separators this has six parts, but only four are non-empty, so it is
        // refused like the row before it.
        QTest::newRow("campo vazio não conta") << "EXE;;FA.exe;{app};;10"
                                               << "a linha não tem os cinco campos";
        // The text fits the date pattern, but February has no day 31.
        QTest::newRow("data inexistente") << "EXE;FA.exe;{app};31/02/2026;1"
                                          << "data inválida";
        QTest::newRow("tamanho não inteiro") << "EXE;FA.exe;{app};10/03/2026;1,5"
                                             << "tamanho inválido";
        // The name must be a single file name, since a separator in it would lead to a folder
        // other than the destination field's. The rows below apply the same rule to "/", "." and
        // "..".
        QTest::newRow("nome com barra invertida") << R"(EXE;..\FA.exe;{app};10/03/2026;1)"
                                                  << "nome de arquivo inválido";
        QTest::newRow("nome com barra") << "EXE;x/FA.exe;{app};10/03/2026;1"
                                        << "nome de arquivo inválido";
        QTest::newRow("nome ponto") << "EXE;.;{app};10/03/2026;1"
                                    << "nome de arquivo inválido";
        QTest::newRow("nome ponto ponto") << "EXE;..;{app};10/03/2026;1"
                                          << "nome de arquivo inválido";
        // Windows drops trailing dots and blanks from a name, so nothing would be left of this
        // one.
        QTest::newRow("nome só de pontos e brancos") << "EXE;. . ;{app};10/03/2026;1"
                                                     << "nome de arquivo inválido";
        // On Windows this means FA.exe in the current folder of drive C, not a file whose name
        // contains a colon.
        QTest::newRow("nome com letra de unidade") << "EXE;C:FA.exe;{app};10/03/2026;1"
                                                   << "nome de arquivo inválido";
        // An ordinary literal is used because a raw one would keep \x01 as four visible
        // characters.
        QTest::newRow("nome com caractere de controle")
            << QStringLiteral("EXE;FA\x01.exe;{app};10/03/2026;1") << "nome de arquivo inválido";
    }

    void lerLinha()
    {
        QFETCH(QString, linha);
        QFETCH(QString, erro);
        // The time is optional: the first row of the table carries one, while the row with a sixth
        // field has a date alone and is read too.
        const TLeitorDeDataHora leitor(QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm:ss"));
        try {
            const TArquivoDoModulo arquivo = TListaDoModulo::LerLinha(linha, leitor);
            QVERIFY2(erro.isEmpty(), "the line was read");
            QVERIFY(!arquivo.PastaRemota.contains(QLatin1Char('\\')));
            QVERIFY(arquivo.Data.isValid());
        } catch (const EErro& e) {
            // The check for an empty reason comes first because every message starts with the
            // empty string, so a row meant to be read would otherwise pass when it throws.
            QVERIFY2(!erro.isEmpty() && e.Mensagem().startsWith(erro), qPrintable(e.Mensagem()));
        }
    }

    // Pins the exact values of one line. The remote folder comes out with forward slashes, while
    // the destination keeps its marker and backslash, which ResolverDestino handles separately.
    void linhaCompletaLida()
    {
        const TLeitorDeDataHora leitor(QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm:ss"));
        const TArquivoDoModulo arquivo = TListaDoModulo::LerLinha(
            QStringLiteral(R"(EXE\Dll;midas.dll;{app}\sub;10/03/2026 12:00:05;1234)"), leitor);
        QCOMPARE(arquivo.PastaRemota, QStringLiteral("EXE/Dll"));
        QCOMPARE(arquivo.Nome, QStringLiteral("midas.dll"));
        QCOMPARE(arquivo.Destino, QStringLiteral(R"({app}\sub)"));
        QCOMPARE(arquivo.Data, QDateTime(QDate(2026, 3, 10), QTime(12, 0, 5)));
        QCOMPARE(arquivo.Tamanho, 1234);
    }

    void resolverDestino_data()
    {
        QTest::addColumn<QString>("destino");
        QTest::addColumn<QString>("pasta"); // below the base ("" is the base itself); "-": refused
        QTest::newRow("a aplicação") << "{app}"
                                     << "";
        QTest::newRow("maiúsculas") << R"({APP}\sub)"
                                    << "sub";
        QTest::newRow("separador dobrado") << R"({app}\\sub\x)"
                                           << "sub/x";
        // The parts are resolved in order: "sub" is entered, ".." leaves it again, and "x" remains
        // below the base.
        QTest::newRow("volta dentro da pasta") << R"({app}\sub\..\x)"
                                               << "x";
        QTest::newRow("sai da pasta") << R"({app}\..\fora)"
                                      << "-";
        // This leads to /opt/orbitel/app2, which begins with the same characters as the base
        // /opt/orbitel/app. A plain comparison of prefixes would accept it, so the match has to
        // end at a separator.
        QTest::newRow("irmã com o mesmo começo") << R"({app}\..\app2)"
                                                 << "-";
        // The first ".." only returns to the base; the second one leaves it, and the destination
        // is refused.
        QTest::newRow("sobe duas vezes") << R"({app}\sub\..\..)"
                                         << "-";
        QTest::newRow("texto antes do marcador") << R"(x{app}\sub)"
                                                 << "-";
        QTest::newRow("unidade depois do marcador") << R"({app}\C:\x)"
                                                    << "-";
        QTest::newRow("parte só de pontos e brancos") << R"({app}\. .\x)"
                                                      << "-";
        QTest::newRow("relativa") << R"(sub\x)"
                                  << "-";
        // Found by the list fuzzer: absolute on POSIX, and above the root.
        QTest::newRow("raiz e volta") << R"(\..)"
                                      << "-";
#ifdef Q_OS_WIN
        QTest::newRow("absoluta") << R"(C:\Supervisor\x)"
                                  << "C:/Supervisor/x";
        // Without a separator after the colon, the path depends on the current folder of the
        // drive, so it does not count as absolute.
        QTest::newRow("relativa à unidade") << R"(C:Supervisor)"
                                            << "-";
        QTest::newRow("absoluta com pontos") << R"(C:\Supervisor\.\a\..\x)"
                                             << "C:/Supervisor/x";
        // The first ".." cancels "Supervisor" and the second would climb above the drive. Such a
        // path is refused, not cut back to the drive's root.
        QTest::newRow("acima da unidade") << R"(C:\Supervisor\..\..\x)"
                                          << "-";
        // Server and share together form the root, so ".." cannot replace one share by another.
        QTest::newRow("acima do compartilhamento") << R"(\\srv\dados\..\outro)"
                                                   << "-";
        QTest::newRow("compartilhamento") << R"(\\srv\dados\x\..\y)"
                                          << "//srv/dados/y";
#else
        QTest::newRow("absoluta") << "/opt/ferramentas"
                                  << "/opt/ferramentas";
        // Outside Windows a drive letter does not make a path absolute, so this is refused like
        // any relative destination.
        QTest::newRow("unidade do Windows") << R"(C:\Supervisor)"
                                            << "-";
        QTest::newRow("absoluta com pontos") << "/opt/./a/../ferramentas/"
                                             << "/opt/ferramentas";
        QTest::newRow("acima da raiz") << "/opt/../../etc"
                                       << "-";
        // Arriving exactly at the root is accepted; only a further step up, as in the row before,
        // is refused.
        QTest::newRow("a raiz") << "/opt/.."
                                << "/";
        QTest::newRow("absoluta com parte só de pontos") << "/opt/. ./x"
                                                         << "-";
#endif
    }

    void resolverDestino()
    {
        QFETCH(QString, destino);
        QFETCH(QString, pasta);
        const QString base = QStringLiteral("/opt/orbitel/app");
        // The base is passed with a final slash, yet the results are compared with paths built
        // from the base without it, so the extra slash must not show in them.
        const std::optional<QString> resolvida =
            TListaDoModulo::ResolverDestino(destino, base + QLatin1Char('/'));
        // The refusal mark has to be tested first, because the later branches would take "-" for a
        // folder name.
        if (pasta == QStringLiteral("-")) {
            QVERIFY2(!resolvida, qPrintable(resolvida.value_or(QString())));
        } else if (pasta.isEmpty()) {
            // A refused destination turns into "-" here, which differs from every expected path
            // and shows up readably in the failure message.
            QCOMPARE(resolvida.value_or(QStringLiteral("-")), base);
        } else if (!destino.contains(QStringLiteral("{app}"), Qt::CaseInsensitive)) {
            // Destinations without the marker are absolute, so the column holds the whole expected
            // path. The search ignores case because one row writes the marker in capitals.
            QCOMPARE(resolvida.value_or(QStringLiteral("-")), pasta);
        } else {
            QCOMPARE(resolvida.value_or(QStringLiteral("-")), base + QLatin1Char('/') + pasta);
        }
    }

    void precisaBaixar_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<qint64>("tamanhoFinal"); // -1: no copy
        QTest::addColumn<qint64>("idadeFinal");   // seconds after the publication
        QTest::addColumn<qint64>("tamanhoTemporario");
        QTest::addColumn<qint64>("idadeTemporario");
        QTest::addColumn<bool>("zentra");
        QTest::addColumn<bool>("baixar");
        const qint64 s = 1000;
        // The literals need the LL suffix because Qt Test requires each value to have exactly the
        // type of its column, here qint64.
        QTest::newRow("nenhuma cópia") << "FA.exe" << -1LL << 0LL << -1LL << 0LL << false << true;
        QTest::newRow("final atual") << "FA.exe" << s << 60LL << -1LL << 0LL << false << false;
        // A copy with the same time as the publication counts as current; only an older one is
        // fetched again.
        QTest::newRow("final da mesma hora") << "FA.exe" << s << 0LL << -1LL << 0LL << false << false;
        QTest::newRow("final mais antiga") << "FA.exe" << s << -60LL << -1LL << 0LL << false << true;
        // A newer date does not make up for a wrong size: 1001 bytes against the published 1000
        // means a download.
        QTest::newRow("final de outro tamanho") << "FA.exe" << s + 1 << 60LL << -1LL << 0LL << false << true;
        QTest::newRow("só a temporária atual") << "FA.exe" << -1LL << 0LL << s << 60LL << false << false;
        QTest::newRow("temporária mais antiga") << "FA.exe" << -1LL << 0LL << s << -60LL << false << true;
        // One good copy is enough, in either place, so the outdated final file does not force a
        // download.
        QTest::newRow("final antiga e temporária atual")
            << "FA.exe" << s << -60LL << s << 60LL << false << false;
        // Both size and date are wrong here and would force a download for another file; for this
        // name, mere existence is enough to prevent it.
        QTest::newRow("banco existente nunca substituído")
            << "DADOS.FDB" << s + 1 << -60LL << -1LL << 0LL << false << false;
        QTest::newRow("banco ausente") << "DADOS.FDB" << -1LL << 0LL << -1LL << 0LL << false << true;
        QTest::newRow("banco em minúsculas também")
            << "dados.fdb" << s + 1 << -60LL << -1LL << 0LL << false << false;
        // Size and date must both hold for the same copy. Here the final file has the right size
        // and the temporary one the right date, which does not add up to one current copy.
        QTest::newRow("final do tamanho mas antiga, temporária nova de outro tamanho")
            << "FA.exe" << s << -60LL << s + 1 << 60LL << false << true;
        // No copy exists, so the refusal can only come from the ignore list, which applies while
        // the variable is set. The row for use outside that environment expects the opposite.
        QTest::newRow("AnyDesk no Zentra") << "AnyDesk.exe" << -1LL << 0LL << -1LL << 0LL << true << false;
        QTest::newRow("anydesk minúsculo no Zentra")
            << "anydesk_setup.exe" << -1LL << 0LL << -1LL << 0LL << true << false;
        QTest::newRow("AnyDesk fora do Zentra")
            << "AnyDesk.exe" << -1LL << 0LL << -1LL << 0LL << false << true;
        QTest::newRow("outro arquivo no Zentra") << "FA.exe" << -1LL << 0LL << -1LL << 0LL << true << true;
    }

    void precisaBaixar()
    {
        QFETCH(QString, nome);
        QFETCH(qint64, tamanhoFinal);
        QFETCH(qint64, idadeFinal);
        QFETCH(qint64, tamanhoTemporario);
        QFETCH(qint64, idadeTemporario);
        QFETCH(bool, zentra);
        TPastaDeAplicacaoDeTeste pasta;
        QTemporaryDir outra;
        // The configuration points the ignore list into the temporary folder, where its creation
        // can be checked at the end.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[Download]\r\nListaArquivosIgnorados=" +
                           QFile::encodeName(outra.filePath(QStringLiteral("ignorados.txt"))) + "\r\n");
        const QString final = pasta.Arquivo(QStringLiteral("sub/") + nome);
        const QString temporario = outra.filePath(QStringLiteral("sub/") + nome);
        // A size of -1 creates nothing, so the path stays without a file.
        if (tamanhoFinal >= 0) {
            Criar(final, tamanhoFinal, idadeFinal);
        }
        if (tamanhoTemporario >= 0) {
            Criar(temporario, tamanhoTemporario, idadeTemporario);
        }
        Zentra(zentra);
        TBaixarArquivos motor(QStringLiteral("VT"), {});
        // The published size of 1000 matches the constant used for the sizes in the table; the two
        // have to change together.
        QTEST(motor.PrecisaBaixar(final, temporario, Publicacao(), 1000), "baixar");
        // Outside the Zentra web environment the ignore list is neither read nor created.
        QCOMPARE(QFile::exists(outra.filePath(QStringLiteral("ignorados.txt"))), zentra);
    }

    void listaDeIgnorados()
    {
        TPastaDeAplicacaoDeTeste pasta;
        QTemporaryDir outra;
        const QString lista = outra.filePath(QStringLiteral("ignorados.txt"));
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[Download]\r\nListaArquivosIgnorados=" + QFile::encodeName(lista) + "\r\n");
        Zentra(true);
        TBaixarArquivos motor(QStringLiteral("VT"), {});
        const QString arquivo = pasta.Arquivo(QStringLiteral("Ferramentas/gbak.exe"));
        // Neither copy exists, so the file would normally be fetched; "gbak" in the newly created
        // list is what prevents it.
        QVERIFY(!motor.PrecisaBaixar(arquivo, QString(), Publicacao(), 1));

        // Created with the built-in entries, one per line, in this order.
        QFile criada(lista);
        QVERIFY(criada.open(QIODevice::ReadOnly));
        QCOMPARE(
            criada.readAll(),
            QByteArray(
                "AssinadorTermo\r\nsetup_nfse\r\nwindowsdesktop-runtime\r\nDependencias\r\ndotnet-runtime\r\n"
                "3.0.3.32900_0_Win32\r\nConversorGDB_FDB\r\nibexpert\r\nShowMyPc\r\nAnyDesk\r\nUltraVNC\r\n"
                "gbak\r\ngfix\r\ninstsvc\r\nX-Lite\r\n"));
        criada.close();

        // Read again for every file; a blank entry matches nothing, the others any case (A-Z).
        QFile editada(lista);
        QVERIFY(editada.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Byte 0xD3 is the capital letter Ó in Windows-1252, the encoding in which this list is
        // read.
        editada.write("   \r\n\r\nRELAT\xD3RIO\r\n");
        editada.close();
        // The edited list replaces the built-in entries and is not merged with them: "gbak" is
        // gone, so the same file is now wanted.
        QVERIFY(motor.PrecisaBaixar(arquivo, QString(), Publicacao(), 1));
        // Case is ignored for the plain letters only. The capital Ó here equals the one in the
        // list, while the small ó in the next check does not match.
        QVERIFY(
            !motor.PrecisaBaixar(pasta.Arquivo(QStringLiteral("relatÓrio.fr3")), QString(), Publicacao(), 1));
        QVERIFY(
            motor.PrecisaBaixar(pasta.Arquivo(QStringLiteral("relatórios.fr3")), QString(), Publicacao(), 1));

        // A list that cannot be created stops the run: its folder is never made.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[Download]\r\nListaArquivosIgnorados=" +
                           QFile::encodeName(outra.filePath(QStringLiteral("Supervisor/lista.txt"))) +
                           "\r\n");
        // The same engine object sees the changed configuration, so the path of the list is looked
        // up again on each call and not kept from construction.
        QVERIFY_THROWS_EXCEPTION(EErro, motor.PrecisaBaixar(arquivo, QString(), Publicacao(), 1));
        QVERIFY(!QFileInfo::exists(outra.filePath(QStringLiteral("Supervisor"))));
    }

    void corpusDosFuzzers()
    {
        // The function returns the inputs that were rejected, so comparing with an empty list
        // makes a failure show which ones they were, not just that there was one.
        QCOMPARE(RejeitadosDoCorpus(QStringLiteral(ORBITEL_CORPUS_DA_LISTA), VerificarListaDoModulo), QStringList());
    }
};

// This main creates no GUI application, so the tests run without a display. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstPlanejamento)
#include "tst_planejamento.moc"
