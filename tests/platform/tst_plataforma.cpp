/*
 * Checks the platform layer on a Unix system with real processes, sockets, links and files rather
 * than mocks. Several tests point an XDG variable or PATH at a temporary folder before calling the
 * code under test, because the environment is how that code is steered to a place the test can
 * inspect. Lock tests fork a child to get a second holder, another user or a dead process, and the
 * child reports back through a pipe. Output parameters are often seeded with the opposite of the
 * expected value, so a call that leaves them untouched fails the check. The environment is shared
 * by the whole process, so a value left set would reach the tests that run later.
 */
#include "support/Fixtures.h"

#include "platform/Plataforma.h"
#include "support/InformacoesDoWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QtConcurrent>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using StringList = std::vector<std::string>;
// Lets QTest keep this vector in a QVariant, which addColumn and QFETCH need for the command line
// rows.
Q_DECLARE_METATYPE(StringList)

// Runs `teste` in a child that changed to an unused uid (the suites run as root) and answers what
// it found: whether it took the lock, and the situation it got (reason and holder).
template <typename Teste>
std::pair<bool, Plataforma::SituacaoDaTrava> NoFilhoComOutroUsuario(Teste teste)
{
    // The child has its own copy of memory, so nothing it assigns is seen here; the answer has to
    // travel through this pipe.
    int canal[2];
    if (pipe(canal) != 0) {
        // Without a pipe the answer is "taken, not busy", which fails both a test expecting a
        // refusal and one expecting a busy lock.
        return {true, {}};
    }
    const pid_t filho = fork();
    if (filho == 0) {
        close(canal[0]);
        // The group goes first: once the uid is no longer root's, the process may not change its
        // group. Failing here exits without writing, so the parent reads an empty answer.
        if (setgid(54321) != 0 || setuid(54321) != 0) {
            _exit(2);
        }
        const auto [obtida, situacao] = teste();
        // The answer is two digits (taken, busy), the reason, a NUL and the holder. A lock refused
        // because "janela|administrador" has it travels as "01", an empty reason, the NUL and that
        // name.
        const std::string resposta =
            std::string(obtida ? "1" : "0") + (situacao.ocupada ? "1" : "0") + situacao.motivo + '\0' + situacao.dono;
        const bool escrita = write(canal[1], resposta.data(), resposta.size()) == static_cast<ssize_t>(resposta.size());
        // _exit skips the destructors, exit handlers and stdio buffers copied from the parent, so
        // the child cannot go on with the test run or print its output twice.
        _exit(escrita ? 0 : 1);
    }
    // The parent's own writing end must be closed, or read would never report end of file and the
    // loop below would hang.
    close(canal[1]);
    std::string resposta;
    char pedaco[256];
    // A read may bring just part of the answer, so pieces are joined until the child's end closes
    // (0) or an error comes (-1).
    for (ssize_t lidos; (lidos = read(canal[0], pedaco, sizeof pedaco)) > 0;) {
        resposta.append(pedaco, static_cast<std::size_t>(lidos));
    }
    close(canal[0]);
    // Waits after the pipe is drained: the other way round, a child blocked on a full pipe and a
    // parent waiting for it would stop each other.
    waitpid(filho, nullptr, 0);
    // With fewer than two bytes received the result stays "taken and busy", which a test expecting
    // a refusal rejects.
    std::pair<bool, Plataforma::SituacaoDaTrava> resultado{true, {}};
    resultado.second.ocupada = true;
    if (resposta.size() >= 2) {
        resultado.first = resposta[0] == '1';
        resultado.second.ocupada = resposta[1] == '1';
        // The search starts after the two digits. For "00FIFO" and a NUL, the NUL is at 6, the
        // reason is the 4 characters from 2, and the holder starts at 7, empty when nothing
        // follows.
        const std::size_t fimDoMotivo = resposta.find('\0', 2);
        resultado.second.motivo = resposta.substr(2, fimDoMotivo == std::string::npos ? std::string::npos : fimDoMotivo - 2);
        if (fimDoMotivo != std::string::npos) {
            resultado.second.dono = resposta.substr(fimDoMotivo + 1);
        }
    }
    return resultado;
}

