/*
 * Runs the repair of an application folder against local servers and checks it from four sides:
 * the returned result, the files on disk, the requests the server saw and the month's log. Most
 * tests publish files and lists in a scenario, start nginx, prepare the folder and then call the
 * repair on a pool thread while this one handles events. A dropped connection and a shutdown in
 * mid-transfer need servers that misbehave on demand, so those tests use other ones. The clock is
 * fixed in March 2026 so that the log file to read is known.
 */
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"
#include "comum/ServidorNginx.h"
#include "support/ServidorTlsBruto.h"

#include "download/BaixarArquivos.h"
#include "formatos/Codificacao1252.h"
#include "support/Encerramento.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtConcurrent>

namespace {

const QByteArray kCabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";

QByteArray Linha(const QByteArray& pasta, const QByteArray& nome, const QByteArray& destino, qsizetype tamanho)
{
    // Published long before any file the test writes, whatever the machine's clock says.
    return pasta + ';' + nome + ';' + destino + ";10/03/2020 12:00:00;" + QByteArray::number(tamanho) + "\r\n";
}

// Reads the log of the day the fixed clocks are set to. A log that cannot be opened reads as empty
// text, which is what a check for absent text then sees.
QString LogDoMes()
{
    QFile log(TLog::Arquivo(QDate(2026, 3, 12)));
    return log.open(QIODevice::ReadOnly) ? TCodificacao1252::DecodificarArquivo(log.readAll()) : QString();
}

TResultadoDaReposicao Repor(const QStringList& modulos)
{
    TBaixarArquivos motor(QStringLiteral("VT"), modulos);
    TResultadoDaReposicao resultado;
    // The run writes into a local by reference, so this must not return before the run ends.
    // Events are handled meanwhile instead of blocking the thread.
    AguardarProcessandoEventos(QtConcurrent::run([&] { resultado = motor.BaixarArquivosDeReposicao(); }));
    return resultado;
}

// The paths nginx was asked for, in order, without the repository's base.
QStringList Pedidos(const TServidorNginx& nginx)
{
    QStringList caminhos;
    for (const QString& acesso : nginx.Acessos()) {
        // The path is the fourth field of an access line. With the base removed,
        // /orbitel/orbitel/EXE/a.dll becomes EXE/a.dll; a line with too few fields gives an empty
        // string.
        caminhos << acesso.split(QLatin1Char(' ')).value(3).remove(QStringLiteral("/orbitel/orbitel/"));
    }
    return caminhos;
}

// A repository of two up-to-date modules behind a real nginx, and the application folder that
// has them installed.
struct TCenario
{
    // Member order matters here: the repository path is built from this folder, so the folder
    // comes first, and the server, declared last, is destroyed before the folder it serves.
    QTemporaryDir raiz;
    QString repositorio = raiz.path() + QStringLiteral("/orbitel/orbitel/");
    TPastaDeAplicacaoDeTeste pasta;
    TRelogioFixo relogio{QDateTime(QDate(2026, 3, 12), QTime(9, 30))};
    std::unique_ptr<TServidorNginx> nginx;

    void Publicar(const QString& relativo, const QByteArray& conteudo) { Gravar(repositorio + relativo, conteudo); }
    // The configuration comes from the server object, so it can be written only after the server
    // has started. On failure the object is kept, because callers read the error text from it.
    bool Iniciar()
    {
        nginx = std::make_unique<TServidorNginx>(raiz.path());
        if (!nginx->Iniciado()) {
            return false;
        }
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), nginx->SecoesDeConfiguracao());
        return true;
    }
};

} // namespace

