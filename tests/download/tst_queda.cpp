#include "support/Fixtures.h"
#include "comum/ServidorNginx.h"

#include "download/BaixarArquivos.h"
#include "download/GravacaoEmLote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kArquivos = 6;

QString Nome(int i) { return QStringLiteral("a%1.bin").arg(i); }

// A module whose executable comes first in its list, before its reports: the one file the
// table judges the module by.
constexpr int kRelatorios = 5;
QString NomeDoModulo(int i, const QString& codigo = QStringLiteral("VE"))
{
    return i == 0 ? codigo + QStringLiteral(".exe") : QStringLiteral("Relatorios/r%1.fr3").arg(i);
}
QByteArray NovoDoModulo(int i, const QString& codigo = QStringLiteral("VE"))
{
    return QByteArray("novo ") + NomeDoModulo(i, codigo).toLatin1() + QByteArray(4096 * (i + 1), 'n');
}
// The last report is new to the folder.
QByteArray AntigoDoModulo(int i, const QString& codigo = QStringLiteral("VE"))
{
    return i == kRelatorios ? QByteArray() : QByteArray("antigo ") + NomeDoModulo(i, codigo).toLatin1();
}

QByteArray Novo(int i)
{
    QByteArray dados(256 * 1024 + i, Qt::Uninitialized);
    quint32 x = static_cast<quint32>(i) * 2654435761U + 7;
    for (char& c : dados) {
        x = x * 1664525U + 1013904223U;
        c = static_cast<char>(x >> 24);
    }
    return dados;
}

// The last file is new to the folder: before the run it is missing.
QByteArray Antigo(int i) { return i == kArquivos ? QByteArray() : QByteArray("antigo ") + QByteArray::number(i); }

QByteArray Ler(const QString& caminho)
{
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
}

} // namespace

// A run killed at any point (SIGKILL, as a crash) leaves every file of the application folder
// either the old one or the new one, whole, and the next run installs the rest.
class TstQueda : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_repositorio;
    // Where module VF puts its last report: a folder its list names by its whole path.
    QTemporaryDir m_fora;
    std::unique_ptr<TServidorNginx> m_nginx;

    // Runs the helper; with a point, until it stops there, and kills it.
    bool Executar(const QStringList& argumentos, bool matar) { return ExecutarModulo(QStringList{QStringLiteral("QUEDA")} + argumentos, matar); }

    bool ExecutarModulo(const QStringList& argumentos, bool matar)
    {
        QProcess auxiliar;
        auxiliar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        auxiliar.start(QCoreApplication::applicationDirPath() + QStringLiteral("/auxiliar_execucao"), argumentos);
        if (!auxiliar.waitForStarted(60000)) {
            return false;
        }
        if (!matar) {
            return auxiliar.waitForFinished(120000) && auxiliar.exitStatus() == QProcess::NormalExit &&
                   auxiliar.exitCode() == 0;
        }
        while (!auxiliar.canReadLine() && auxiliar.state() == QProcess::Running && auxiliar.waitForReadyRead(60000)) {
        }
        const bool parou = auxiliar.readLine().trimmed() == "parado";
        auxiliar.kill();
        auxiliar.waitForFinished(60000);
        return parou;
    }

