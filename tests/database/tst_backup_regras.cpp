#include "support/Fixtures.h"

#include "database/BackupBancoDeDados.h"
#include "database/RotinaDeBackup.h"
#include "support/ArquivoIni.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The backup's settings, its Save and its schedule, none of which needs the database server.
class TstBackupRegras : public QObject
{
    Q_OBJECT

private:
    static QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }
    static QString Copias() { return TBackupBancoDeDados::LerConfigBackup(Texto(TTextosBackup::kQuantidadeCopias)); }

private slots:
    void nomeDoArquivoDoDia()
    {
        QCOMPARE(TBackupBancoDeDados::NomeDoArquivo(QDate(2024, 3, 5)), QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip"));
    }

    void carregarConfigBackup_data()
    {
        QTest::addColumn<QString>("gravado");
        QTest::addColumn<int>("mostrado");
        QTest::addColumn<QString>("depois");
        QTest::newRow("ausente: 2, gravado") << QString() << 2 << QStringLiteral("2");
        // Not a whole number no longer breaks the first activation: 2 is shown, the file kept.
        QTest::newRow("não inteiro") << QStringLiteral("abc") << 2 << QStringLiteral("abc");
        QTest::newRow("inteiro") << QStringLiteral("7") << 7 << QStringLiteral("7");
        QTest::newRow("abaixo do mínimo") << QStringLiteral("0") << 1 << QStringLiteral("0");
        QTest::newRow("acima do máximo") << QStringLiteral("500") << 100 << QStringLiteral("500");
    }

    void carregarConfigBackup()
    {
        QFETCH(QString, gravado);
        QFETCH(int, mostrado);
        QFETCH(QString, depois);
        TPastaDeAplicacaoDeTeste pasta;
        if (!gravado.isNull()) {
            TBackupBancoDeDados::GravarQuantidadeCopias(gravado);
        }
        TRotinaDeBackup rotina;
        QCOMPARE(rotina.CarregarConfigBackup(), mostrado);
        QCOMPARE(Copias(), depois);
        QVERIFY(QFileInfo(pasta.Arquivo(QStringLiteral("Tabelas/Backups"))).isDir());
        QVERIFY(rotina.TimerBackup().isActive());
        QCOMPARE(rotina.TimerBackup().interval(), 1000);
    }

    void salvar_data()
    {
        QTest::addColumn<QString>("pasta");
        QTest::addColumn<QString>("copias");
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<QString>("gravado");
        QTest::newRow("pasta apagada") << QStringLiteral("<apagada>") << QStringLiteral("5")
                                       << Texto(TTextosBackup::kDiretorioNaoEncontrado) << QStringLiteral("2");
        // Not writable even by the superuser the tests may run as.
        QTest::newRow("pasta somente leitura") << QStringLiteral("/proc") << QStringLiteral("5") << Texto(TTextosBackup::kSemPermissao)
                                               << QStringLiteral("2");
        QTest::newRow("zero") << QString() << QStringLiteral("0") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        QTest::newRow("texto") << QString() << QStringLiteral("abc") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        QTest::newRow("acima de 100") << QString() << QStringLiteral("101") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        QTest::newRow("com brancos") << QString() << QStringLiteral(" 5") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        QTest::newRow("válido") << QString() << QStringLiteral("100") << Texto(TTextosBackup::kSalvo) << QStringLiteral("100");
        QTest::newRow("zeros à esquerda") << QString() << QStringLiteral("007") << Texto(TTextosBackup::kSalvo) << QStringLiteral("7");
    }

    void salvar()
    {
        QFETCH(QString, pasta);
        QFETCH(QString, copias);
        QFETCH(QString, mensagem);
        QFETCH(QString, gravado);
        TPastaDeAplicacaoDeTeste aplicacao;
        auto apresentador = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(apresentador);
        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        rotina.TimerBackup().stop();
        QString destino = pasta.isEmpty() ? TBackupBancoDeDados::PastaDeBackup() : pasta;
        if (pasta == QStringLiteral("<apagada>")) {
            destino = TBackupBancoDeDados::PastaDeBackup();
            QVERIFY(QDir(destino).removeRecursively());
        }

        const bool salvou = rotina.SalvarConfigBackup(destino, copias);
        QCOMPARE(salvou, mensagem == Texto(TTextosBackup::kSalvo));
        QCOMPARE(apresentador->Chamadas().size(), std::size_t{1});
        QCOMPARE(apresentador->Chamadas()[0].texto, mensagem);
        QCOMPARE(apresentador->Chamadas()[0].titulo, QStringLiteral("Orbitel"));
        QCOMPARE(apresentador->Chamadas()[0].tipo, TTipoMensagem::Informacao);
        QCOMPARE(Copias(), gravado);
        QCOMPARE(rotina.TimerBackup().isActive(), salvou);
        QVERIFY(!QFile::exists(destino + QStringLiteral("/testeGravacao.txt")));
    }

    // A link left under the test file's name is replaced, never written through.
    void testeDeGravacaoNaoEscreveAtravesDeLink()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("alvo.txt"), "intocado");
        pasta.Escrever(QStringLiteral("b/x"), "");
        QVERIFY(QFile::link(pasta.Arquivo(QStringLiteral("alvo.txt")), pasta.Arquivo(QStringLiteral("b/testeGravacao.txt"))));
        QVERIFY(TBackupBancoDeDados::TestarGravacao(pasta.Arquivo(QStringLiteral("b"))));
        QCOMPARE(pasta.Ler(QStringLiteral("alvo.txt")), QByteArray("intocado"));
        QVERIFY(!QFileInfo(pasta.Arquivo(QStringLiteral("b/testeGravacao.txt"))).isSymLink());
    }

    // A Save during a run does not enable the timer: a tick could start a second run over the
    // same loose file. The end of the run re-arms it for six hours.
    void salvarDuranteExecucaoAdiaOTimer()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TApresentadorInstalado instalado(std::make_shared<TApresentadorRoteirizado>());
        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
        rotina.TimerBackupTimer();
        QVERIFY(rotina.EmExecucao());
        QVERIFY(rotina.SalvarConfigBackup(TBackupBancoDeDados::PastaDeBackup(), QStringLiteral("5")));
        QVERIFY(!rotina.TimerBackup().isActive());
        QVERIFY(concluida.wait(60000));
        QVERIFY(!rotina.EmExecucao());
        QVERIFY(rotina.TimerBackup().isActive());
        QCOMPARE(rotina.TimerBackup().interval(), 21'600'000);
    }

    // While the installation folder is repaired no backup starts; the tick retries a second later,
    // and once the repair is over the next tick runs.
    void suspensaDuranteAVerificacao()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TApresentadorInstalado instalado(std::make_shared<TApresentadorRoteirizado>());
        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        QSignalSpy iniciada(&rotina, &TRotinaDeBackup::ExecucaoIniciada);
        {
            const TRotinaDeBackup::TSuspensao verificacao;
            rotina.TimerBackupTimer();
            QVERIFY(!rotina.EmExecucao());
            QCOMPARE(iniciada.size(), 0);
            QVERIFY(rotina.TimerBackup().isActive());
            QCOMPARE(rotina.TimerBackup().interval(), TRotinaDeBackup::kPrimeiroIntervaloMs);
        }
        QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
        rotina.TimerBackupTimer();
        QVERIFY(rotina.EmExecucao());
        QCOMPARE(iniciada.size(), 1);
        QVERIFY(concluida.wait(60000));
    }

    void noAmbienteZentraOTimerParaDeVez()
    {
        TPastaDeAplicacaoDeTeste pasta;
        qputenv("AMBIENTE_SISTEMA", "ZT");
        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        rotina.TimerBackupTimer();
        qunsetenv("AMBIENTE_SISTEMA");
        QVERIFY(!rotina.EmExecucao());
        QVERIFY(!rotina.TimerBackup().isActive());
    }

    void atraso_data()
    {
        QTest::addColumn<QDateTime>("sucesso");
        QTest::addColumn<QDateTime>("primeiraFalha");
        QTest::addColumn<QDateTime>("ultimaFalha");
        QTest::addColumn<bool>("atrasado");
        const QDateTime agora(QDate(2024, 3, 5), QTime(10, 0));
        QTest::newRow("nunca rodou") << QDateTime() << QDateTime() << QDateTime() << false;
        QTest::newRow("sucesso antigo, sem falha depois") << agora.addDays(-9) << QDateTime() << QDateTime() << false;
        QTest::newRow("falha após sucesso recente") << agora.addDays(-2) << agora.addDays(-1) << agora << false;
        QTest::newRow("falha após sucesso de mais de 2 dias") << agora.addSecs(-2 * 86400 - 1) << agora.addDays(-1) << agora << true;
        QTest::newRow("nunca houve sucesso, falhando há 3 dias") << QDateTime() << agora.addDays(-3) << agora << true;
        QTest::newRow("nunca houve sucesso, falhando desde ontem") << QDateTime() << agora.addDays(-1) << agora << false;
    }

    void atraso()
    {
        QFETCH(QDateTime, sucesso);
        QFETCH(QDateTime, primeiraFalha);
        QFETCH(QDateTime, ultimaFalha);
        QFETCH(bool, atrasado);
        TEstadoDoBackup estado;
        estado.UltimoSucesso = sucesso;
        estado.PrimeiraFalha = primeiraFalha;
        estado.UltimaFalha = ultimaFalha;
        QCOMPARE(estado.Atrasado(QDateTime(QDate(2024, 3, 5), QTime(10, 0))), atrasado);
    }

    // The overdue notice is raised once a day, whatever the number of checks, and the day it was
    // raised survives a restart.
    void avisoDeAtrasoUmaVezPorDia()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
            estado.UltimoSucesso = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
            estado.PrimeiraFalha = QDateTime(QDate(2024, 3, 2), QTime(10, 0));
            estado.UltimaFalha = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
            estado.MotivoDaFalha = QStringLiteral("linha 1\r\nlinha 2");
        });
        const auto avisos = [] {
            TRotinaDeBackup rotina;
            QSignalSpy atrasado(&rotina, &TRotinaDeBackup::BackupAtrasado);
            rotina.CarregarConfigBackup();
            rotina.TimerBackup().stop();
            return atrasado.size() == 1 ? atrasado.at(0).at(0).toString() : QString::number(atrasado.size());
        };
        QCOMPARE(avisos(), Texto(TTextosBackup::kAtrasado));
        QCOMPARE(avisos(), QStringLiteral("0"));
        relogio.Definir(QDateTime(QDate(2024, 3, 6), QTime(8, 0)));
        QCOMPARE(avisos(), Texto(TTextosBackup::kAtrasado));
        QCOMPARE(TEstadoDoBackup::Carregar().MotivoDaFalha, QStringLiteral("linha 1 linha 2"));
    }
};

QTEST_GUILESS_MAIN(TstBackupRegras)
#include "tst_backup_regras.moc"