// QTest runs the private slots as tests and takes a slot ending in _data as the row source of its
// namesake. The object has no fields, so tests share nothing through it.
class TstPlataforma : public QObject
{
    Q_OBJECT

private:
    // Gives the file's non-empty lines. A file that cannot be opened gives an empty list, which
    // lets callers poll for one not yet there. Blank lines are dropped, so they cannot be checked
    // with this.
    static QStringList LinhasDe(const QString& caminho)
    {
        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(arquivo.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void tipoDoDrive_data()
    {
        QTest::addColumn<QString>("caminho");
        QTest::addColumn<QString>("texto");
        QTest::newRow("pasta local") << QCoreApplication::applicationDirPath() << QStringLiteral("Disco fixo");
        // Here backslashes are ordinary characters of a file name, so a share is just a path that
        // does not exist.
        QTest::newRow("compartilhamento") << QStringLiteral("\\\\server\\share") << QStringLiteral("Drive não existe");
        QTest::newRow("inexistente") << QStringLiteral("/nao/existe/mesmo") << QStringLiteral("Drive não existe");
        QTest::newRow("memória") << QStringLiteral("/dev/shm") << QStringLiteral("RAM Disk");
    }

    void tipoDoDrive()
    {
        QFETCH(QString, caminho);
        QFETCH(QString, texto);
        // Skips this one row where the system has no shared memory mount; the other rows still
        // run.
        if (caminho == QStringLiteral("/dev/shm") && !QFileInfo::exists(caminho)) {
            QSKIP("no /dev/shm here");
        }
        QCOMPARE(TInformacoesDoWindows::TipoDrive(caminho), texto);
    }

    void foraDoWindows()
    {
        QVERIFY(!TInformacoesDoWindows::IsWindows64());
        // The firewall call has to throw here instead of returning as if the rule had been added.
        QVERIFY_THROWS_EXCEPTION(std::exception, TInformacoesDoWindows::AddApplicationToFirewall(
                                                     QStringLiteral("Orbitel"), QStringLiteral("/opt/OB")));
        const QString nome = TRetornaNomeComputador::Retornar();
        QVERIFY(!nome.isEmpty());
        QVERIFY(nome.size() <= 15);
        // Seeded so that the empty text checked below proves a failed read clears its output.
        std::string texto = "anterior";
        QVERIFY(!Plataforma::LerTextoDoRegistroLocal("SOFTWARE\\Vantora", "Pasta", texto));
        QVERIFY(texto.empty());
        QVERIFY(Plataforma::SubchavesDoRegistroLocal("SOFTWARE").empty());
        QVERIFY(Plataforma::ListarJanelas(false).empty());
    }

    void abrirComOSistemaEntregaOArquivoComoUmArgumento()
    {
        // A stand-in opener first on PATH records what it receives, one argument a line.
        QTemporaryDir bin;
        const QString registro = bin.filePath(QStringLiteral("argumentos.txt"));
        QFile abridor(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(abridor.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument, giving one line apiece. The script writes
        // to a .tmp name and renames it, so the record appears complete and the wait below cannot
        // see it half written.
        abridor.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                          .arg(registro)
                          .toUtf8());
        abridor.close();
        // The search through PATH takes executable files, so the script needs this bit.
        QVERIFY(abridor.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray caminhoAnterior = qgetenv("PATH");
        // Puts PATH back on every way out, including the early return of a failed QVERIFY; the
        // later tests run in the same process.
        const auto restaurar = qScopeGuard([&] { qputenv("PATH", caminhoAnterior); });
        // The folder goes in front of the old value instead of replacing it, because the script
        // still has to find mv.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + caminhoAnterior);

        // A shell would split this name at the blanks, end the command at the semicolon and expand
        // $HOME. Getting it back as a single identical line shows that no shell read it.
        const QString arquivo = QStringLiteral("/opt/Meu Sistema/leia-me; echo \"x\" $HOME.txt");
        QVERIFY(Plataforma::AbrirComOSistema(arquivo.toStdString()));
        // The call may return before the opener has finished, so the record is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(registro), 20000);
        QCOMPARE(LinhasDe(registro), QStringList{arquivo});
    }

    void divisaoDaLinhaDeComando_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<StringList>("argumentos");
        // Empty text gives no arguments at all, not one empty argument.
        QTest::newRow("vazio") << QString() << StringList{};
        QTest::newRow("brancos") << QStringLiteral("  a\t b  ") << StringList{"a", "b"};
        QTest::newRow("aspas com brancos") << QStringLiteral("\"a b\" c") << StringList{"a b", "c"};
        // Quotes in the middle of a word stop the blank from splitting it but do not start a new
        // argument.
        QTest::newRow("aspas no meio") << QStringLiteral("x\"a b\"y") << StringList{"xa by"};
        // A quoted nothing still counts as an argument, unlike a run of blanks.
        QTest::newRow("vazio entre aspas") << QStringLiteral("\"\" a") << StringList{"", "a"};
        // Backslashes not followed by a quote are literal, even at the end, so a Windows path
        // passes through unchanged.
        QTest::newRow("barras sem aspas") << QStringLiteral("C:\\a\\b\\") << StringList{"C:\\a\\b\\"};
        // A single backslash before a quote makes the quote literal and is itself consumed.
        QTest::newRow("barra e aspas literal") << QStringLiteral("a\\\"b") << StringList{"a\"b"};
        QTest::newRow("duas barras e aspas") << QStringLiteral("\"a\\\\\" b") << StringList{"a\\", "b"};
        // Inside quotes, a doubled quote stands for one literal quote and the quoted stretch goes
        // on.
        QTest::newRow("aspas duplas dentro") << QStringLiteral("\"a\"\"b\"") << StringList{"a\"b"};
        // A quote that is never closed runs to the end of the text; it is not an error.
        QTest::newRow("aspas sem fim") << QStringLiteral("\"a b") << StringList{"a b"};
    }

    void divisaoDaLinhaDeComando()
    {
        QFETCH(QString, texto);
        QFETCH(StringList, argumentos);
        QCOMPARE(Plataforma::DividirLinhaDeComando(texto.toStdString()), argumentos);
    }

    void runAndWaitComNomeSemPastaNaoInicia()
    {
        QTemporaryDir pasta;
        const QString saida = pasta.filePath(QStringLiteral("saida.txt"));
        QVERIFY(!RunAndWait(QStringLiteral("orbitel_auxiliar"), saida + QStringLiteral(" 0"), 0));
        // sh can normally be found through PATH, so this refusal shows that a name without a
        // folder is not searched for there.
        QVERIFY(!RunAndWait(QStringLiteral("sh"), QStringLiteral("-c true"), 0));
        QVERIFY(!QFile::exists(saida));
        // A full path gets past the bare name rule, but a program that is missing still has to
        // answer false.
        QVERIFY(!RunAndWait(pasta.filePath(QStringLiteral("nao-existe")), QString(), 0));
    }

    void runAndWaitAguardaOFimEDivideParametros()
    {
        // A folder with blanks: the program and its working folder must survive them.
        QTemporaryDir base;
        const QString pasta = base.filePath(QStringLiteral("com brancos"));
        QVERIFY(QDir().mkpath(pasta));
        const QString programa = pasta + QStringLiteral("/auxiliar");
        // The copy keeps the executable permission, and running it from this folder makes the
        // expected working folder differ from the test's own.
        QVERIFY(QFile::copy(ProgramaAuxiliar(), programa));
        const QString saida = base.filePath(QStringLiteral("saida com brancos.txt"));

        QElapsedTimer tempo;
        tempo.start();
        // The parameters are the quoted output path, 300, and three arguments that exercise the
        // splitting: a quoted pair, a plain word and escaped quotes.
        QVERIFY(RunAndWait(programa, QStringLiteral("\"%1\" 300 \"a b\" c \\\"d\\\"").arg(saida), 0));
        // Returned only after the program wrote its file, which it does after sleeping.
        QCOMPARE(LinhasDe(saida), (QStringList{pasta, QStringLiteral("a b"), QStringLiteral("c"), QStringLiteral("\"d\"")}));
        // The floor sits a little under the 300 passed to the helper, leaving room for timer
        // rounding.
        QVERIFY(tempo.elapsed() >= 250);
    }

    void processosEDonos()
    {
        const auto processos = Plataforma::ListarProcessos();
        const auto proprio = std::find_if(processos.begin(), processos.end(), [](const Plataforma::Processo& p) {
            return p.id == Plataforma::IdDoProcessoAtual();
        });
        QVERIFY(proprio != processos.end());
        // The process list carries the bare file name; the full path comes from
        // CaminhoDoExecutavel, checked at the end.
        QCOMPARE(QString::fromStdString(proprio->arquivo), QStringLiteral("tst_plataforma"));
        std::string dono;
        QVERIFY(Plataforma::DonoDoProcesso(proprio->id, dono));
        QCOMPARE(dono, Plataforma::UsuarioAtual());
        // The variable still holds the name found above, so finding it empty proves that a failed
        // lookup clears it.
        QVERIFY(!Plataforma::DonoDoProcesso(0, dono));
        QVERIFY(dono.empty());
        QCOMPARE(QString::fromStdString(Plataforma::CaminhoDoExecutavel(proprio->id)), QCoreApplication::applicationFilePath());
    }

    void processoEncerradoAindaNaoRecolhidoNaoExiste()
    {
        QVERIFY(Plataforma::ProcessoExiste(Plataforma::IdDoProcessoAtual()));
        const pid_t filho = fork();
        QVERIFY(filho >= 0);
        if (filho == 0) {
            _exit(0);
        }
        // Collects the child even if a check fails. Nothing may wait for it sooner, because that
        // would remove the zombie these checks depend on.
        auto recolher = qScopeGuard([filho] { waitpid(filho, nullptr, 0); });
        // Until it is collected below, the ended child stays in /proc as a zombie.
        const QString estado = QStringLiteral("/proc/%1/stat").arg(filho);
        // The stat line reads as the pid, the name in parentheses and then the state letter. The
        // child ends in its own time, so state Z is polled for; value(0) gives an empty text if
        // the file cannot be read.
        QTRY_VERIFY_WITH_TIMEOUT(LinhasDe(estado).value(0).contains(QStringLiteral(") Z ")), 10000);
        // The /proc entry is still there, so a ProcessoExiste that merely looked for it would
        // answer yes; it has to take the state into account.
        QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(filho)));
        QVERIFY(!Plataforma::ProcessoExiste(static_cast<std::uint32_t>(filho)));
    }

    void lixeiraDoUsuario()
    {
        QTemporaryDir dados;
        // Must be set before the deletion, so that the trash is made in the temporary folder and
        // not among the user's real data.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dados.path()));
        QTemporaryDir base(QDir::homePath() + QStringLiteral("/orbitel-lixeira-XXXXXX"));
        QVERIFY(base.isValid());
        const QString pasta = base.filePath(QStringLiteral("Instalacao VT"));
        QVERIFY(QDir().mkpath(pasta + QStringLiteral("/sub")));
        QFile arquivo(pasta + QStringLiteral("/sub/a.txt"));
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.close();

        QVERIFY(Plataforma::DeletarParaLixeira(pasta.toStdString()));
        QVERIFY(!QFileInfo::exists(pasta));
        // The folder moves as one tree, with its contents and the blank in its name, next to a
        // .trashinfo record of the same name.
        QVERIFY(QFileInfo::exists(dados.path() + QStringLiteral("/Trash/files/Instalacao VT/sub/a.txt")));
        QVERIFY(QFileInfo::exists(dados.path() + QStringLiteral("/Trash/info/Instalacao VT.trashinfo")));
        QVERIFY(Plataforma::DeletarParaLixeira(pasta.toStdString())); // already gone
        qunsetenv("XDG_DATA_HOME");
    }

    void inicioAoEntrar()
    {
        QTemporaryDir configuracao;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuracao.path()));
        const std::string programa = "/opt/Meu Sistema/100% \"novo\"/OB";
        // An entry that does not exist reads as empty text, so absence is not reported as an
        // error.
        QVERIFY(Plataforma::LerInicioAoEntrar("VTOrbitel").empty());
        QVERIFY(Plataforma::GarantirInicioAoEntrar("VTOrbitel", programa));
        QCOMPARE(Plataforma::LerInicioAoEntrar("VTOrbitel"), Plataforma::ComandoDeInicioAoEntrar(programa));
        // In a desktop entry's Exec value % introduces a field code, so a literal one is doubled.
        // The inner quotes are escaped for the quoted argument, and that backslash is escaped
        // again for the file's string format, hence two before each quote.
        QCOMPARE(Plataforma::ComandoDeInicioAoEntrar(programa), std::string(R"("/opt/Meu Sistema/100%% \\"novo\\"/OB")"));
        const QString arquivo = configuracao.path() + QStringLiteral("/autostart/VTOrbitel.desktop");
        const QDateTime gravado = QFileInfo(arquivo).lastModified();
        // Lets the clock move on, so that a rewrite would show as a different modification time.
        QTest::qWait(20);
        QVERIFY(Plataforma::GarantirInicioAoEntrar("VTOrbitel", programa));
        QCOMPARE(QFileInfo(arquivo).lastModified(), gravado); // unchanged: not rewritten
        QVERIFY(LinhasDe(arquivo).contains(QStringLiteral("X-GNOME-Autostart-Delay=10")));