private slots:
    void initTestCase()
    {
        const QString raiz = m_repositorio.filePath(QStringLiteral("orbitel/orbitel/"));
        QByteArray lista = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
        QDir().mkpath(raiz + QStringLiteral("EXE"));
        QDir().mkpath(raiz + QStringLiteral("VERSOES_PARA_OB"));
        for (int i = 1; i <= kArquivos; ++i) {
            QFile arquivo(raiz + QStringLiteral("EXE/") + Nome(i));
            QVERIFY(arquivo.open(QIODevice::WriteOnly) && arquivo.write(Novo(i)) == Novo(i).size());
            lista += "EXE;" + Nome(i).toLatin1() + ";{app};01/01/2020 00:00:00;" + QByteArray::number(Novo(i).size()) + "\r\n";
        }
        QFile arquivoDaLista(raiz + QStringLiteral("VERSOES_PARA_OB/QUEDA_VT.ini"));
        QVERIFY(arquivoDaLista.open(QIODevice::WriteOnly) && arquivoDaLista.write(lista) == lista.size());
        arquivoDaLista.close();

        for (const QString& codigo : {QStringLiteral("VE"), QStringLiteral("VF")}) {
            QByteArray listaDoModulo = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
            for (int i = 0; i <= kRelatorios; ++i) {
                const QString nome = QFileInfo(NomeDoModulo(i, codigo)).fileName();
                // Both modules' reports have the same names: each has a folder of its own.
                const QString remota = codigo == QLatin1String("VE") ? QStringLiteral("EXE") : QStringLiteral("EXE_VF");
                QVERIFY(QDir().mkpath(raiz + remota));
                QFile arquivo(raiz + remota + QLatin1Char('/') + nome);
                QVERIFY(arquivo.open(QIODevice::WriteOnly) && arquivo.write(NovoDoModulo(i, codigo)) == NovoDoModulo(i, codigo).size());
                QByteArray destino = i == 0 ? "{app}" : "{app}\\Relatorios";
                if (codigo == QLatin1String("VF") && i == kRelatorios) {
                    destino = QFile::encodeName(QDir::toNativeSeparators(m_fora.filePath(QStringLiteral("Relatorios"))));
                }
                listaDoModulo += remota.toLatin1() + ";" + nome.toLatin1() + ";" + destino + ";01/01/2020 00:00:00;" +
                                 QByteArray::number(NovoDoModulo(i, codigo).size()) + "\r\n";
            }
            QFile lista(raiz + QStringLiteral("VERSOES_PARA_OB/%1_VT.ini").arg(codigo));
            QVERIFY(lista.open(QIODevice::WriteOnly) && lista.write(listaDoModulo) == listaDoModulo.size());
        }
        m_nginx = std::make_unique<TServidorNginx>(m_repositorio.path());
        QVERIFY2(m_nginx->Iniciado(), qPrintable(m_nginx->Erro()));
    }

    void quedaDeixaCadaArquivoAntigoOuNovo_data()
    {
        QTest::addColumn<QString>("ponto");
        QTest::addColumn<int>("n");
        // The machine itself went down, not just the program: what was not yet on disk may be
        // lost, so a file that reads whole to its size and date proves nothing.
        QTest::addColumn<bool>("outraInicializacao");
        QTest::newRow("recebendo o primeiro") << "download" << 1 << false;
        QTest::newRow("recebendo o quarto") << "download" << 4 << false;
        QTest::newRow("recebendo o quarto, e a máquina caiu") << "download" << 4 << true;
        QTest::newRow("três ao lado dos seus lugares") << "preparado" << 3 << false;
        QTest::newRow("todos ao lado dos seus lugares") << "preparado" << kArquivos << false;
        QTest::newRow("um no lugar") << "colocado" << 1 << false;
        QTest::newRow("cinco no lugar") << "colocado" << 5 << false;
    }

    void quedaDeixaCadaArquivoAntigoOuNovo()
    {
        QFETCH(QString, ponto);
        QFETCH(int, n);
        QFETCH(bool, outraInicializacao);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), m_nginx->SecoesDeConfiguracao());
        for (int i = 1; i < kArquivos; ++i) {
            pasta.Escrever(Nome(i), Antigo(i));
        }
        QTemporaryDir temporaria;
        qputenv("TMPDIR", QFile::encodeName(temporaria.path()));
        const QString download = temporaria.filePath(TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria());
        const QString nota = download + QString::fromUtf16(TGravacaoEmLote::kNota);

        QVERIFY(Executar({ponto, QString::number(n)}, true));
        for (int i = 1; i <= kArquivos; ++i) {
            const QByteArray conteudo = Ler(pasta.Arquivo(Nome(i)));
            QVERIFY2(conteudo == Antigo(i) || conteudo == Novo(i), qPrintable(Nome(i)));
        }
        if (outraInicializacao) {
            // The first file was received whole before the kill; the cut left its bytes to chance.
            QVERIFY(QFileInfo::exists(nota));
            QFile estragado(download + QLatin1Char('/') + Nome(1));
            QVERIFY(estragado.open(QIODevice::ReadWrite) && estragado.write(QByteArray(64, '\0')) == 64);
            estragado.close();
            QFile outra(nota);
            QVERIFY(outra.open(QIODevice::WriteOnly | QIODevice::Truncate) && outra.write("outra") == 5);
        }

        QVERIFY(Executar({}, false));
        for (int i = 1; i <= kArquivos; ++i) {
            QVERIFY2(pasta.Ler(Nome(i)) == Novo(i), qPrintable(Nome(i)));
        }
        // Nothing the cut left half done stays beside the files.
        QCOMPARE(QDir(pasta.Caminho()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^\\."))),
                 QStringList());
        QVERIFY(!QFileInfo::exists(download));
        QVERIFY(!QFileInfo::exists(nota));
    }

    // Killed among the installation's renames, the next run (or the table's judgement) first
    // settles the batch: the module reads old or new in every file, never its new executable
    // over old reports; the history holds the run's record once if it was finished, none if it
    // was undone; nothing is left beside the files.
    void quedaNaInstalacaoSeResolveNaProximaExecucao_data()
    {
        QTest::addColumn<QString>("modulo");
        QTest::addColumn<QString>("ponto");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("concluida");
        // The next run is a whole download run, not just the settling every command starts with.
        QTest::addColumn<bool>("execucaoInteira");
        QTest::newRow("dois ao lado dos seus lugares") << "VE" << "preparado" << 2 << false << false;
        QTest::newRow("todos ao lado dos seus lugares") << "VE" << "preparado" << kRelatorios + 1 << false << false;
        QTest::newRow("só o executável no lugar") << "VE" << "colocado" << 1 << true << false;
        QTest::newRow("só o executável no lugar, e a execução seguinte baixa") << "VE" << "colocado" << 1 << true << true;
        QTest::newRow("quatro no lugar") << "VE" << "colocado" << 4 << true << false;
        QTest::newRow("todos no lugar, sem histórico") << "VE" << "colocado" << kRelatorios + 1 << true << false;
        QTest::newRow("histórico gravado") << "VE" << "historico" << 1 << true << false;
        // The batch also writes in a folder outside the application's.
        QTest::newRow("outra pasta: todos ao lado dos seus lugares") << "VF" << "preparado" << kRelatorios + 1 << false << false;
        QTest::newRow("outra pasta: quatro no lugar") << "VF" << "colocado" << 4 << true << false;
    }

    void quedaNaInstalacaoSeResolveNaProximaExecucao()
    {
        QFETCH(QString, modulo);
        QFETCH(QString, ponto);
        QFETCH(int, n);
        QFETCH(bool, concluida);
        QFETCH(bool, execucaoInteira);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), m_nginx->SecoesDeConfiguracao());
        QVERIFY(QDir().mkpath(pasta.Arquivo(QStringLiteral("Relatorios"))));
        for (int i = 0; i < kRelatorios; ++i) {
            pasta.Escrever(NomeDoModulo(i, modulo), AntigoDoModulo(i, modulo));
        }
        const QString fora = m_fora.filePath(QStringLiteral("Relatorios"));
        QVERIFY(QDir(fora).removeRecursively());
        const auto caminho = [&](int i) {
            return modulo == QLatin1String("VF") && i == kRelatorios ? fora + QStringLiteral("/r%1.fr3").arg(i)
                                                                     : pasta.Arquivo(NomeDoModulo(i, modulo));
        };
        QTemporaryDir temporaria;
        qputenv("TMPDIR", QFile::encodeName(temporaria.path()));
        const QString download = temporaria.filePath(TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria());
        const auto linhasDoHistorico = [&pasta] {
            return QString::fromLatin1(pasta.Ler(QStringLiteral("historico"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        };
        const auto sobras = [&] {
            QStringList encontradas;
            for (const QString& sub : {pasta.Arquivo(QString()), pasta.Arquivo(QStringLiteral("Relatorios/")), fora + QLatin1Char('/')}) {
                for (const QString& nome : QDir(sub).entryList(QDir::Files | QDir::Hidden)) {
                    if (nome.startsWith(QLatin1Char('.'))) {
                        encontradas << sub + nome;
                    }
                }
            }
            return encontradas;
        };
        const auto conferir = [&](bool novos) {
            for (int i = 0; i <= kRelatorios; ++i) {
                const QByteArray esperado = novos ? NovoDoModulo(i, modulo) : AntigoDoModulo(i, modulo);
                if (Ler(caminho(i)) != esperado) {
                    return caminho(i);
                }
            }
            return QString();
        };

        QVERIFY(ExecutarModulo({modulo, ponto, QString::number(n)}, true));
        QVERIFY(ExecutarModulo(execucaoInteira ? QStringList{modulo} : QStringList{QStringLiteral("recuperar")}, false));
        QCOMPARE(conferir(concluida), QString());
        // A whole run records itself too, after the batch it finished.
        QCOMPARE(linhasDoHistorico().filter(QLatin1Char('|') + modulo + QLatin1Char('|')).size(),
                 (concluida ? 1 : 0) + (execucaoInteira ? 1 : 0));
        QCOMPARE(sobras(), QStringList());
        QCOMPARE(QFileInfo::exists(download), !concluida && !execucaoInteira);

        // Nothing is left for the next run to trip on, and it finishes what was undone.
        QVERIFY(ExecutarModulo({modulo}, false));
        QCOMPARE(conferir(true), QString());
        QCOMPARE(sobras(), QStringList());
        QVERIFY(!QFileInfo::exists(download));
    }
};

QTEST_GUILESS_MAIN(TstQueda)
#include "tst_queda.moc"