// The repair of the application folder against the repository as the maker serves it.
class TstReposicao : public QObject
{
    Q_OBJECT

private slots:
    void repoeSoOQueFaltaOuMudou()
    {
        // Three files cover the three cases: midas.dll is missing from the folder, comum.dll is
        // there with the listed size, and fiscal.txt is there with another size (13 bytes against
        // 19).
        TCenario cenario;
        const QByteArray midas("biblioteca nova"), comum("igual"), relatorio("relatório de agora");
        cenario.Publicar(QStringLiteral("EXE/Dll/midas.dll"), midas);
        cenario.Publicar(QStringLiteral("EXE/comum.dll"), comum);
        cenario.Publicar(QStringLiteral("Relatorios/fiscal.txt"), relatorio);
        for (const char* nome : {"FA.exe", "OB.exe", "OB", "ES.exe"}) {
            cenario.Publicar(QStringLiteral("EXE/") + QLatin1String(nome), "executável");
        }
        // Module executables and the program itself are listed, missing, and still never fetched.
        cenario.Publicar(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini"),
                         kCabecalho + Linha("EXE", "FA.exe", "{app}", 10) + Linha(R"(EXE\Dll)", "midas.dll", R"({app}\Dll)", midas.size()) +
                             Linha("EXE", "OB.exe", "{app}", 10) + Linha("EXE", "OB", "{app}", 10) +
                             Linha("EXE", "comum.dll", "{APP}", comum.size()));
        cenario.Publicar(QStringLiteral("VERSOES_PARA_OB/ES_VT.ini"),
                         kCabecalho + Linha("EXE", "ES.exe", "{app}", 10) + Linha("Relatorios", "fiscal.txt", R"({app}\Rel)", relatorio.size()));
        QVERIFY2(cenario.Iniciar(), qPrintable(cenario.nginx->Erro()));
        TPastaDeAplicacaoDeTeste& pasta = cenario.pasta;
        // The list names this file's destination with {APP} in capitals. It still has to be found
        // here, or it would count as missing and be fetched.
        pasta.Escrever(QStringLiteral("comum.dll"), comum);
        pasta.Escrever(QStringLiteral("Rel/fiscal.txt"), "outro tamanho");

        const TResultadoDaReposicao resultado = Repor({QStringLiteral("FA"), QStringLiteral("ES")});

        QVERIFY(resultado.Concluida());
        QCOMPARE(resultado.ModulosVerificados, 2);
        // The four excluded executables do not count as verified, while comum.dll does, though
        // nothing was done to it.
        QCOMPARE(resultado.ArquivosVerificados, 3);
        // Replaced files are reported with their full paths, in the order of the modules and of
        // the lines in their lists.
        QCOMPARE(resultado.Substituidos,
                 QStringList({pasta.Arquivo(QStringLiteral("Dll/midas.dll")), pasta.Arquivo(QStringLiteral("Rel/fiscal.txt"))}));
        QCOMPARE(pasta.Ler(QStringLiteral("Dll/midas.dll")), midas);
        QCOMPARE(pasta.Ler(QStringLiteral("Rel/fiscal.txt")), relatorio);
        for (const char* nome : {"FA.exe", "OB.exe", "OB", "ES.exe"}) {
            QVERIFY2(!QFileInfo::exists(pasta.Arquivo(QLatin1String(nome))), nome);
        }
        // The order shows that one module is finished before the next one's list is asked for. No
        // request for comum.dll means that it was judged by its listing alone.
        QCOMPARE(Pedidos(*cenario.nginx), QStringList({QStringLiteral("VERSOES_PARA_OB/FA_VT.ini"), QStringLiteral("EXE/Dll/midas.dll"),
                                                       QStringLiteral("VERSOES_PARA_OB/ES_VT.ini"), QStringLiteral("Relatorios/fiscal.txt")}));
        // The downloaded lists must not be left among the application's files.
        QCOMPARE(QDir(pasta.Caminho()).entryList({QStringLiteral("*_VT.ini")}, QDir::Files), QStringList());
        QVERIFY(!LogDoMes().contains(QStringLiteral("Arquivos Comuns")));

        // Repaired, the folder needs nothing more.
        QCOMPARE(Repor({QStringLiteral("FA"), QStringLiteral("ES")}).Substituidos, QStringList());
    }