        // A link at the entry's name is replaced; the file it points at stays as it was.
        const QString outro = configuracao.path() + QStringLiteral("/outro.txt");
        {
            QFile alvo(outro);
            QVERIFY(alvo.open(QIODevice::WriteOnly));
            alvo.write("do usuario");
        }
        // QFile::link does not replace an existing name, so the entry has to go first.
        QVERIFY(QFile::remove(arquivo));
        QVERIFY(QFile::link(outro, arquivo));
        QVERIFY(Plataforma::GarantirInicioAoEntrar("VTOrbitel", programa));
        QVERIFY(!QFileInfo(arquivo).isSymLink());
        QCOMPARE(LinhasDe(outro), QStringList{QStringLiteral("do usuario")});
        QCOMPARE(Plataforma::LerInicioAoEntrar("VTOrbitel"), Plataforma::ComandoDeInicioAoEntrar(programa));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A rewritten entry keeps its permissions; a write that cannot take the name fails and leaves
    // no sibling file behind.
    void inicioAoEntrarReescritoOuRecusado()
    {
        QTemporaryDir configuracao;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuracao.path()));
        const QString pasta = configuracao.path() + QStringLiteral("/autostart");
        const QString arquivo = pasta + QStringLiteral("/VTOrbitel.desktop");
        // Compares the group and other bits alone; those are what a replaced file could open up to
        // other users.
        const auto outros = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(Plataforma::GarantirInicioAoEntrar("VTOrbitel", "/opt/a/OB"));
        // A new entry is readable by others but not writable, the starting point for the
        // tightening below.
        QCOMPARE(QFileInfo(arquivo).permissions() & outros, QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QVERIFY(QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The different program path forces a real rewrite; the same one would leave the file
        // alone and prove nothing about permissions.
        QVERIFY(Plataforma::GarantirInicioAoEntrar("VTOrbitel", "/opt/b/OB"));
        QCOMPARE(Plataforma::LerInicioAoEntrar("VTOrbitel"), Plataforma::ComandoDeInicioAoEntrar("/opt/b/OB"));
        QCOMPARE(QFileInfo(arquivo).permissions() & outros, QFileDevice::Permissions());

        QVERIFY(QFile::remove(arquivo));
        // A folder at the entry's name blocks a file from taking it even for root, whom read-only
        // permissions would not stop.
        QVERIFY(QDir().mkpath(arquivo));
        QVERIFY(!Plataforma::GarantirInicioAoEntrar("VTOrbitel", "/opt/b/OB"));
        // Hidden and system names are listed too, so a leftover temporary file starting with a dot
        // would be noticed.
        QCOMPARE(QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("VTOrbitel.desktop")});
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The run lock lives in the folder: a link to it, a trailing separator or another runtime
    // folder reach the same lock, and a holder that dies lets it go.
    void travaDeExecucaoNaPropriaPasta()
    {
        QTemporaryDir base;
        const QString real = base.filePath(QStringLiteral("aplicacao"));
        const QString atalho = base.filePath(QStringLiteral("atalho"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, atalho));
        QTemporaryDir outraExecucao;
        int aviso[2];
        QCOMPARE(pipe(aviso), 0);
        // The child runs in another user environment; only the standard library and the system
        // from the fork on.
        const std::string pastaDoFilho = QFile::encodeName(real).toStdString();
        // Set before the fork so that the child inherits it; the parent drops it afterwards,
        // leaving the two with different runtime folders.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(outraExecucao.path()));
        const pid_t filho = fork();
        QVERIFY(filho >= 0);
        if (filho == 0) {
            close(aviso[0]);
            bool ocupadaNoFilho = false;
            const auto trava = Plataforma::ObterTravaDeExecucao(pastaDoFilho, ocupadaNoFilho);
            const char obtida = trava ? '1' : '0';
            if (write(aviso[1], &obtida, 1) != 1) {
                _exit(1);
            }
            // Keeps the lock held until the parent's signal; returning would release it.
            pause();
            _exit(0);
        }
        close(aviso[1]);
        // If a check fails before the planned kill, the child would otherwise stay paused for good
        // with the lock in hand.
        auto matar = qScopeGuard([filho] {
            kill(filho, SIGKILL);
            waitpid(filho, nullptr, 0);
        });
        char obtida = 0;
        // Blocks until the child has tried the lock, so the attempts below cannot run ahead of it.
        // A child that died early gives 0 bytes, not a hang, since the writing end here is already
        // closed.
        QCOMPARE(read(aviso[0], &obtida, 1), 1);
        close(aviso[0]);
        QCOMPARE(obtida, '1');

        qunsetenv("XDG_RUNTIME_DIR");
        // The same folder written four ways: directly, through the link, with a trailing separator
        // and with a "/./" part. Each has to be refused as busy.
        for (const QString& escrita : {real, atalho, atalho + QLatin1Char('/'), real + QStringLiteral("/./")}) {
            bool ocupada = false;
            QVERIFY2(!Plataforma::ObterTravaDeExecucao(QFile::encodeName(escrita).toStdString(), ocupada), qPrintable(escrita));
            QVERIFY2(ocupada, qPrintable(escrita));
        }
        // The file holds nothing, and in the folder itself.
        const QFileInfo arquivo(real + QLatin1Char('/') + QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao));
        QVERIFY(arquivo.isFile());
        QCOMPARE(arquivo.size(), 0);

        // Killed, however it dies: the system drops the lock.
        matar.dismiss();
        QCOMPARE(kill(filho, SIGKILL), 0);
        // The child must really be gone before the next attempt, or its lock could still be in
        // place.
        QCOMPARE(waitpid(filho, nullptr, 0), filho);
        // Seeded true, so the false checked below has to come from the call.
        bool ocupada = true;
        auto trava = Plataforma::ObterTravaDeExecucao(QFile::encodeName(atalho).toStdString(), ocupada);
        QVERIFY(trava);
        QVERIFY(!ocupada);
        // Two holders in one process exclude each other too.
        QVERIFY(!Plataforma::ObterTravaDeExecucao(QFile::encodeName(real).toStdString(), ocupada));
        QVERIFY(ocupada);
    }

    // What stands at the lock file's name is never followed nor used: no lock, not busy, and the
    // reason said, since no wait would help.
    void travaDeExecucaoRecusada_data()
    {
        QTest::addColumn<QString>("ocupante"); // "link", "pasta", "fifo", "alheia" or "sem-pasta"
        QTest::addColumn<QString>("motivo");
        QTest::newRow("link para outro arquivo") << QStringLiteral("link") << QStringLiteral("vínculo");
        QTest::newRow("pasta com o nome") << QStringLiteral("pasta") << QStringLiteral("pasta");
        QTest::newRow("fifo com o nome") << QStringLiteral("fifo") << QStringLiteral("FIFO");
        QTest::newRow("de outro usuário, que só ele lê") << QStringLiteral("alheia") << QStringLiteral("outro usuário");
        QTest::newRow("pasta inexistente") << QStringLiteral("sem-pasta") << QStringLiteral("não pôde ser aberto");
    }

    void travaDeExecucaoRecusada()
    {
        QFETCH(QString, ocupante);
        QFETCH(QString, motivo);
        QTemporaryDir base;
        // QTemporaryDir creates a folder for its owner alone. The other user must be able to pass
        // through it, or the refusal would come from the path and not from the lock file.
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString pasta = base.filePath(QStringLiteral("aplicacao"));
        const QString trava = pasta + QLatin1Char('/') + QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao);
        const QString alvo = base.filePath(QStringLiteral("alvo"));
        if (ocupante != QStringLiteral("sem-pasta")) {
            QVERIFY(QDir().mkpath(pasta));
        }
        if (ocupante == QStringLiteral("link")) {
            // The target does not exist, so a lock that followed the link would create it; the
            // last check of the test looks for that.
            QVERIFY(QFile::link(alvo, trava));
        } else if (ocupante == QStringLiteral("pasta")) {
            QVERIFY(QDir().mkpath(trava));
        } else if (ocupante == QStringLiteral("fifo")) {
            // Opening a fifo for reading normally waits for a writer, and there is none here, so
            // the refusal has to come without such a wait.
            QCOMPARE(mkfifo(QFile::encodeName(trava).constData(), 0600), 0);
        } else if (ocupante == QStringLiteral("alheia")) {
            // Left by an administrator's run, readable by its owner alone; the user who meets it
            // is an unused uid, whoever runs the suite.
            Gravar(trava, QByteArray());
            QCOMPARE(::chmod(QFile::encodeName(trava).constData(), 0600), 0);
            QCOMPARE(::chmod(QFile::encodeName(pasta).constData(), 0755), 0);
        }
        const std::string caminho = QFile::encodeName(pasta).toStdString();
        // One attempt shared by both routes, this process or the child under another uid. The busy
        // flag starts true so that the false expected later must be set by the call; a lock
        // obtained is released at once, as the temporary ends with the comparison.
        const auto tentar = [&caminho] {
            Plataforma::SituacaoDaTrava situacao;
            situacao.ocupada = true;
            const bool obtida = Plataforma::ObterTravaDeExecucao(caminho, "console|teste", situacao) != nullptr;
            return std::make_pair(obtida, situacao);
        };
        const std::pair<bool, Plataforma::SituacaoDaTrava> resultado =
            ocupante == QStringLiteral("alheia") ? NoFilhoComOutroUsuario(tentar) : tentar();
        QVERIFY(!resultado.first);
        QVERIFY(!resultado.second.ocupada);
        QVERIFY2(QString::fromStdString(resultado.second.motivo).contains(motivo), resultado.second.motivo.c_str());
        QVERIFY(!QFileInfo::exists(alvo));
    }

    // The lock file an administrator's run left (its owner's, readable by all) is the same lock for
    // another user, who may only read it: she takes it read-only, and it excludes as any other
    // does; while the administrator's run holds it she is told so, and by whom, never that the
    // file cannot be used.
    void travaDeExecucaoSomenteLeitura_data()
    {
        QTest::addColumn<bool>("ocupadaPeloDono");
        QTest::newRow("livre") << false;
        QTest::newRow("ocupada pelo dono do arquivo") << true;
    }

    void travaDeExecucaoSomenteLeitura()
    {
        QFETCH(bool, ocupadaPeloDono);
        if (::geteuid() != 0) {
            QSKIP("becoming another user needs root");
        }
        QTemporaryDir base;
        // Opens the temporary folder to the other uid, so that what is tested is the file's own
        // mode.
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const std::string pasta = QFile::encodeName(base.path()).toStdString();
        const QString arquivo = base.filePath(QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao));
        Gravar(arquivo, QByteArray());
        QCOMPARE(::chmod(QFile::encodeName(arquivo).constData(), 0644), 0);
        Plataforma::SituacaoDaTrava doDono;
        // Lives outside the if so that the administrator's lock is held while the child makes its
        // attempt.
        std::unique_ptr<Plataforma::TravaDeExecucao> administrador;
        if (ocupadaPeloDono) {
            administrador = Plataforma::ObterTravaDeExecucao(pasta, "janela|administrador", doDono);
            QVERIFY(administrador);
        }
        const auto [obtida, situacao] = NoFilhoComOutroUsuario([&pasta] {
            Plataforma::SituacaoDaTrava primeira;
            auto trava = Plataforma::ObterTravaDeExecucao(pasta, "console|leitora", primeira);
            if (!trava) {
                return std::make_pair(false, primeira);
            }
            // Taken for real: a second holder, in this process too, is refused.
            Plataforma::SituacaoDaTrava segunda;
            const bool tambem = Plataforma::ObterTravaDeExecucao(pasta, "console|leitora", segunda) != nullptr;
            // On success the child returns the second attempt's situation, on failure the first
            // one's. Both therefore describe a busy lock, which is why ocupada is expected in both
            // rows while obtida differs.
            return std::make_pair(!tambem, segunda);
        });
        QVERIFY2(situacao.motivo.empty(), situacao.motivo.c_str());
        QVERIFY(situacao.ocupada);
        QCOMPARE(obtida, !ocupadaPeloDono);
        // In the free row the holder is the reader herself, who cannot write her name to the file,
        // so nobody is named.
        QCOMPARE(QString::fromStdString(situacao.dono), ocupadaPeloDono ? QStringLiteral("janela|administrador") : QString());
        // The file as the administrator left it: nothing she could not write was tried.
        QCOMPARE(QFileInfo(arquivo).ownerId(), ::geteuid());
        // Letting go clears the holder's note; in the free row there is no lock here and the file
        // was empty from the start.
        administrador.reset();
        QCOMPARE(QFileInfo(arquivo).size(), 0);
    }

    // Whoever finds the folder busy learns who holds it, from what the holder left in the lock
    // file; a note of a process that is gone (a holder that could only read the file, or was
    // killed before clearing it) names nobody, and a holder that lets go leaves the file empty.
    void donoDaTravaDeExecucao()
    {
        QTemporaryDir base;
        const std::string pasta = QFile::encodeName(base.path()).toStdString();
        const QString arquivo = base.filePath(QString::fromLatin1(Plataforma::kArquivoDaTravaDeExecucao));
        Plataforma::SituacaoDaTrava situacao;
        {
            auto janela = Plataforma::ObterTravaDeExecucao(pasta, "janela|maria", situacao);
            QVERIFY(janela);
            QVERIFY(!Plataforma::ObterTravaDeExecucao(pasta, "console|root", situacao));
            QVERIFY(situacao.ocupada);
            QCOMPARE(QString::fromStdString(situacao.dono), QStringLiteral("janela|maria"));
        }
        QCOMPARE(QFileInfo(arquivo).size(), 0);

        // A child that ends and is collected gives a pid that did exist and is now gone, instead
        // of a made-up number.
        const pid_t extinto = fork();
        QVERIFY(extinto >= 0);
        if (extinto == 0) {
            _exit(0);
        }
        QCOMPARE(waitpid(extinto, nullptr, 0), extinto);
        // Writes a note by hand in the lock file's layout: an empty line, the pid and the holder's
        // text.
        Gravar(arquivo, "\n" + QByteArray::number(extinto) + "\njanela|antigo\n");
        bool ocupada = false;
        // This overload takes the lock without giving a name, so the old note is the one text that
        // could wrongly be shown as the holder.
        auto semNota = Plataforma::ObterTravaDeExecucao(pasta, ocupada);
        QVERIFY(semNota);
        QVERIFY(!Plataforma::ObterTravaDeExecucao(pasta, "console|root", situacao));
        QVERIFY(situacao.ocupada);
        QCOMPARE(QString::fromStdString(situacao.dono), QString());
    }

    void ouvinteDeInstancia()
    {
        QTemporaryDir execucao;
        QFile::setPermissions(execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Has to come before the listener starts: the socket is looked for in this folder further
        // down.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(execucao.path()));
        const std::string pasta = "/opt/Orbitel/";
        int pedidos = 0;
        bool loginVisivel = false;
        // The first callback counts requests to show the window; the second says whether the login
        // window is visible. Both capture locals by reference, so these must outlive the listener.
        auto ouvinte = Plataforma::CriarOuvinteDeInstancia(pasta, {[&] { ++pedidos; }, [&] { return loginVisivel; }});
        using Inicio = Plataforma::OuvinteDeInstancia::Inicio;
        QCOMPARE(ouvinte->Iniciar(), Inicio::Exclusivo);

        // A second listener for the same folder (ignoring case and the trailing separator) gives way.
        auto segundo = Plataforma::CriarOuvinteDeInstancia("/OPT/orbitel", {});
        QCOMPARE(segundo->Iniciar(), Inicio::OutraInstancia);

        auto pedir = [](std::string p) { return Plataforma::PedirExibicaoAOutraInstancia(p); };
        // Requests run on another thread so that this one stays free to process events while the
        // listener answers.
        QFuture<bool> mesmaPasta = QtConcurrent::run(pedir, std::string("/opt/orbitel"));
        AguardarProcessandoEventos(mesmaPasta);
        QVERIFY(mesmaPasta.result());
        QCOMPARE(pedidos, 1);

        QFuture<bool> outraPasta = QtConcurrent::run(pedir, std::string("/opt/outra/"));
        AguardarProcessandoEventos(outraPasta);
        QVERIFY(!outraPasta.result());
        // The count stays at 1: a request for another folder is refused without reaching the
        // callback.
        QCOMPARE(pedidos, 1);

        auto login = [] { return Plataforma::JanelaDeLoginDeInstanciaVisivel(); };
        QFuture<bool> semLogin = QtConcurrent::run(login);
        AguardarProcessandoEventos(semLogin);
        QVERIFY(!semLogin.result());
        // The callback reads the variable at each question, so the same listener now gives the
        // opposite answer.
        loginVisivel = true;
        QFuture<bool> comLogin = QtConcurrent::run(login);
        AguardarProcessandoEventos(comLogin);
        QVERIFY(comLogin.result());

        // A crashed instance leaves its socket file behind, with nobody listening: the next
        // instance takes it over.
        const QStringList sockets =
            QDir(execucao.path()).entryList({QStringLiteral("orbitel-*.sock")}, QDir::System | QDir::Files);
        QCOMPARE(sockets.size(), 1);
        const QByteArray caminho = QFile::encodeName(execucao.path() + QLatin1Char('/') + sockets.first());
        ouvinte.reset();
        // A listener that ends normally removes its socket file, so the dead one has to be made by
        // hand.
        QVERIFY(!QFileInfo::exists(QFile::decodeName(caminho)));
        const int morto = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un endereco{};
        endereco.sun_family = AF_UNIX;
        // Copies at most one byte less than the field; the structure started zeroed, so the path
        // stays terminated.
        std::strncpy(endereco.sun_path, caminho.constData(), sizeof endereco.sun_path - 1);
        QCOMPARE(bind(morto, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
        // Closing a bound socket leaves its file on disk, and without a listen call nobody ever
        // answers on it, just as after a crash.
        close(morto);
        QVERIFY(QFileInfo::exists(QFile::decodeName(caminho)));

        auto terceiro = Plataforma::CriarOuvinteDeInstancia(pasta, {[&] { ++pedidos; }, {}});
        QCOMPARE(terceiro->Iniciar(), Inicio::Exclusivo);
        QFuture<bool> depois = QtConcurrent::run(pedir, pasta);
        AguardarProcessandoEventos(depois);
        QVERIFY(depois.result());
        // The earlier count was 1, so 2 shows that the request reached the new listener exactly
        // once.
        QCOMPARE(pedidos, 2);
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The nice value and the disk's class and level of the thread, as another process reads
    // them; and the calling thread, which may be the window's, as it was.
    void trabalhoAbaixoDoNormal()
    {
        // Linux packs the disk priority as class shifted by 13 bits plus level: class 2 is best
        // effort and 7 its lowest level, so the value is 16384 + 7 = 16391.
        constexpr int kMelhorEsforcoMaisBaixo = (2 << 13) | 7;
        const Plataforma::PrioridadeDaThread antes = Plataforma::PrioridadeDaThreadAtual();
        Plataforma::PrioridadeDaThread durante;
        bool outraThread = false;
        const std::thread::id chamador = std::this_thread::get_id();
        // The work runs on another thread, yet the call returns after it has ended, so the
        // captured locals can be read right below.
        Plataforma::ExecutarAbaixoDoNormal([&] {
            durante = Plataforma::PrioridadeDaThreadAtual();
            outraThread = std::this_thread::get_id() != chamador;
        });
        QVERIFY(outraThread);
        // 19 is the lowest priority on the nice scale.
        QCOMPARE(durante.processador, 19);
        QCOMPARE(durante.disco, kMelhorEsforcoMaisBaixo);
        QVERIFY(Plataforma::PrioridadeDaThreadAtual() == antes);

        // An exception thrown by the work has to cross from its thread to the caller with its type
        // kept, instead of ending the process.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 Plataforma::ExecutarAbaixoDoNormal([] { throw std::runtime_error("falhou"); }));

        // On a thread of its own the scope gives the disk back; the processor only where the
        // system lets a thread raise itself again.
        Plataforma::PrioridadeDaThread dentro, depois, inicio;
        // The scope lowers the thread it lives on, and that may not be undone without privilege,
        // so a throwaway thread is used to spare the test's main one.
        std::thread([&] {
            inicio = Plataforma::PrioridadeDaThreadAtual();
            {
                const Plataforma::PrioridadeAbaixoDoNormal prioridade;
                dentro = Plataforma::PrioridadeDaThreadAtual();
            }
            depois = Plataforma::PrioridadeDaThreadAtual();
        }).join();
        QCOMPARE(dentro.processador, 19);
        QCOMPARE(dentro.disco, kMelhorEsforcoMaisBaixo);
        QCOMPARE(depois.disco, inicio.disco);
        // Lowering the nice value again normally takes privilege, so an exact return is required
        // just for root.
        if (geteuid() == 0) {
            QCOMPARE(depois.processador, inicio.processador);
        }
    }
};

// Builds main around a QCoreApplication, so the suite needs no display while still having the
// event loop that the listener test processes.
QTEST_GUILESS_MAIN(TstPlataforma)
#include "tst_plataforma.moc"
