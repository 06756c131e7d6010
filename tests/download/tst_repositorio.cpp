/*
 * Downloads two modules from a real nginx into a temporary folder and compares the resulting tree
 * byte by byte with what was published. Installation is replaced by an empty step, so the
 * downloaded files stay where they can be examined. Progress signals, message boxes and the
 * server's access lines are collected along the way, and a second run over the same folders shows
 * what is not fetched again.
 */
#include "support/Fixtures.h"
#include "comum/ServidorNginx.h"

#include "download/BaixarArquivos.h"
#include "download/ProgressoCoalescido.h"
#include "formatos/Codificacao1252.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTest>
#include <QtConcurrent>

#include <map>
#include <memory>

namespace {

// The bytes depend only on the size and the seed, so a file can be made again identically, and
// another seed gives other content. The state wraps at 32 bits by design, and the top byte is
// taken because the low bits of such a generator repeat after short periods.
QByteArray Bytes(int tamanho, int semente)
{
    QByteArray dados(tamanho, Qt::Uninitialized);
    quint32 x = static_cast<quint32>(semente) * 2654435761U + 7;
    for (char& c : dados) {
        x = x * 1664525U + 1013904223U;
        c = static_cast<char>(x >> 24);
    }
    return dados;
}

// Relative path -> content of every file below `pasta`.
std::map<QString, QByteArray> Arvore(const QString& pasta)
{
    // A sorted map makes two trees comparable with one equality, whatever order the disk lists the
    // files in. Hidden files count too, so leftovers would show.
    std::map<QString, QByteArray> arquivos;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString caminho = it.next();
        QFile arquivo(caminho);
        arquivo.open(QIODevice::ReadOnly);
        arquivos[QDir(pasta).relativeFilePath(caminho)] = arquivo.readAll();
    }
    return arquivos;
}

} // namespace

// A whole run against the repository as the maker serves it: a folder behind a real web server
// (nginx, TLS 1.2, keep-alive, gzip), with lists in the encodings the maker's tools write.
class TstRepositorio : public QObject
{
    Q_OBJECT

private slots:
    // The step is held behind a static accessor, so replacing it once covers every engine the
    // tests create.
    void initTestCase()
    {
        // The downloading alone: what the run leaves in its folder is what these tests look at.
        TBaixarArquivos::EtapaDeInstalacao() = [](const TPlanoDeInstalacao&, const std::function<void()>&) {};
    }

