/*
 * Starts real copies of OB in temporary folders and checks which one stays, which one leaves and
 * what they tell each other, from exit codes, running state and debug output. TInstanciaOB wraps
 * one process and gathers its output; most tests wait for the first copy's kPronto before starting
 * the second, which fixes who came first. The copies share one runtime directory, prepared by
 * initTestCase, while each test uses folders of its own. Since the program also counts processes
 * across folders, an instance still running is killed when its object goes out of scope, so that
 * it does not disturb the next test.
 */
#include "support/Fixtures.h"

#include "app/Aplicacao.h"
#include "app/ProcessosEXE.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// Real OB processes, each a copy of the built program in a folder of its own.
class TstInstancia : public QObject
{
    Q_OBJECT

private:
    // Owns one child process. Its output and state only advance while the event loop runs, so the
    // tests wait through the methods here or QTest::qWait, never with a plain sleep. The readyRead
    // handler holds this, so the object must stay where it was built.
    class TInstanciaOB
    {
    public:
        TInstanciaOB(const QString& pasta, const QString& nome, const QStringList& argumentos, const QString& execucao)
        {
            QVERIFY(QDir().mkpath(pasta));
            const QString programa = pasta + QLatin1Char('/') + nome;
            // A second instance of the same folder reuses the copy, so both run from the same
            // path. The copy may get another name, as with OB_OLD.
            if (!QFile::exists(programa)) {
                QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/OB"), programa));
            }
            QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
            // Variables set in the environment of whoever runs the tests must not steer the copy
            // away from its own folder setup.
            ambiente.remove(QStringLiteral("ORBITEL_DIRETORIO"));
            ambiente.remove(QStringLiteral("AMBIENTE_SISTEMA"));
            ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            // Turns on the debug messages that the tests search for; without them the checks on
            // counted processes would find no text.
            ambiente.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orbitel.instancia*.debug=true"));
            ambiente.insert(QStringLiteral("XDG_RUNTIME_DIR"), execucao);
            m_processo.setProcessEnvironment(ambiente);
            // Qt logs to standard error by default, so both channels are merged for readAll to see
            // the messages.
            m_processo.setProcessChannelMode(QProcess::MergedChannels);
            QObject::connect(&m_processo, &QProcess::readyRead, &m_processo, [this] { m_saida += m_processo.readAll(); });
            m_processo.start(programa, argumentos);
            QVERIFY(m_processo.waitForStarted(10000));
        }

        // Ends the process while m_saida still exists, since output arriving during the wait is
        // appended to it.
        ~TInstanciaOB()
        {
            if (m_processo.state() != QProcess::NotRunning) {
                m_processo.kill();
                m_processo.waitForFinished(5000);
            }
        }

        // Searches everything received so far, so a text that arrived earlier returns at once.
        // qWait runs the event loop that delivers readyRead, and the last search covers output
        // from the final 20 ms step.
        bool Aguardar(const QByteArray& texto, int ms = 20000)
        {
            const QDeadlineTimer prazo(ms);
            while (!m_saida.contains(texto) && !prazo.hasExpired()) {
                QTest::qWait(20);
            }
            return m_saida.contains(texto);
        }

        bool AguardarFim(int ms = 20000)
        {
            const QDeadlineTimer prazo(ms);
            while (m_processo.state() != QProcess::NotRunning && !prazo.hasExpired()) {
                QTest::qWait(20);
            }
            return m_processo.state() == QProcess::NotRunning;
        }

        // Asks the process to end and waits up to 10 s without forcing it; if it is still running
        // then, the destructor kills it.
        void Encerrar()
        {
            m_processo.terminate();
            AguardarFim(10000);
        }

        bool Rodando() const { return m_processo.state() != QProcess::NotRunning; }
        // QProcess gives 0 once the process is no longer running, so take the id while it is
        // alive.
        qint64 Id() const { return m_processo.processId(); }
        // Only meaningful after the process has ended, so callers wait for that first.
        int CodigoDeSaida() const { return m_processo.exitCode(); }
        const QByteArray& Saida() const { return m_saida; }

