/*
 * Checks what TArquivo reports about files: the version text of a module, its size and its
 * modification date. Most tests build a PE or ELF image with a writer class, save it in a
 * temporary application folder as CX.exe and compare TArquivo::Versao("CX", ...) with the expected
 * text or with the "no version" text of Sem(). Qt Test runs a slot once for each row of the slot
 * with the same name plus `_data`, and QFETCH reads the row's columns by name. Every test makes
 * its own folder, so no files pass from one to the next.
 */
#include "support/EscritorELF.h"
#include "comum/EscritorPE.h"
#include "support/Fixtures.h"

#include "support/Arquivo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// "3.17.0.0" -> {3, 17, 0, 0}
TQuatroNumeros Numeros(const QString& texto)
{
    // The text must have exactly four parts. A part that is not a number from 0 to 65535 would
    // become 0 without any error, as toUShort() reports failure only through its optional
    // argument.
    const QStringList partes = texto.split(QLatin1Char('.'));
    Q_ASSERT(partes.size() == 4);
    return {partes[0].toUShort(), partes[1].toUShort(), partes[2].toUShort(), partes[3].toUShort()};
}

// A file version unlike every product version below, so reading the wrong one shows.
constexpr TQuatroNumeros kVersaoDoArquivo{9, 8, 7, 6};

// Builds the bytes of a PE file in memory, undamaged and PE32 unless told otherwise. The file
// version is always kVersaoDoArquivo, so a reader that took it in place of the product version
// would show digits that no test expects.
QByteArray Pe(const QString& produto, bool pe32Mais = false, TDefeitoPE defeito = TDefeitoPE::Nenhum)
{
    TEscritorPE escritor;
    escritor.versaoDoArquivo = kVersaoDoArquivo;
    escritor.versaoDoProduto = Numeros(produto);
    escritor.pe32Mais = pe32Mais;
    escritor.defeito = defeito;
    return escritor.Gerar();
}

// The text that Versao gives when it finds no readable version, taken from TArquivo's own constant
// so that the tests follow it if it changes.
QString Sem()
{
    return QString::fromUtf16(TArquivo::kSemVersao);
}

} // namespace

// The version of the maker's modules and of this program, file dates and sizes.
class TstArquivo : public QObject
{
    Q_OBJECT

private slots:
    void versaoDoProdutoComoAsTelasMostram_data()
    {
        QTest::addColumn<QString>("versao");
        QTest::addColumn<bool>("pe32Mais");
        QTest::addColumn<QString>("texto");
        QTest::newRow("3.17.0.0") << "3.17.0.0" << false << "3.17";
        QTest::newRow("5.0.0.0") << "5.0.0.0" << true << "5.00";
        QTest::newRow("5.1.2.0") << "5.1.2.0" << false << "5.12";
        QTest::newRow("5.0.9.3") << "5.0.9.3" << true << "5.093";
        QTest::newRow("2.10.0.7") << "2.10.0.7" << false << "2.107";
        QTest::newRow("5.0.0.1") << "5.0.0.1" << false << "5.001";
        // The largest value of each 16-bit number, giving 5 digits before the point and 15 after
        // it.
        QTest::newRow("maiores") << "65535.65535.65535.65535" << true << "65535.655356553565535";
    }