    void baixarDePontaAPonta()
    {
        QTemporaryDir raiz;
        const QString repositorio = raiz.path() + QStringLiteral("/orbitel/orbitel/");
        const QByteArray fa = Bytes(1 << 20, 1), midas = Bytes(70000, 2), esEspecifico = Bytes(5000, 3),
                         comum = Bytes(300, 4);
        const QByteArray relatorio = QByteArray("<relatório/>\r\n").repeated(500);
        Gravar(repositorio + QStringLiteral("EXE/FA.exe"), fa);
        Gravar(repositorio + QStringLiteral("EXE/Dll/midas.dll"), midas);
        Gravar(repositorio + QStringLiteral("Relatorios/Relatório Fiscal.txt"), relatorio);
        // Both versions of ES.exe have 5000 bytes, so only the content can tell which folder the
        // download came from.
        Gravar(repositorio + QStringLiteral("EXE/ES.exe"), Bytes(5000, 99));
        Gravar(repositorio + QStringLiteral("EXES_ESPECIFICOS/ES.exe"), esEspecifico);
        Gravar(repositorio + QStringLiteral("Dados/BASE.FDB"), Bytes(4000, 5));
        Gravar(repositorio + QStringLiteral("EXE/comum.dll"), comum);
        const QByteArray cabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
        const auto linha = [](const QString& texto, qsizetype tamanho) {
            return texto + QStringLiteral(";10/03/2020 12:00:00;%1\r\n").arg(tamanho);
        };
        // FA's list as UTF-8 with a byte-order mark, ES's in Windows-1252 with quoted fields.
        Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/FA_VT.ini"),
               "\xEF\xBB\xBF" + cabecalho +
                   (linha(QStringLiteral("EXE;FA.exe;{app}"), fa.size()) +
                    linha(QStringLiteral(R"(EXE\Dll;midas.dll;{app}\Dll)"), midas.size()) +
                    linha(QStringLiteral(R"(Relatorios;Relatório Fiscal.txt;{App}\Relatórios)"),
                          relatorio.size()))
                       .toUtf8());
        // The accented and quoted forms differ between the two lists on purpose; the quotes must
        // not end up in folder or file names.
        Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/ES_VT.ini"),
               cabecalho + TCodificacao1252::Codificar(
                               linha(QStringLiteral(R"("EXE";"ES.exe";"{app}")"), esEspecifico.size()) +
                               linha(QStringLiteral(R"(Dados;BASE.FDB;{app}\Dados)"), 4000) +
                               linha(QStringLiteral("EXE;comum.dll;{app}"), comum.size())));

        TServidorNginx nginx(raiz.path());
        QVERIFY2(nginx.Iniciado(), qPrintable(nginx.Erro()));
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), nginx.SecoesDeConfiguracao());
        // The database that is there stays, whatever the repository publishes; a file already
        // current in the application folder is not fetched.
        pasta.Escrever(QStringLiteral("Dados/BASE.FDB"), "o banco do cliente");
        // Size and date already match the list, so this file must appear neither in the requests
        // nor in the downloaded tree.
        pasta.Escrever(QStringLiteral("comum.dll"), comum);
        QTemporaryDir temporaria;
        struct TTmpdir
        {
            // Read when the object is built, which therefore has to happen before the variable is
            // changed below. The destructor puts the old value back even when a failed check
            // leaves the test early.
            QByteArray anterior = qgetenv("TMPDIR");
            ~TTmpdir() { qputenv("TMPDIR", anterior); }
        } tmpdir;
        qputenv("TMPDIR", QFile::encodeName(temporaria.path()));
        auto caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(caixas);

        TProgressoCoalescido progresso;
        QString contador, nome;
        bool visiveis = true;
        int maximo = -1, posicao = -1;
        connect(&progresso, &TProgressoCoalescido::ContadorAlterado, this,
                [&](const QString& t) { contador = t; });
        connect(&progresso, &TProgressoCoalescido::NomeArquivoAlterado, this,
                [&](const QString& t) { nome = t; });
        connect(&progresso, &TProgressoCoalescido::RotulosVisiveisAlterado, this,
                [&](bool v) { visiveis = v; });
        connect(&progresso, &TProgressoCoalescido::MaximoAlterado, this, [&](int v) { maximo = v; });
        connect(&progresso, &TProgressoCoalescido::PosicaoAlterada, this, [&](int v) { posicao = v; });

        // The letter after the equals sign picks the source of the executable: with S, ES.exe
        // comes from EXES_ESPECIFICOS, while FA.exe, with N, comes from EXE.
        const QStringList modulos{QStringLiteral("FA=N"), QStringLiteral("ES=S")};
        {
            TBaixarArquivos motor(QStringLiteral("VT"), modulos, &progresso);
            AguardarProcessandoEventos(QtConcurrent::run([&motor] { motor.Baixar(); }));
        }
        // The variable starts as true, so the wait ends only when the hiding of the labels has
        // really been delivered.
        QTRY_VERIFY(!visiveis);
        // The counter covers the listed files, including the two that are skipped: only ES.exe of
        // these three is fetched.
        QCOMPARE(contador, QStringLiteral("(ES - 3 de 3)"));
        QCOMPARE(nome, QStringLiteral("Arquivo: comum.dll"));
        QVERIFY(maximo > 0);
        QCOMPARE(posicao, maximo);
        // A clean run shows the user no message box.
        QCOMPARE(caixas->Chamadas().size(), 0u);

        const std::map<QString, QByteArray> esperado{
            {QStringLiteral("FA.exe"), fa},
            {QStringLiteral("Dll/midas.dll"), midas},
            {QStringLiteral("Relatórios/Relatório Fiscal.txt"), relatorio},
            {QStringLiteral("ES.exe"), esEspecifico},
        };
        // The folder's name does not depend on the modules, so an engine without any can be asked
        // for it.
        const QString instalacao =
            temporaria.path() + QLatin1Char('/') + TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria();
        QVERIFY(Arvore(instalacao) == esperado);
        QCOMPARE(pasta.Ler(QStringLiteral("Dados/BASE.FDB")), QByteArray("o banco do cliente"));
        QCOMPARE(QDir(pasta.Caminho()).entryList({QStringLiteral("*_VT.ini")}, QDir::Files), QStringList());

        // Kept-alive connections, no more than the transfers at once; the lists came compressed.
        const QStringList acessos = nginx.Acessos();
        // Two lists and four files; BASE.FDB and comum.dll cause no request.
        QCOMPARE(acessos.size(), 6);
        QSet<QString> conexoes;
        for (const QString& acesso : acessos) {
            // The fields used here are the connection at 0, the status at 2, the path at 3 and the
            // content encoding at 4, with a dash for a body sent uncompressed.
            const QStringList campos = acesso.split(QLatin1Char(' '));
            conexoes.insert(campos[0]);
            QCOMPARE(campos[2], QStringLiteral("200"));
            QCOMPARE(campos[4],
                     campos[3].endsWith(QStringLiteral(".ini")) || campos[3].endsWith(QStringLiteral(".txt"))
                         ? QStringLiteral("gzip")
                         : QStringLiteral("-"));
        }
        QVERIFY(conexoes.size() <= TTransporteHttps::kTransferenciasSimultaneas);
        // The first four requests are FA's list and its three files, whose order among themselves
        // is left open. The ES list coming fifth shows that the modules do not overlap.
        QCOMPARE(acessos[4].split(QLatin1Char(' '))[3],
                 QStringLiteral("/orbitel/orbitel/VERSOES_PARA_OB/ES_VT.ini"));
        QCOMPARE(acessos[5].split(QLatin1Char(' '))[3],
                 QStringLiteral("/orbitel/orbitel/EXES_ESPECIFICOS/ES.exe"));

        // The next run finds everything in place and fetches only the lists.
        {
            TBaixarArquivos motor(QStringLiteral("VT"), modulos);
            AguardarProcessandoEventos(QtConcurrent::run([&motor] { motor.Baixar(); }));
        }
        // Six requests from the first run plus the two lists. The four files are recognised in the
        // temporary folder, since they were never installed.
        QCOMPARE(nginx.Acessos().size(), 8);
        QVERIFY(Arvore(instalacao) == esperado);
    }
};

QTEST_GUILESS_MAIN(TstRepositorio)
#include "tst_repositorio.moc"
