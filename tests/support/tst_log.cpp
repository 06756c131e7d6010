/*
 * Checks the monthly log by calling TLog::Salvar under a fixed clock and comparing the whole file
 * with text built from the helper functions. The clock decides both the file name and the date in
 * the header, so it is set before the first message. An entry is a header, the message lines and a
 * separator, and newer entries stand above older ones. The later cases cover two threads writing
 * at once, a folder that cannot be created, content already in the file and a log name that is a
 * link.
 */
#include "support/Fixtures.h"

#include "formatos/Codificacao1252.h"
#include "escrita/Excecoes.h"
#include "support/InformacoesDoWindows.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtConcurrent>

class TstLog : public QObject
{
    Q_OBJECT

private:
    // A file that cannot be opened gives an empty text, so a log that was never written shows up
    // as a failed comparison.
    static QString Ler(const QString& caminho)
    {
        QFile arquivo(caminho);
        return arquivo.open(QIODevice::ReadOnly) ? TCodificacao1252::Decodificar(arquivo.readAll()) : QString();
    }
    // The computer name is asked of the running machine, so the expected text holds anywhere. The
    // blank before the line break is part of the format.
    static QString Cabecalho(const QString& dataHora)
    {
        return dataHora + QStringLiteral(" - Computador: ") + TRetornaNomeComputador::Retornar() + QStringLiteral(" \r\n");
    }
    static QString Separador() { return QString(140, QLatin1Char('-')) + QStringLiteral("\r\n"); }

private slots:
    void primeiraEntradaDoMesCriaPastaEArquivo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 12, 13), QTime(3, 15, 37)));
        TLog::Salvar(QStringLiteral("Falhou"));
        // Month and year are joined without padding or separator: December 2026 gives 122026 and
        // March 2026 gives 32026. Neither the folder nor the file existed before the call.
        const QString arquivo = pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_122026.log"));
        QCOMPARE(Ler(arquivo), Cabecalho(QStringLiteral("13/12/2026 03:15:37")) + QStringLiteral("-> Falhou\r\n") + Separador());
    }

    void mensagem_data()
    {
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<QString>("linhas");
        // The first line gets an arrow and each further one five blanks, so a line of the message
        // never starts at the left edge, where headers start.
        QTest::newRow("duas linhas") << QStringLiteral("a\r\nb") << QStringLiteral("-> a\r\n     b\r\n");
        QTest::newRow("brancos e quebras nas pontas") << QStringLiteral(" \r\n\tfalha \r\n ") << QStringLiteral("-> falha\r\n");
        // A lone CR or LF would let outside text start a line that looks like an entry.
        QTest::newRow("LF sozinho") << QStringLiteral("a\nb") << QStringLiteral("-> a\r\n     b\r\n");
        // Each lone CR becomes a real line break followed by the indent, so the forged header and
        // the forged arrow end up as indented lines of the same entry.
        QTest::newRow("CR sozinho forjando entrada")
            << QStringLiteral("x\r01/01/2026 - Computador: X \r-> y")
            << QStringLiteral("-> x\r\n     01/01/2026 - Computador: X \r\n     -> y\r\n");
        QTest::newRow("acentos em 1252") << QStringLiteral("Atualização de Versão - não") << QStringLiteral("-> Atualização de Versão - não\r\n");
    }

    void mensagem()
    {
        QFETCH(QString, mensagem);
        QFETCH(QString, linhas);
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
        TLog::Salvar(mensagem);
        // Midnight: the date alone, as the standard date-time format writes it.
        QCOMPARE(Ler(pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_32026.log"))),
                 Cabecalho(QStringLiteral("02/03/2026")) + linhas + Separador());
    }

    void entradaMaisNovaNoTopoEViradaDeAno()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        TLog::Salvar(QStringLiteral("primeira"));
        // Both entries carry the same second, so their order in the file can only come from
        // putting the newer one on top, not from sorting by date.
        TLog::Salvar(QStringLiteral("segunda"));
        const QString dezembro = pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_122026.log"));
        const QString esperadoDezembro = Cabecalho(QStringLiteral("31/12/2026 23:59:59")) + QStringLiteral("-> segunda\r\n") +
                                         Separador() + Cabecalho(QStringLiteral("31/12/2026 23:59:59")) +
                                         QStringLiteral("-> primeira\r\n") + Separador();
        QCOMPARE(Ler(dezembro), esperadoDezembro);

        // Moving the clock past the new year must start the file orbitel_12027.log and leave
        // December's file exactly as it was.
        relogio.Definir(QDateTime(QDate(2027, 1, 1), QTime(8, 0, 1)));
        TLog::Salvar(QStringLiteral("janeiro"));
        QCOMPARE(Ler(pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_12027.log"))),
                 Cabecalho(QStringLiteral("01/01/2027 08:00:01")) + QStringLiteral("-> janeiro\r\n") + Separador());
        QCOMPARE(Ler(dezembro), esperadoDezembro);
    }

    void duasThreadsNaoPerdemEntradas()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 5, 5), QTime(10, 0)));
        // A constexpr constant can be used in the lambda below without being captured.
        constexpr int porThread = 40;
        auto escrever = [](const QString& prefixo) {
            for (int i = 0; i < porThread; ++i) {
                TLog::Salvar(prefixo + QString::number(i));
            }
        };
        QFuture<void> a = QtConcurrent::run(escrever, QStringLiteral("a"));
        // Each entry goes on top of the file, which means reading and rewriting what is there. Two
        // writers that overlap without a lock would each overwrite the other's entry.
        QFuture<void> b = QtConcurrent::run(escrever, QStringLiteral("b"));
        a.waitForFinished();
        b.waitForFinished();
        const QString texto = Ler(pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_52026.log")));
        // The separator ends every entry and appears nowhere else, so 80 of them mean that 2 times
        // 40 entries survived whole.
        QCOMPARE(texto.count(Separador()), 2 * porThread);
        for (int i = 0; i < porThread; ++i) {
            // The line break in the searched text matters: without it "-> a1" would also be found
            // in "-> a10" and a lost entry could go unnoticed.
            QVERIFY(texto.contains(QStringLiteral("-> a%1\r\n").arg(i)));
            QVERIFY(texto.contains(QStringLiteral("-> b%1\r\n").arg(i)));
        }
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_52026.log.lock"))));
    }

    void pastaQueNaoPodeSerCriadaLevantaErroSemPerderEntradas()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 6, 1), QTime(9, 0)));
        // A file where the folder should be.
        pasta.Escrever(QStringLiteral("orbitel_logs"), "not a folder");
        // The failure must reach the caller as EErro, and the file that blocks the folder's name
        // must not be deleted to make room.
        QVERIFY_THROWS_EXCEPTION(EErro, TLog::Salvar(QStringLiteral("x")));
        QCOMPARE(pasta.Ler(QStringLiteral("orbitel_logs")), QByteArray("not a folder"));
    }

    void arquivoExistenteSemQuebraFinalEOutrasQuebras()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 7, 1), QTime(9, 0)));
        // The old content has a bare LF and no final break. After the write it must sit below the
        // new entry, with both breaks as CR LF and the 1252 byte unchanged in meaning.
        pasta.Escrever(QStringLiteral("orbitel_logs/orbitel_72026.log"), "antiga\nlinha\xE9");
        TLog::Salvar(QStringLiteral("nova"));
        QVERIFY(Ler(pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_72026.log")))
                    .endsWith(Separador() + QStringLiteral("antiga\r\nlinhaé\r\n")));
    }

    void logQueEUmLinkNaoTocaNoAlvo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 8, 1), QTime(9, 0)));
        pasta.Escrever(QStringLiteral("alvo.txt"), "segredo do usuario");
        // The folder is made by hand because the link has to be in place before the first log
        // call, which would otherwise create it.
        QVERIFY(QDir().mkpath(pasta.Arquivo(QStringLiteral("orbitel_logs"))));
        const QString log = pasta.Arquivo(QStringLiteral("orbitel_logs/orbitel_82026.log"));
        const bool link = CriarLinkSimbolico(pasta.Arquivo(QStringLiteral("alvo.txt")), log);
#ifdef Q_OS_WIN
        if (!link) {
            QSKIP("this Windows user may not make symbolic links");
        }
#endif
        QVERIFY(link);

        TLog::Salvar(QStringLiteral("nova"));

        // The entry must replace the link by a regular file; writing through it would have changed
        // a file outside the log folder.
        QCOMPARE(pasta.Ler(QStringLiteral("alvo.txt")), QByteArray("segredo do usuario"));
        QVERIFY(!QFileInfo(log).isSymLink());
        // What the link pointed at is not copied into the log either.
        QCOMPARE(Ler(log), Cabecalho(QStringLiteral("01/08/2026 09:00:00")) + QStringLiteral("-> nova\r\n") + Separador());
    }
};

QTEST_GUILESS_MAIN(TstLog)
#include "tst_log.moc"