    void versaoDoProdutoComoAsTelasMostram()
    {
        QFETCH(QString, versao);
        QFETCH(bool, pe32Mais);
        QFETCH(QString, texto);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("CX.exe"), Pe(versao, pe32Mais));
        // The module is named without its extension, and an empty folder argument means the
        // application folder.
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QString()), texto);
    }

    void pastaAlternativa()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Three files with different versions, 1.2 here and 4.5 and 6.7 in the other folder, so
        // the result tells which file was read.
        pasta.Escrever(QStringLiteral("CX.exe"), Pe(QStringLiteral("1.2.0.0")));
        QTemporaryDir outra;
        const QString caminho = outra.path() + QLatin1Char('/');
        for (const auto& [nome, versao] :
             {std::pair{"CX.exe", "4.5.0.0"}, std::pair{"preCX.exe", "6.7.0.0"}}) {
            QFile arquivo(caminho + QLatin1String(nome));
            QVERIFY(arquivo.open(QIODevice::WriteOnly));
            arquivo.write(Pe(QLatin1String(versao)));
        }

        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), caminho), QStringLiteral("4.5"));
        // A folder of nothing but blanks counts as empty and falls back to the application folder,
        // hence 1.2 and not 4.5.
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QStringLiteral(" \t ")), QStringLiteral("1.2"));
        // Taken as given: nothing is inserted after it, nothing is trimmed from it.
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), caminho + QStringLiteral("pre")),
                 QStringLiteral("6.7"));
        // The leading space makes this a relative path to a folder that does not exist. Were it
        // trimmed, the answer would be 4.5.
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QLatin1Char(' ') + caminho), Sem());
    }

    void semVersaoLegivel_data()
    {
        // `caso` tells the test how to prepare CX.exe; `bytes` matters only for the cases that
        // write a file, "arquivo" and "ilegivel".
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("arquivo ausente") << "ausente" << QByteArray();
        QTest::newRow("pasta com o nome") << "pasta" << QByteArray();
        QTest::newRow("link para nada") << "link" << QByteArray();
        // The content is a valid PE file, so only the missing permission can explain a missing
        // version.
        QTest::newRow("sem permissão de leitura") << "ilegivel" << Pe(QStringLiteral("1.2.0.0"));
        QTest::newRow("vazio") << "arquivo" << QByteArray();
        QTest::newRow("texto") << "arquivo" << QByteArray("MZ, mas isto é só um texto.\r\n");
        QTest::newRow("elf sem nossa nota")
            << "arquivo" << QByteArray::fromHex("7f454c46020101").leftJustified(200, '\0');
    }

    void semVersaoLegivel()
    {
        QFETCH(QString, caso);
        QFETCH(QByteArray, bytes);
        TPastaDeAplicacaoDeTeste pasta;
        const QString caminho = pasta.Arquivo(QStringLiteral("CX.exe"));
        if (caso == QLatin1String("pasta")) {
            QVERIFY(QDir().mkpath(caminho));
        } else if (caso == QLatin1String("link")) {
            // falta.exe is not created, so the link exists but leads nowhere.
            QVERIFY(QFile::link(pasta.Arquivo(QStringLiteral("falta.exe")), caminho));
        } else if (caso != QLatin1String("ausente")) {
            pasta.Escrever(QStringLiteral("CX.exe"), bytes);
        }
        if (caso == QLatin1String("ilegivel")) {
            // The permission check would prove nothing for root, so that row is skipped and not
            // failed.
            if (geteuid() == 0) {
                QSKIP("root reads a file whatever its permissions");
            }
            // Empty permissions take reading away from the owner too, which is the user running
            // the test.
            QVERIFY(QFile::setPermissions(caminho, QFileDevice::Permissions()));
        }
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QString()), Sem());
    }

    void peHostil_data()
    {
        QTest::addColumn<int>("defeito");
        QTest::addColumn<bool>("pe32Mais");
        const std::pair<TDefeitoPE, const char*> defeitos[] = {
            {TDefeitoPE::SemRecursoDeVersao, "sem recurso de versão"},
            {TDefeitoPE::CabecalhoPeForaDoArquivo, "cabeçalho PE fora do arquivo"},
            {TDefeitoPE::MagicoDesconhecido, "cabeçalho opcional desconhecido"},
            {TDefeitoPE::PoucosDiretoriosDeDados, "poucos diretórios de dados"},
            {TDefeitoPE::CabecalhoOpcionalCurto, "cabeçalho opcional curto"},
            {TDefeitoPE::SecoesDemais, "seções demais"},
            {TDefeitoPE::DadosDaSecaoForaDoArquivo, "dados da seção fora do arquivo"},
            {TDefeitoPE::TamanhoBrutoAlemDoArquivo, "seção além do fim"},
            {TDefeitoPE::RecursosForaDasSecoes, "recursos fora das seções"},
            {TDefeitoPE::TamanhoDosRecursosAlemDaSecao, "recursos maiores que a seção"},
            {TDefeitoPE::EntradasDemais, "entradas demais"},
            {TDefeitoPE::CicloAteARaiz, "ciclo até a raiz"},
            {TDefeitoPE::IdiomaApontaParaSiMesmo, "idioma aponta para si mesmo"},
            {TDefeitoPE::EntradaDeDadosForaDosRecursos, "entrada de dados fora dos recursos"},
            {TDefeitoPE::RvaDosDadosForaDoArquivo, "RVA dos dados fora do arquivo"},
            {TDefeitoPE::RvaDosDadosDaAVolta, "RVA mais tamanho dá a volta"},
            {TDefeitoPE::TamanhoDosDadosAlemDaSecao, "dados maiores que a seção"},
            {TDefeitoPE::BlocoMaiorQueOsDados, "bloco maior que os dados"},
            {TDefeitoPE::BlocoCurto, "bloco curto"},
            {TDefeitoPE::ValorCurto, "valor curto"},
            {TDefeitoPE::ChaveErrada, "chave errada"},
            {TDefeitoPE::AssinaturaErrada, "assinatura errada"},
        };
        for (const auto& [defeito, nome] : defeitos) {
            // Each kind of damage is tried in both formats, because the optional header of PE32+
            // has a different layout and its data directories start at another offset.
            for (const bool pe32Mais : {false, true}) {
                QTest::addRow("%s, %s", nome, pe32Mais ? "PE32+" : "PE32")
                    << static_cast<int>(defeito) << pe32Mais;
            }
        }
    }

    void peHostil()
    {
        QFETCH(int, defeito);
        QFETCH(bool, pe32Mais);
        TPastaDeAplicacaoDeTeste pasta;
        // The same file without the damage has a version: the damage alone takes it away.
        pasta.Escrever(QStringLiteral("SA.exe"), Pe(QStringLiteral("1.2.0.0"), pe32Mais));
        pasta.Escrever(QStringLiteral("CX.exe"),
                       Pe(QStringLiteral("1.2.0.0"), pe32Mais, static_cast<TDefeitoPE>(defeito)));
        QCOMPARE(TArquivo::Versao(QStringLiteral("SA"), QString()), QStringLiteral("1.2"));
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QString()), Sem());
    }

    void cortadoEmQualquerPonto_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The smallest number of leading bytes from which the version can still be read. For the
        // PE rows it is the end of the resources, so a cut after that point must not matter; for
        // the ELF rows it is the whole file.
        QTest::addColumn<qsizetype>("necessarios");
        QTest::newRow("PE32") << Pe(QStringLiteral("1.2.0.0")) << TEscritorPE::kFimDosRecursos;
        QTest::newRow("PE32+") << Pe(QStringLiteral("1.2.0.0"), true) << TEscritorPE::kFimDosRecursos;
        TEscritorELF elf;
        elf.versaoDoProduto = {1, 2, 0, 0};
        // With the segment left out, the note can be reached only through the sections; the last
        // row turns this round and uses the 32-bit class as well.
        elf.comSegmento = false;
        const QByteArray porSecoes = elf.Gerar();
        QTest::newRow("ELF64 por seções") << porSecoes << porSecoes.size();
        elf.comSegmento = true;
        elf.comSecoes = false;
        elf.de64 = false;
        const QByteArray peloSegmento = elf.Gerar();
        QTest::newRow("ELF32 pelo segmento") << peloSegmento << peloSegmento.size();
    }

    void cortadoEmQualquerPonto()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, necessarios);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("CX.exe"), bytes);
        // Runs from the empty file up to and including the full size, so the uncut file is checked
        // too. With `necessarios` at 1000, a cut at 999 bytes must give no version and one at 1000
        // must give 1.2.
        for (qsizetype tamanho = 0; tamanho <= bytes.size(); ++tamanho) {
            // A new file each time: rewriting one in place makes the file system flush it to disk.
            QVERIFY(QFile::remove(pasta.Arquivo(QStringLiteral("CX.exe"))));
            pasta.Escrever(QStringLiteral("CX.exe"), bytes.left(tamanho));
            const QString versao = TArquivo::Versao(QStringLiteral("CX"), QString());
            const QString esperada = tamanho < necessarios ? Sem() : QStringLiteral("1.2");
            // The message carries the size of the cut, since the loop runs inside a single row and
            // the row's name would not tell where it failed.
            QVERIFY2(versao == esperada,
                     qPrintable(QStringLiteral("cut at %1 bytes: %2").arg(tamanho).arg(versao)));
        }
    }

    void elfDeQualquerClasseEOrdem_data()
    {
        QTest::addColumn<bool>("de64");
        QTest::addColumn<bool>("ordemGrande");
        QTest::addColumn<bool>("comSecoes");
        QTest::addColumn<bool>("comSegmento");
        for (const bool de64 : {false, true}) {
            for (const bool ordemGrande : {false, true}) {
                // Both ways to the note together, then each one alone; the pair with neither is
                // left out. With two classes and two byte orders this makes 12 rows.
                for (const auto& [comSecoes, comSegmento] :
                     {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}}) {
                    QTest::addRow("ELF%d %s, %s%s", de64 ? 64 : 32, ordemGrande ? "BE" : "LE",
                                  comSecoes ? "seções" : "", comSegmento ? " segmento" : "")
                        << de64 << ordemGrande << comSecoes << comSegmento;
                }
            }
        }
    }

    void elfDeQualquerClasseEOrdem()
    {
        QFETCH(bool, de64);
        QFETCH(bool, ordemGrande);
        QFETCH(bool, comSecoes);
        QFETCH(bool, comSegmento);
        TEscritorELF elf;
        elf.versaoDoArquivo = kVersaoDoArquivo;
        // 513 is 0x0201, whose two bytes differ: read in the wrong order it would be 258. The zero
        // third number is dropped, so the text is "4." + "2" + "513".
        elf.versaoDoProduto = {4, 2, 0, 513};
        elf.de64 = de64;
        elf.ordemGrande = ordemGrande;
        elf.comSecoes = comSecoes;
        elf.comSegmento = comSegmento;
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("CX.exe"), elf.Gerar());
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QString()), QStringLiteral("4.2513"));
    }

    void elfHostil_data()
    {
        QTest::addColumn<int>("defeito");
        QTest::addColumn<bool>("de64");
        QTest::addColumn<bool>("comSecoes");
        QTest::addColumn<bool>("comSegmento");
        const struct
        {
            TDefeitoELF defeito;
            const char* nome;
            bool comSecoes;
            bool comSegmento;
        } casos[] = {
            {TDefeitoELF::NomeDiferente, "nome diferente", true, true},
            {TDefeitoELF::TipoDiferente, "tipo diferente", true, true},
            {TDefeitoELF::DescricaoCurta, "descrição curta", true, true},
            {TDefeitoELF::TamanhoDoNomeEnorme, "tamanho do nome enorme", true, true},
            {TDefeitoELF::TamanhoDaDescricaoEnorme, "tamanho da descrição enorme", true, true},
            {TDefeitoELF::SecoesForaDoArquivo, "seções fora do arquivo", true, false},
            {TDefeitoELF::IndiceDosNomesInvalido, "índice dos nomes inválido", true, false},
            {TDefeitoELF::NotaForaDoArquivo, "nota fora do arquivo", true, false},
            {TDefeitoELF::SegmentoForaDoArquivo, "segmento fora do arquivo", false, true},
            {TDefeitoELF::SegmentoDaAVolta, "segmento dá a volta", false, true},
        };
        for (const auto& caso : casos) {
            for (const bool de64 : {false, true}) {
                QTest::addRow("%s, ELF%d", caso.nome, de64 ? 64 : 32)
                    << static_cast<int>(caso.defeito) << de64 << caso.comSecoes << caso.comSegmento;
            }
        }
    }

    void elfHostil()
    {
        QFETCH(int, defeito);
        QFETCH(bool, de64);
        QFETCH(bool, comSecoes);
        QFETCH(bool, comSegmento);
        TEscritorELF elf;
        elf.versaoDoProduto = {1, 2, 0, 0};
        elf.de64 = de64;
        elf.comSecoes = comSecoes;
        elf.comSegmento = comSegmento;
        TPastaDeAplicacaoDeTeste pasta;
        // Written before the defect is set, as the control: the same ELF file undamaged must show
        // 1.2, so the damage alone explains the missing version of CX.
        pasta.Escrever(QStringLiteral("SA.exe"), elf.Gerar());
        elf.defeito = static_cast<TDefeitoELF>(defeito);
        pasta.Escrever(QStringLiteral("CX.exe"), elf.Gerar());
        QCOMPARE(TArquivo::Versao(QStringLiteral("SA"), QString()), QStringLiteral("1.2"));
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QString()), Sem());
    }

    void versaoDoNossoPrograma()
    {
        TPastaDeAplicacaoDeTeste pasta;
        QVERIFY(QFile::copy(QStringLiteral(ORBITEL_PROGRAMA_OB), pasta.Arquivo(QStringLiteral("OB"))));
        // QFile::copy fails when the target exists, so this second copy needs a file system that
        // tells "OB" from "ob".
        QVERIFY(QFile::copy(QStringLiteral(ORBITEL_PROGRAMA_OB), pasta.Arquivo(QStringLiteral("ob"))));
        // A Windows program with the project's numbers shows what the Linux build must show.
        TEscritorPE referencia;
        referencia.versaoDoProduto = {ORBITEL_VERSAO_PRINCIPAL, ORBITEL_VERSAO_SECUNDARIA,
                                      ORBITEL_VERSAO_LANCAMENTO, ORBITEL_VERSAO_COMPILACAO};
        pasta.Escrever(QStringLiteral("REF.exe"), referencia.Gerar());

        const QString esperada = TArquivo::Versao(QStringLiteral("REF"), QString());
        QCOMPARE(TArquivo::Versao(QStringLiteral("OB"), QString()), esperada);
        // The file "ob" is there and holds the same program as "OB", so the refusal comes from the
        // name asked for and not from the content.
        QCOMPARE(TArquivo::Versao(QStringLiteral("ob"), QString()), Sem());
        // VersaoDoPrograma gives just the first two numbers, unlike Versao, which may add the
        // third and fourth.
        QCOMPARE(TArquivo::VersaoDoPrograma(),
                 QStringLiteral("%1.%2").arg(ORBITEL_VERSAO_PRINCIPAL).arg(ORBITEL_VERSAO_SECUNDARIA));

        // The file "OB" is still in the folder, so 7.7 shows that OB.exe is preferred when both
        // exist.
        pasta.Escrever(QStringLiteral("OB.exe"), Pe(QStringLiteral("7.7.0.0")));
        QCOMPARE(TArquivo::Versao(QStringLiteral("OB"), QString()), QStringLiteral("7.7"));
    }

    void executavelEnormeLidoSoNoComeco()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("CX.exe"), Pe(QStringLiteral("1.2.0.0")));
        QFile arquivo(pasta.Arquivo(QStringLiteral("CX.exe")));
        // Grows the file to 5 GiB, past what 32 bits can count (4 GiB). The added part reads as
        // zeros and takes up little disk where the file system supports sparse files; the PE data
        // at the start is unchanged.
        QVERIFY(arquivo.resize(Q_INT64_C(5368709120)));
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QString()), QStringLiteral("1.2"));
    }

    // The resources of a large program lie after its code, however far that goes.
    void recursosLongeDoComeco_data()
    {
        QTest::addColumn<quint32>("lacuna");
        QTest::newRow("logo após os cabeçalhos") << quint32{0};
        QTest::newRow("a 300 MiB") << quint32{300u << 20};
        // 0xF0000000 is 3.75 GiB: it fits an unsigned 32-bit offset but would turn negative in a
        // signed one. The file's 0x600 other bytes still keep the total under 4 GiB.
        QTest::newRow("a quase 4 GiB") << quint32{0xF0000000u};
    }

    void recursosLongeDoComeco()
    {
        QFETCH(quint32, lacuna);
        TPastaDeAplicacaoDeTeste pasta;
        TEscritorPE escritor;
        escritor.versaoDoArquivo = kVersaoDoArquivo;
        escritor.versaoDoProduto = {5, 0, 9, 3};
        QVERIFY(escritor.GravarComLacuna(pasta.Arquivo(QStringLiteral("CX.exe")), lacuna));
        // Confirms that the gap really is in the file: 1536 bytes without one, 314574336 with 300
        // MiB. The sum is made in 64 bits.
        QCOMPARE(QFileInfo(pasta.Arquivo(QStringLiteral("CX.exe"))).size(), qint64{0x600} + lacuna);
        QCOMPARE(TArquivo::Versao(QStringLiteral("CX"), QString()), QStringLiteral("5.093"));
    }

    void tamanhoDoArquivo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        const QString grande = pasta.Arquivo(QStringLiteral("grande.bin"));
        {
            // The inner block closes the file before its size is asked for.
            QFile arquivo(grande);
            QVERIFY(arquivo.open(QIODevice::WriteOnly));
            QVERIFY(arquivo.resize(Q_INT64_C(5368709120)));
        }
        QVERIFY(QFile::link(grande, pasta.Arquivo(QStringLiteral("link.bin"))));
        QCOMPARE(TArquivo::GetFileSize(grande), Q_INT64_C(5368709120));
        // The link is followed: its own size would be only the length of the path it holds.
        QCOMPARE(TArquivo::GetFileSize(pasta.Arquivo(QStringLiteral("link.bin"))), Q_INT64_C(5368709120));
        // A missing file gives -1, which keeps it apart from an empty file of size 0.
        QCOMPARE(TArquivo::GetFileSize(pasta.Arquivo(QStringLiteral("falta.bin"))), Q_INT64_C(-1));
    }

    void dataDoArquivo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        const QString caminho = pasta.Arquivo(QStringLiteral("a.txt"));
        // A past moment in local time and whole seconds, so it cannot be mistaken for the time of
        // the test run and survives file systems that store no fractions.
        const QDateTime momento(QDate(2021, 3, 4), QTime(5, 6, 7));
        {
            // The content goes in first, because a later write would set the modification time to
            // now.
            pasta.Escrever(QStringLiteral("a.txt"), "x");
            QFile arquivo(caminho);
            QVERIFY(arquivo.open(QIODevice::ReadWrite));
            QVERIFY(arquivo.setFileTime(momento, QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::link(caminho, pasta.Arquivo(QStringLiteral("link.txt"))));

        QCOMPARE(TArquivo::GetFileDate(caminho), momento);
        // Comparing two QDateTime values compares instants, so a UTC result would pass the line
        // above; this one requires local time.
        QCOMPARE(TArquivo::GetFileDate(caminho).timeSpec(), Qt::LocalTime);
        // The link itself was made just now, so the old date can come only from its target.
        QCOMPARE(TArquivo::GetFileDate(pasta.Arquivo(QStringLiteral("link.txt"))), momento);
        QVERIFY(!TArquivo::GetFileDate(pasta.Arquivo(QStringLiteral("falta.txt"))).isValid());
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc output is
// included below because the class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TstArquivo)
#include "tst_arquivo.moc"
