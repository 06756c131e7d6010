#include "support/Fixtures.h"

#include "database/BackupBancoDeDados.h"
#include "database/Compactacao.h"
#include "database/ConfiguradorDB.h"
#include "database/RotinaDeBackup.h"
#include "formatos/ArquivoIni.h"
#include "platform/Plataforma.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// The backup's settings, its Save and its schedule, none of which needs the database server.
class TstBackupRegras : public QObject
{
    Q_OBJECT

private:
    // The length is not passed, so fromUtf16 reads up to the terminating zero: the constants
    // handed in must be zero-terminated.
    static QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }
    // Returned as text, not as a number, so that a stored "abc" or "0" can be told apart from the
    // value the program shows in its place.
    static QString Copias() { return TBackupBancoDeDados::LerConfigBackup(Texto(TTextosBackup::kQuantidadeCopias)); }

private slots:
    void nomeDoArquivoDoDia()
    {
        // The day comes first, and day and month are padded to two digits, so 5 March 2024 gives
        // 05_03_2024.
        QCOMPARE(TBackupBancoDeDados::NomeDoArquivo(QDate(2024, 3, 5)), QStringLiteral("05_03_2024_BD_AUTO_BACKUP.zip"));
    }

    // Only an archive as the program writes it counts as today's backup; anything else at that
    // name is no backup at all, and the run goes on (here it stops for want of a database).
    void arquivoDoDia_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<bool>("feito");
        QTest::newRow("arquivo do programa") << QStringLiteral("valido") << true;
        QTest::newRow("vazio") << QStringLiteral("vazio") << false;
        // The archive behind the link is valid, so the link itself is the only reason left for
        // refusing it.
        QTest::newRow("link para um arquivo válido") << QStringLiteral("link") << false;
        // A sound archive whose single entry is OUTRO.FDB: the entry's name decides here, not the
        // state of the zip.
        QTest::newRow("outra entrada") << QStringLiteral("outro-nome") << false;
        QTest::newRow("CRC rompido") << QStringLiteral("crc") << false;
    }

    void arquivoDoDia()
    {
        QFETCH(QString, caso);
        QFETCH(bool, feito);
        TPastaDeAplicacaoDeTeste pasta;
        // The archive name below is written out for 5 March 2024, so the clock has to stand on
        // that day; under another date the run would look for a different file and the accepted
        // case would fail.
        TRelogioFixo relogio(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        const QString hoje = pasta.Arquivo(QStringLiteral("Tabelas/Backups/05_03_2024_BD_AUTO_BACKUP.zip"));
        QDir().mkpath(QFileInfo(hoje).absolutePath());
        // Incompressible, so the entry is stored and a flipped byte reaches its content.
        QByteArray dados(64 * 1024, Qt::Uninitialized);
        // Steps through the values 0 to 250 in a scattered order: i = 0, 1, 2 gives 0, 138, 25.
        // The i / 251 term shifts each block of 251 bytes by one (i = 251 gives 1, not 0), so
        // consecutive blocks differ and the compressor finds no short repetition.
        for (qsizetype i = 0; i < dados.size(); ++i) {
            dados[i] = static_cast<char>((i * 7919 + i / 251) % 251);
        }
        const QString nome = caso == QStringLiteral("outro-nome") ? QStringLiteral("OUTRO.FDB") : QStringLiteral("BANCODEDADOS.FIREDAC");
        pasta.Escrever(QStringLiteral("origem/") + nome, dados);
        // For the link case the real archive goes to ontem.zip, which leaves today's name free for
        // the link; otherwise it is written straight to today's name.
        const QString destino = caso == QStringLiteral("link") ? pasta.Arquivo(QStringLiteral("ontem.zip")) : hoje;
        if (caso != QStringLiteral("vazio")) {
            TCompactacao::CompactarArquivo(pasta.Arquivo(QStringLiteral("origem/")) + nome, destino, false);
        } else {
            pasta.Escrever(QStringLiteral("Tabelas/Backups/05_03_2024_BD_AUTO_BACKUP.zip"), QByteArray());
        }
        if (caso == QStringLiteral("link")) {
            QVERIFY(QFile::link(destino, hoje));
        }
        // Damages one byte halfway through the file. With some 64 KiB of stored content, the
        // middle falls inside the entry's data, well before the zip directory at the end, so the
        // structure stays readable and only the checksum disagrees.
        if (caso == QStringLiteral("crc")) {
            QFile arquivo(hoje);
            QVERIFY(arquivo.open(QIODevice::ReadWrite));
            QVERIFY(arquivo.seek(arquivo.size() / 2));
            char byte = 0;
            QVERIFY(arquivo.getChar(&byte));
            // getChar moved the position on by one, so it is set back to overwrite the same byte.
            // XOR with a nonzero value guarantees that the byte changes.
            QVERIFY(arquivo.seek(arquivo.size() / 2));
            QVERIFY(arquivo.putChar(static_cast<char>(byte ^ 0x5A)));
        }
        TSinalDeInterrupcao nunca{false};
        // With both strings empty, a run that gets past the look at today's archive ends in
        // SemConexao. The two results therefore tell whether the archive was accepted, with no
        // server involved.
        QCOMPARE(TBackupBancoDeDados::FazerBackupBancoDeDados(QString(), QString(), nunca),
                 feito ? TBackupBancoDeDados::TResultado::JaFeitoHoje : TBackupBancoDeDados::TResultado::SemConexao);
    }

    // Only a server that is this machine by its name alone (none, "localhost", a loopback
    // address) is told to write the backup file at a path of the application folder. Any other
    // address, this machine's own on the network among them, and any name a lookup would have to
    // tell, sends the backup over the connection: a server elsewhere is never told to write there.
    void servidorDestaMaquina_data()
    {
        QTest::addColumn<QString>("servidor");
        QTest::addColumn<bool>("destaMaquina");
        QTest::newRow("vazio") << QString() << true;
        QTest::newRow("localhost, com brancos") << QStringLiteral(" LocalHost ") << true;
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("outro endereço de loopback") << QStringLiteral("127.0.0.2") << true;
        QTest::newRow("::1") << QStringLiteral("::1") << true;
        QTest::newRow("rede local") << QStringLiteral("192.168.0.10") << false;
        QTest::newRow("outra rede privada") << QStringLiteral("10.0.0.5") << false;
        QTest::newRow("endereço público") << QStringLiteral("203.0.113.7") << false;
        QTest::newRow("qualquer endereço") << QStringLiteral("0.0.0.0") << false;
        QTest::newRow("IPv6 de outra máquina") << QStringLiteral("2001:db8::5") << false;
        QTest::newRow("IPv4 dentro de IPv6") << QStringLiteral("::ffff:192.168.0.10") << false;
        QTest::newRow("nome de outra máquina") << QStringLiteral("servidor-do-escritorio") << false;
    }

    void servidorDestaMaquina()
    {
        QFETCH(QString, servidor);
        QFETCH(bool, destaMaquina);
        QCOMPARE(TBackupBancoDeDados::ServidorDestaMaquina(servidor), destaMaquina);
    }

    void carregarConfigBackup_data()
    {
        QTest::addColumn<QString>("gravado");
        QTest::addColumn<int>("mostrado");
        QTest::addColumn<QString>("depois");
        // QString() is null, not merely empty: the test takes it as "write nothing", so the
        // setting is truly absent and the load has to store the default itself.
        QTest::newRow("ausente: 2, gravado") << QString() << 2 << QStringLiteral("2");
        // Not a whole number no longer breaks the first activation: 2 is shown, the file kept.
        QTest::newRow("não inteiro") << QStringLiteral("abc") << 2 << QStringLiteral("abc");
        QTest::newRow("inteiro") << QStringLiteral("7") << 7 << QStringLiteral("7");
        // Limits apply to the shown number only: 0 is raised to 1 and, in the next row, 500 is
        // lowered to 100, while the stored text stays as it was.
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
        // Besides returning the number to show, the load creates the backup folder and arms the
        // timer with one second, and the checks below demand this for unusable stored values too.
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
        // The marker stands for a path that is not known while the rows are built; salvar() swaps
        // it for the application's backup folder, which it then deletes. A refused Save leaves the
        // 2 written by the load.
        QTest::newRow("pasta apagada") << QStringLiteral("<apagada>") << QStringLiteral("5")
                                       << Texto(TTextosBackup::kDiretorioNaoEncontrado) << QStringLiteral("2");
        // Not writable even by the superuser the tests may run as.
        QTest::newRow("pasta somente leitura") << QStringLiteral("/proc") << QStringLiteral("5") << Texto(TTextosBackup::kSemPermissao)
                                               << QStringLiteral("2");
        QTest::newRow("zero") << QString() << QStringLiteral("0") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        QTest::newRow("texto") << QString() << QStringLiteral("abc") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        QTest::newRow("acima de 100") << QString() << QStringLiteral("101") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        // Blanks are not trimmed: " 5" is refused although it holds a number within 1 to 100.
        QTest::newRow("com brancos") << QString() << QStringLiteral(" 5") << Texto(TTextosBackup::kQuantidadeInvalida) << QStringLiteral("2");
        QTest::newRow("válido") << QString() << QStringLiteral("100") << Texto(TTextosBackup::kSalvo) << QStringLiteral("100");
        // Accepted by value and stored in normal form, so "007" is written as "7".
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
        // The load has just started the timer. Stopping it makes isActive() after the Save show
        // whether the Save itself started it again.
        rotina.TimerBackup().stop();
        QString destino = pasta.isEmpty() ? TBackupBancoDeDados::PastaDeBackup() : pasta;
        if (pasta == QStringLiteral("<apagada>")) {
            destino = TBackupBancoDeDados::PastaDeBackup();
            QVERIFY(QDir(destino).removeRecursively());
        }

        // Every outcome shows exactly one message, of the same type and title; only its text
        // differs. Success alone changes the stored number and starts the timer, so a refused Save
        // leaves both as they were.
        const bool salvou = rotina.SalvarConfigBackup(destino, copias);
        QCOMPARE(salvou, mensagem == Texto(TTextosBackup::kSalvo));
        QCOMPARE(apresentador->Chamadas().size(), std::size_t{1});
        QCOMPARE(apresentador->Chamadas()[0].texto, mensagem);
        QCOMPARE(apresentador->Chamadas()[0].titulo, QStringLiteral("Orbitel"));
        QCOMPARE(apresentador->Chamadas()[0].tipo, TTipoMensagem::Informacao);
        QCOMPARE(Copias(), gravado);
        QCOMPARE(rotina.TimerBackup().isActive(), salvou);
        // The write test may not leave its file behind, whether the folder was accepted, refused
        // or missing.
        QVERIFY(!QFile::exists(destino + QStringLiteral("/testeGravacao.txt")));
    }

    // A link left under the test file's name is replaced, never written through.
    void testeDeGravacaoNaoEscreveAtravesDeLink()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("alvo.txt"), "intocado");
        // Brings folder b into existence, without which the link on the next line could not be
        // created.
        pasta.Escrever(QStringLiteral("b/x"), "");
        QVERIFY(QFile::link(pasta.Arquivo(QStringLiteral("alvo.txt")), pasta.Arquivo(QStringLiteral("b/testeGravacao.txt"))));
        QVERIFY(TBackupBancoDeDados::TestarGravacao(pasta.Arquivo(QStringLiteral("b"))));
        QCOMPARE(pasta.Ler(QStringLiteral("alvo.txt")), QByteArray("intocado"));
        // Holds when the test file was removed and also when a regular file took the link's place;
        // only a surviving link fails it.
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
        // Attached before the run starts so that its end cannot be missed.
        QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
        // Calls the timer's slot directly instead of waiting out the first second. The checks
        // before wait() rely on the run still counting as going on.
        rotina.TimerBackupTimer();
        QVERIFY(rotina.EmExecucao());
        QVERIFY(rotina.SalvarConfigBackup(TBackupBancoDeDados::PastaDeBackup(), QStringLiteral("5")));
        QVERIFY(!rotina.TimerBackup().isActive());
        // Turns the event loop for up to a minute until the run reports its end, after which the
        // timer must be active again.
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
            // The suspension lasts as long as this object lives, so the inner block ends it before
            // the second tick. It is created without reference to a routine.
            const TRotinaDeBackup::TSuspensao verificacao;
            rotina.TimerBackupTimer();
            QVERIFY(!rotina.EmExecucao());
            QCOMPARE(iniciada.size(), 0);
            QVERIFY(rotina.TimerBackup().isActive());
            // A suspended tick still re-arms the timer, with the short first interval instead of
            // six hours, so the backup is postponed and not lost.
            QCOMPARE(rotina.TimerBackup().interval(), TRotinaDeBackup::kPrimeiroIntervaloMs);
        }
        QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
        rotina.TimerBackupTimer();
        QVERIFY(rotina.EmExecucao());
        QCOMPARE(iniciada.size(), 1);
        // Without this wait the routine and its folder would be destroyed while the run is still
        // going.
        QVERIFY(concluida.wait(60000));
    }

    void noAmbienteZentraOTimerParaDeVez()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Under this environment value a tick neither starts a run nor re-arms the timer, unlike a
        // suspended tick, which tries again.
        qputenv("AMBIENTE_SISTEMA", "ZT");
        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        rotina.TimerBackupTimer();
        // Cleared before the checks, because a failing QVERIFY returns from the slot at once and
        // the variable would stay set for the slots that follow.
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
        // Age alone does not make a backup overdue: nine days without success count for nothing
        // when no failure followed.
        QTest::newRow("sucesso antigo, sem falha depois") << agora.addDays(-9) << QDateTime() << QDateTime() << false;
        QTest::newRow("falha após sucesso recente") << agora.addDays(-2) << agora.addDays(-1) << agora << false;
        // The last success is 172,801 seconds old, one second beyond two days, which pins the
        // limit from just above.
        QTest::newRow("falha após sucesso de mais de 2 dias") << agora.addSecs(-2 * 86400 - 1) << agora.addDays(-1) << agora << true;
        // Without any success the first failure serves as the starting point: three days of
        // failing is overdue, while one day, in the next row, is not.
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
        // The moment to judge by is passed in, so this check needs neither the fixed clock nor a
        // folder. It matches the time the rows are computed from.
        QCOMPARE(estado.Atrasado(QDateTime(QDate(2024, 3, 5), QTime(10, 0))), atrasado);
    }

    // A run that finds no database to back up (no connection settings) ends the overdue state
    // that failures of when there was one left, and is no success: the last success stays.
    void semBancoDeDadosSemAtrasoNemSucesso_data()
    {
        QTest::addColumn<QDateTime>("sucesso");
        QTest::newRow("nunca houve sucesso") << QDateTime();
        QTest::newRow("sucesso antigo") << QDateTime(QDate(2024, 2, 1), QTime(10, 0));
    }

    void semBancoDeDadosSemAtrasoNemSucesso()
    {
        QFETCH(QDateTime, sucesso);
        TPastaDeAplicacaoDeTeste pasta;
        const QDateTime agora(QDate(2024, 3, 5), QTime(10, 0));
        TRelogioFixo relogio(agora);
        // Changes the stored state through a callback; Carregar() then reads what was stored, as
        // the check below depends on.
        TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) {
            estado.UltimoSucesso = sucesso;
            estado.PrimeiraFalha = QDateTime(QDate(2024, 2, 20), QTime(10, 0));
            estado.UltimaFalha = QDateTime(QDate(2024, 3, 4), QTime(10, 0));
            estado.MotivoDaFalha = QStringLiteral("O servidor do banco de dados não respondeu.");
        });
        // Confirms the starting point in both rows: failures run from 20 February to 4 March, and
        // the last success is either missing or of 1 February. Were the state not overdue here,
        // the later checks would prove nothing.
        QVERIFY(TEstadoDoBackup::Carregar().Atrasado(agora));

        TSinalDeInterrupcao nunca{false};
        QCOMPARE(TBackupBancoDeDados::Executar(nunca), TBackupBancoDeDados::TResultado::SemConexao);
        const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
        QVERIFY(!estado.Atrasado(agora));
        // Asking again for a date thirty days later shows that the failures no longer count at
        // all, not just that the limit has yet to be reached.
        QVERIFY(!estado.Atrasado(agora.addDays(30)));
        QCOMPARE(estado.UltimoSucesso, sucesso);
    }

    // While another process (a console) holds the folder's run lock, the timer's run leaves the
    // folder alone; once the lock is free, the next run works. What the run does here is visible
    // in the state file: without a database it clears the failures of earlier days.
    void timerRespeitaATravaDaPasta()
    {
        QTemporaryDir execucao;
        // A runtime directory has to be accessible to its owner alone, so the permissions are
        // narrowed before the variable points to it.
        QFile::setPermissions(execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set before the helper process starts, which inherits it, so both processes use the same
        // runtime directory.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(execucao.path()));
        TPastaDeAplicacaoDeTeste pasta;
        TApresentadorInstalado instalado(std::make_shared<TApresentadorRoteirizado>());
        TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
            estado.PrimeiraFalha = QDateTime(QDate(2024, 2, 20), QTime(10, 0));
            estado.UltimaFalha = QDateTime(QDate(2024, 3, 4), QTime(10, 0));
        });
        // Makes one complete timer run with a fresh routine and tells whether its end was reported
        // within a minute. A run kept out by the lock must report its end too, so this result
        // cannot tell the two apart; the state file does.
        const auto executar = [] {
            TRotinaDeBackup rotina;
            rotina.CarregarConfigBackup();
            QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
            rotina.TimerBackupTimer();
            return concluida.wait(60000);
        };

        QProcess console;
        console.start(QCoreApplication::applicationDirPath() + QStringLiteral("/auxiliar_backup"),
                      {QStringLiteral("trava"), pasta.Caminho()});
        QVERIFY(console.waitForStarted(30000));
        QVERIFY(console.waitForReadyRead(30000));
        // The helper prints this word once it has the lock. Waiting for it matters: a run begun
        // earlier might find the folder free.
        QCOMPARE(console.readAllStandardOutput().trimmed(), QByteArray("obtida"));
        QVERIFY(executar());
        // The failure date is still there, so the run ended without touching the folder's state.
        QVERIFY(TEstadoDoBackup::Carregar().UltimaFalha.isValid());

        // End of input tells the helper to finish. The next run starts only after the process has
        // exited, when the lock can no longer be held by it.
        console.closeWriteChannel();
        QVERIFY(console.waitForFinished(30000));
        QVERIFY(executar());
        QVERIFY(!TEstadoDoBackup::Carregar().UltimaFalha.isValid());
    }

    // A lock file that cannot be used is no other run: the timer's tick, which cannot start, is
    // a failure the Backup page and the overdue notice show, when a backup was due at all.
    void timerComATravaInutilizavel_data()
    {
        QTest::addColumn<bool>("comBanco");
        QTest::newRow("com banco de dados") << true;
        QTest::newRow("sem banco de dados") << false;
    }

    void timerComATravaInutilizavel()
    {
        QFETCH(bool, comBanco);
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        TApresentadorInstalado instalado(std::make_shared<TApresentadorRoteirizado>());
        if (comBanco) {
            Gravar(TConfiguradorDB::CaminhoPadrao(), "[Conexao]\r\n");
        }
        QVERIFY(QDir().mkpath(pasta.Arquivo(QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao))));

        TRotinaDeBackup rotina;
        rotina.CarregarConfigBackup();
        QSignalSpy concluida(&rotina, &TRotinaDeBackup::ExecucaoConcluida);
        rotina.TimerBackupTimer();
        QVERIFY(concluida.wait(60000));

        const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
        QCOMPARE(estado.UltimaFalha.isValid(), comBanco);
        if (comBanco) {
            QVERIFY2(estado.MotivoDaFalha.contains(QStringLiteral("há uma pasta no lugar do arquivo da trava")),
                     qPrintable(estado.MotivoDaFalha));
        }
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
            // The line break is deliberate: the last check expects the reason to come back on one
            // line, with the CR LF pair turned into a single space.
            estado.MotivoDaFalha = QStringLiteral("linha 1\r\nlinha 2");
        });
        // Each call builds a new routine, which stands for a restart of the program. It returns
        // the notice's text if exactly one was raised, otherwise the number raised, so "0" means
        // silence and a repeated notice shows up as its count.
        const auto avisos = [] {
            TRotinaDeBackup rotina;
            QSignalSpy atrasado(&rotina, &TRotinaDeBackup::BackupAtrasado);
            // The notice is raised during the load itself, since the count is read without turning
            // the event loop; the spy must therefore exist already.
            rotina.CarregarConfigBackup();
            rotina.TimerBackup().stop();
            return atrasado.size() == 1 ? atrasado.at(0).at(0).toString() : QString::number(atrasado.size());
        };
        QCOMPARE(avisos(), Texto(TTextosBackup::kAtrasado));
        QCOMPARE(avisos(), QStringLiteral("0"));
        // Only 22 hours after the first notice, yet it is raised again: the calendar day counts,
        // not a span of 24 hours.
        relogio.Definir(QDateTime(QDate(2024, 3, 6), QTime(8, 0)));
        QCOMPARE(avisos(), Texto(TTextosBackup::kAtrasado));
        QCOMPARE(TEstadoDoBackup::Carregar().MotivoDaFalha, QStringLiteral("linha 1 linha 2"));
    }
};

// Supplies a QCoreApplication without a graphical interface, which is enough for the timers,
// signals and child processes used above.
QTEST_GUILESS_MAIN(TstBackupRegras)
#include "tst_backup_regras.moc"