    void excluidos_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<bool>("excluido");
        // The excluded names carry their extension, except for OB, which is excluded with and
        // without it; FA without one is an ordinary file, as the second group shows.
        for (const char* nome : {"FA.exe", "ES.exe", "FI.exe", "FO.exe", "CT.exe", "NF.exe", "PD.exe", "CP.exe", "VE.exe", "OS.exe",
                                 "PR.exe", "LF.exe", "PA.exe", "CR.exe", "TR.exe", "RH.exe", "AG.exe", "SP.exe", "OB.exe", "OB"}) {
            QTest::newRow(nome) << QString::fromLatin1(nome) << true;
        }
        // Compared exactly, as the names stand in the lists.
        for (const char* nome : {"fa.exe", "FA.EXE", "ob.exe", "OB.EXE", "ZZ.exe", "FA.exe.bak", "FA"}) {
            QTest::newRow(nome) << QString::fromLatin1(nome) << false;
        }
    }

    void excluidos()
    {
        QFETCH(QString, nome);
        QFETCH(bool, excluido);
        QCOMPARE(TBaixarArquivos::ExcluidoDaReposicao(nome), excluido);
    }

    void primeiraFalhaParaAPassagem_data()
    {
        // Each row gives the first module's list, the text the log must hold and the exact
        // requests up to the failure. The requests are what proves where the pass stopped.
        QTest::addColumn<QByteArray>("listaFA");
        QTest::addColumn<QString>("noLog");
        QTest::addColumn<QStringList>("pedidos");
        // This entry follows the failing one and could be fetched without trouble, so its absence
        // from the requests shows that the pass really ended.
        const QByteArray depois = Linha("EXE", "b.dll", "{app}", 1);
        // A folder where the file should be: the file cannot be written, as one in use.
        QTest::newRow("arquivo que não pode ser gravado")
            << QByteArray(kCabecalho + Linha("EXE", "a.dll", "{app}", 1) + Linha("EXE", "ocupado.dll", "{app}", 1) + depois)
            << QStringLiteral("Arquivos Comuns: Não foi possível gravar o arquivo")
            << QStringList({QStringLiteral("VERSOES_PARA_OB/FA_VT.ini"), QStringLiteral("EXE/a.dll"), QStringLiteral("EXE/ocupado.dll")});
        // This name is listed but the test does not publish it, so the server has nothing to send.
        QTest::newRow("arquivo ausente no repositório")
            << QByteArray(kCabecalho + Linha("EXE", "a.dll", "{app}", 1) + Linha("EXE", "sumiu.dll", "{app}", 1) + depois)
            << QStringLiteral("Arquivos Comuns: Erro ao baixar o arquivo: sumiu.dll")
            << QStringList({QStringLiteral("VERSOES_PARA_OB/FA_VT.ini"), QStringLiteral("EXE/a.dll"), QStringLiteral("EXE/sumiu.dll")});
        // The file on the line before is still fetched: a bad line fails when the pass reaches it
        // and does not reject the whole list beforehand.
        QTest::newRow("linha malformada")
            << QByteArray(kCabecalho + Linha("EXE", "a.dll", "{app}", 1) + "EXE;x.dll;{app};ontem;1\r\n" + depois)
            << QStringLiteral("Arquivos Comuns: Linha 4 da lista FA_VT.ini inválida: data inválida: \"ontem\"")
            << QStringList({QStringLiteral("VERSOES_PARA_OB/FA_VT.ini"), QStringLiteral("EXE/a.dll")});
        // An empty list tells the test not to publish the file at all.
        QTest::newRow("lista ausente") << QByteArray()
                                       << QStringLiteral("Arquivos Comuns: Erro ao baixar o arquivo: FA_VT.ini")
                                       << QStringList({QStringLiteral("VERSOES_PARA_OB/FA_VT.ini")});
    }

    void primeiraFalhaParaAPassagem()
    {
        // The first failure stops the pass: later lines and modules are not looked at, what was
        // replaced before stays replaced, and the log tells why.
        QFETCH(QByteArray, listaFA);
        QFETCH(QString, noLog);
        QFETCH(QStringList, pedidos);
        TCenario cenario;
        for (const char* nome : {"a.dll", "b.dll", "ocupado.dll"}) {
            cenario.Publicar(QStringLiteral("EXE/") + QLatin1String(nome), "x");
        }
        if (!listaFA.isEmpty()) {
            cenario.Publicar(QStringLiteral("VERSOES_PARA_OB/FA_VT.ini"), listaFA);
        }
        // The second module asks for b.dll as well. If it were looked at after the failure, the
        // file would appear in the folder and the list in the requests.
        cenario.Publicar(QStringLiteral("VERSOES_PARA_OB/ES_VT.ini"), kCabecalho + Linha("EXE", "b.dll", "{app}", 1));
        QVERIFY2(cenario.Iniciar(), qPrintable(cenario.nginx->Erro()));
        // Only the row that lists ocupado.dll runs into this folder; for the others it is just
        // there.
        QVERIFY(QDir().mkpath(cenario.pasta.Arquivo(QStringLiteral("ocupado.dll"))));

        const TResultadoDaReposicao resultado = Repor({QStringLiteral("FA"), QStringLiteral("ES")});

        QVERIFY(!resultado.Concluida());
        QVERIFY(!resultado.Interrompida);
        // The first module does not count even where some of its files were replaced, since it was
        // not carried through to its end.
        QCOMPARE(resultado.ModulosVerificados, 0);
        QVERIFY2(LogDoMes().contains(noLog), qPrintable(LogDoMes()));
        // The failure text may have several lines; only the first one is looked for behind the
        // log's prefix.
        QVERIFY(LogDoMes().contains(QStringLiteral("Arquivos Comuns: ") + resultado.Falha.section(QStringLiteral("\r\n"), 0, 0)));
        QCOMPARE(Pedidos(*cenario.nginx), pedidos);
        // A single request means that the list itself was missing, so a.dll is expected only when
        // more than one was made.
        QCOMPARE(QFileInfo::exists(cenario.pasta.Arquivo(QStringLiteral("a.dll"))), pedidos.size() > 1);
        QVERIFY(!QFileInfo::exists(cenario.pasta.Arquivo(QStringLiteral("b.dll"))));
        QCOMPARE(QDir(cenario.pasta.Caminho()).entryList({QStringLiteral("*_VT.ini")}, QDir::Files), QStringList());
    }

    void conexaoCaidaPreservaOArquivoAnterior()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 3, 12), QTime(9, 30)));
        // The listed 1000 bytes differ from the 27 of the installed file, which is what makes the
        // repair try to replace it.
        const QByteArray lista = kCabecalho + Linha(R"(EXE\Dll)", "midas.dll", R"({app}\Dll)", 1000);
        TServidorTlsBruto servidor([lista](const TPedidoRecebido& pedido) {
            if (pedido.caminho.endsWith(QStringLiteral("FA_VT.ini"))) {
                return TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(lista.size())}, lista);
            }
            // Part of the body, then the connection drops.
            return TRespostaBruta::Http(200, {"Content-Length: 1000"}, QByteArray(300, 'n'), TRespostaBruta::TFim::Cortar);
        });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta);
        const QByteArray anterior("a biblioteca que funcionava");
        pasta.Escrever(QStringLiteral("Dll/midas.dll"), anterior);

        const TResultadoDaReposicao resultado = Repor({QStringLiteral("FA")});

        QVERIFY(resultado.Falha.startsWith(QStringLiteral("Erro ao baixar o arquivo: midas.dll")));
        QCOMPARE(pasta.Ler(QStringLiteral("Dll/midas.dll")), anterior);
        // Hidden files are listed too, so a partial download left beside the old file would be
        // noticed.
        QCOMPARE(QDir(pasta.Arquivo(QStringLiteral("Dll"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("midas.dll")});
    }

    // A shutdown in the middle of a transfer must end the repair as interrupted, which is a
    // separate outcome from a failure: no failure text, no log entry and no partial file.
    void encerramentoInterrompe()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 3, 12), QTime(9, 30)));
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/orbitel/orbitel/VERSOES_PARA_OB/FA_VT.ini"),
                      TRespostaDeTeste{200, kCabecalho + Linha("EXE", "a.dll", "{app}", 2), "text/plain"});
        TRespostaDeTeste parada;
        parada.parada = true;
        servidor.Rota(QStringLiteral("/orbitel/orbitel/EXE/a.dll"), parada);

        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("FA")});
        TResultadoDaReposicao resultado;
        const QFuture<void> tarefa = QtConcurrent::run([&] { resultado = motor.BaixarArquivosDeReposicao(); });
        // Two requests are the list and a.dll, so at this point the list has been read and the
        // transfer of the file has begun. Asking for the shutdown earlier would test a different
        // moment.
        QTRY_VERIFY_WITH_TIMEOUT(servidor.Pedidos().size() == 2, 20000);
        TEncerramento::Solicitar();
        AguardarProcessandoEventos(tarefa);
        // The request is reached through static calls and so outlives this test's objects; it has
        // to be withdrawn before anything else runs in this process.
        TEncerramento::Redefinir();

        QVERIFY(resultado.Interrompida);
        QVERIFY(resultado.Falha.isEmpty());
        QVERIFY(!LogDoMes().contains(QStringLiteral("Arquivos Comuns")));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("a.dll"))));
    }
};

QTEST_GUILESS_MAIN(TstReposicao)
#include "tst_reposicao.moc"