    private:
        QProcess m_processo;
        QByteArray m_saida;
    };

    QTemporaryDir m_base;
    QString m_execucao;

    static constexpr char kPronto[] = "pronto";
    static constexpr char kPedido[] = "pedido de exibição recebido";

private slots:
    void initTestCase()
    {
        QVERIFY(m_base.isValid());
        m_execucao = m_base.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(m_execucao));
        // The XDG rules require the runtime directory to be accessible to its owner only (mode
        // 0700).
        QFile::setPermissions(m_execucao, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void segundaInstanciaDaMesmaPastaPedeExibicaoESai()
    {
        const QString pasta = m_base.filePath(QStringLiteral("mesma pasta"));
        TInstanciaOB primeira(pasta, QStringLiteral("OB"), {}, m_execucao);
        QVERIFY2(primeira.Aguardar(kPronto), primeira.Saida().constData());

        TInstanciaOB segunda(pasta, QStringLiteral("OB"), {QStringLiteral("show")}, m_execucao);
        QVERIFY(segunda.AguardarFim());
        QCOMPARE(segunda.CodigoDeSaida(), 0);
        QVERIFY2(!segunda.Saida().contains(kPronto), segunda.Saida().constData());
        // The request may show up in the first instance's output only after the second has ended,
        // hence a wait instead of a direct check.
        QVERIFY2(primeira.Aguardar(kPedido, 5000), primeira.Saida().constData());
    }

    // Another OB of the same folder that does not hold the folder's lock (here a restarted one,
    // still waiting for the instance that restarted it) is counted by the process test, but
    // cannot make the holder give way.
    void oDonoDaPastaNaoCedeAQuemNaoTemATrava()
    {
        const QString pasta = m_base.filePath(QStringLiteral("trava"));
        // The id given is that of this test process, which outlives the test, so this copy keeps
        // waiting throughout.
        TInstanciaOB esperando(pasta, QStringLiteral("OB"),
                               {QString::fromUtf16(TAplicacao::kArgumentoReiniciando), QString::number(QCoreApplication::applicationPid())},
                               m_execucao);
        TInstanciaOB instancia(pasta, QStringLiteral("OB"), {}, m_execucao);
        QVERIFY2(instancia.Aguardar(kPronto), instancia.Saida().constData());
        QVERIFY2(instancia.Saida().contains("processos \"OB\" encontrados: 1"), instancia.Saida().constData());
        QVERIFY(instancia.Rodando());
        QVERIFY(esperando.Rodando());
    }

    // Two starts of one folder at the same moment: exactly one stays.
    void duasPartidasAoMesmoTempoDeixamUma()
    {
        const QString pasta = m_base.filePath(QStringLiteral("ao mesmo tempo"));
        TInstanciaOB a(pasta, QStringLiteral("OB"), {}, m_execucao);
        TInstanciaOB b(pasta, QStringLiteral("OB"), {}, m_execucao);
        QDeadlineTimer prazo(30000);
        // Stops as soon as either one ends. If both are still running after 30 s, or both have
        // ended, the comparison below fails, since it needs exactly one alive.
        while (a.Rodando() && b.Rodando() && !prazo.hasExpired()) {
            QTest::qWait(20);
        }
        QVERIFY2(a.Rodando() != b.Rodando(), (a.Saida() + "\n----\n" + b.Saida()).constData());
        // Which start wins is not fixed, so the roles are assigned only after the outcome is
        // known.
        TInstanciaOB& fica = a.Rodando() ? a : b;
        const TInstanciaOB& sai = a.Rodando() ? b : a;
        QCOMPARE(sai.CodigoDeSaida(), 0);
        // The loser may end before the winner has finished starting, so its ready message is still
        // waited for.
        QVERIFY2(fica.Aguardar(kPronto), fica.Saida().constData());
        QVERIFY(fica.Rodando());
    }

    // The second copy leaves with code 0 although its folder differs, because the process count
    // spans folders; it must not take the first for an instance of its own folder nor ask it to
    // show itself.
    void pastasDiferentesAVarreduraIgnoraEOTesteDeProcessosConta()
    {
        TInstanciaOB primeira(m_base.filePath(QStringLiteral("a")), QStringLiteral("OB"), {}, m_execucao);
        QVERIFY2(primeira.Aguardar(kPronto), primeira.Saida().constData());

        // The process test, as this (test) process sees the two copies.
        TInstanciaOB segunda(m_base.filePath(QStringLiteral("b")), QStringLiteral("OB"), {}, m_execucao);
        QVERIFY(segunda.AguardarFim());
        QCOMPARE(segunda.CodigoDeSaida(), 0);
        QVERIFY2(!segunda.Saida().contains("outra instância da mesma pasta: true"), segunda.Saida().constData());
        QVERIFY2(segunda.Saida().contains("processos \"OB\" encontrados: 2"), segunda.Saida().constData());
        // Gives a stray request time to arrive and be read; an immediate check for its absence
        // would prove nothing.
        QTest::qWait(300);
        QVERIFY2(!primeira.Saida().contains(kPedido), primeira.Saida().constData());
    }

    void executavelRenomeadoNuncaEContado()
    {
        TInstanciaOB primeira(m_base.filePath(QStringLiteral("c")), QStringLiteral("OB"), {}, m_execucao);
        QVERIFY2(primeira.Aguardar(kPronto), primeira.Saida().constData());
        TInstanciaOB renomeada(m_base.filePath(QStringLiteral("d")), QStringLiteral("OB_OLD"), {}, m_execucao);
        QVERIFY2(renomeada.Aguardar(kPronto), renomeada.Saida().constData());

        // If OB_OLD were counted as OB there would be two and this would be true. With both flags
        // false a single match is not enough, as the last call also shows with this test program;
        // with the second argument true the one running OB suffices, even when asked for as "ob".
        QVERIFY(!TExistemVariosProcessosEXEs::Verificar(QStringLiteral("OB"), false, false));
        QVERIFY(TExistemVariosProcessosEXEs::Verificar(QStringLiteral("ob"), true, false));
        QVERIFY(TExistemVariosProcessosEXEs::Verificar(QStringLiteral("OB"), true, true));
        QVERIFY(!TExistemVariosProcessosEXEs::Verificar(QStringLiteral("tst_instancia"), false, false));
    }

    void reiniciadaAguardaAAnteriorTerminar()
    {
        const QString pasta = m_base.filePath(QStringLiteral("e"));
        TInstanciaOB anterior(pasta, QStringLiteral("OB"), {}, m_execucao);
        QVERIFY2(anterior.Aguardar(kPronto), anterior.Saida().constData());
        // Gets the id of the instance it replaces and must hold back until that process is gone.
        TInstanciaOB nova(pasta, QStringLiteral("OB"),
                          {QString::fromUtf16(TAplicacao::kArgumentoReiniciando), QString::number(anterior.Id())}, m_execucao);
        QTest::qWait(700);
        // Still waiting: it has not run its tests against the instance that is ending.
        QVERIFY2(!nova.Saida().contains("processos"), nova.Saida().constData());
        // Ending the old instance is what releases the new one, which then has to become ready
        // without having asked the old one to show itself.
        anterior.Encerrar();
        QVERIFY2(nova.Aguardar(kPronto), nova.Saida().constData());
        QVERIFY2(!anterior.Saida().contains(kPedido), anterior.Saida().constData());
    }
};

QTEST_GUILESS_MAIN(TstInstancia)
#include "tst_instancia.moc"
