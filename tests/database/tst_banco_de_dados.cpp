/*
 * Checks which programs the server setup starts, in what order, from which folder and with which
 * arguments. Shell scripts take the place of the installer and the service tool, and each appends
 * a line to a shared log when it runs. The registry is played by two text files, read through the
 * callbacks in TMaquinaDoBancoDeDados and rewritten by the installer script. Processar() is then
 * run and the log, with folders cut to their last name, is compared with the expected lines.
 */
#include "support/Fixtures.h"

#include "database/BancoDeDados.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The database server installation: which of the installer, "stop" and "start" run for what the
// registry says, with programs in the application folder that record how they were started.
class TstBancoDeDados : public QObject
{
    Q_OBJECT

private:
    // A program that writes its name, working folder and arguments to `registro`, one per line,
    // and then does `depois`.
    static void Programa(const QString& caminho, const QString& registro, const QString& depois = QString())
    {
        QDir().mkpath(QFileInfo(caminho).absolutePath());
        QFile arquivo(caminho);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        // %1 becomes the log path and %2 the extra command; both are filled in by one arg() call,
        // so percent signs inside the inserted text are not substituted again. Appending with >>
        // keeps the lines of successive programs in the order they ran.
        arquivo.write(QStringLiteral("#!/bin/sh\n"
                                     "{ printf '%s|%s' \"$(basename \"$0\")\" \"$(pwd)\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> '%1'\n"
                                     "%2\n")
                          .arg(registro, depois)
                          .toUtf8());
        // Closed before anyone runs it: the content must be on disk, and Linux refuses to execute
        // a file that is still open for writing.
        arquivo.close();
        QVERIFY(arquivo.setPermissions(arquivo.permissions() | QFileDevice::ExeOwner));
    }

    static QStringList Linhas(const QString& caminho)
    {
        QFile arquivo(caminho);
        // A missing log means that no program ran, and it is reported as an empty list.
        if (!arquivo.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(arquivo.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void argumentosDoInstaladorByteAByte()
    {
        // Compared as one command line because the quotes and the trailing blank belong to it.
        // They disappear once the line is split into arguments, which is why the rows below list
        // the values without quotes.
        QCOMPARE(TBancoDeDadosFirebird::ArgumentosDoInstalador(QStringLiteral("plovertux")),
                 QStringLiteral("/VERYSILENT /FORCE /COPYFBCLIENT /NORESTART /SUPPRESSMSGBOXES /SYSDBANAME=\"SYSDBA\" "
                                "/SYSDBAPASSWORD=\"plovertux\" "));
    }

    void instalacaoConformeORegistro_data()
    {
        QTest::addColumn<QString>("principal");   // folder name under the run's folder, or empty
        QTest::addColumn<QString>("chave32");
        QTest::addColumn<bool>("windows64");
        QTest::addColumn<QStringList>("esperado"); // program|folder|arguments..., folder names only
        const QStringList instalador = {QStringLiteral("3.0.4.33054_0_Win32.exe|Ferramentas|/VERYSILENT|/FORCE|/COPYFBCLIENT|"
                                                       "/NORESTART|/SUPPRESSMSGBOXES|/SYSDBANAME=SYSDBA|/SYSDBAPASSWORD=plovertux")};
        QTest::newRow("3.0 presente: só inicia")
            << QStringLiteral("Firebird_3_0") << QString() << false << QStringList{QStringLiteral("instsvc.exe|Firebird_3_0|start")};
        QTest::newRow("vazio: instala e inicia, sem parar")
            << QString() << QString() << false << instalador + QStringList{QStringLiteral("instsvc.exe|Firebird_3_0|start")};
        // "stop" runs in the old instance's folder and "start" in the new one, so the registry has
        // to be read again after the installer has finished.
        QTest::newRow("2.5: para, instala e inicia")
            << QStringLiteral("Firebird_2_5") << QString() << false
            << QStringList{QStringLiteral("instsvc.exe|Firebird_2_5|stop")} + instalador +
                   QStringList{QStringLiteral("instsvc.exe|Firebird_3_0|start")};
        // The main key is empty and only the 32-bit one names an instance; finding it there must
        // keep the installer from running.
        QTest::newRow("64 bits lê a chave de 32 bits")
            << QString() << QStringLiteral("Firebird_3_0") << true << QStringList{QStringLiteral("instsvc.exe|Firebird_3_0|start")};
    }

    void instalacaoConformeORegistro()
    {
        QFETCH(QString, principal);
        QFETCH(QString, chave32);
        QFETCH(bool, windows64);
        QFETCH(QStringList, esperado);

        TPastaDeAplicacaoDeTeste pasta;
        const QString registro = pasta.Arquivo(QStringLiteral("execucoes.txt"));
        const QString base = pasta.Caminho();
        // Both versions get a service tool, so the folder in the log shows which instance was
        // chosen, not merely which one existed.
        for (const char* versao : {"Firebird_2_5", "Firebird_3_0"}) {
            Programa(base + QLatin1String(versao) + QStringLiteral("/instsvc.exe"), registro);
        }
        // The "registry": one file per key, which the installer rewrites as the real one would.
        const QString chavePrincipal = pasta.Arquivo(QStringLiteral("chave-principal"));
        const QString chave32Bits = pasta.Arquivo(QStringLiteral("chave-32"));
        // An instance is stored as a full path ending in a slash; an empty file stands for a key
        // without a value.
        pasta.Escrever(QStringLiteral("chave-principal"), principal.isEmpty() ? QByteArray() : (base + principal + QLatin1Char('/')).toUtf8());
        pasta.Escrever(QStringLiteral("chave-32"), chave32.isEmpty() ? QByteArray() : (base + chave32 + QLatin1Char('/')).toUtf8());
        // The installer script overwrites both key files with the 3.0 folder, so the "start" that
        // follows finds the new instance whichever key is read.
        Programa(pasta.Arquivo(QStringLiteral("Ferramentas/3.0.4.33054_0_Win32.exe")), registro,
                 QStringLiteral("printf '%1' > '%2'; printf '%1' > '%3'").arg(base + QStringLiteral("Firebird_3_0/"), chavePrincipal, chave32Bits));

        TMaquinaDoBancoDeDados maquina;
        // Picks the file by the WOW6432Node part of the key's path and gives an empty string if it
        // cannot be opened. The paths are captured by reference, so they must outlive the calls
        // made through firebird.
        maquina.LerInstanciaPadrao = [&](const QString& chave) {
            QFile arquivo(chave.contains(QStringLiteral("WOW6432Node")) ? chave32Bits : chavePrincipal);
            return arquivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(arquivo.readAll()) : QString();
        };
        maquina.IsWindows64 = [windows64] { return windows64; };
        TBancoDeDadosFirebird firebird(maquina);
        // The log is read right after this returns, so each program must have finished by then.
        QVERIFY(firebird.Processar(QString(), QStringLiteral("3_0")));

        QStringList obtido;
        for (const QString& linha : Linhas(registro)) {
            QStringList partes = linha.split(QLatin1Char('|'));
            // The application folder's path varies, so only the last part is compared. Index 1
            // exists in each line because the script writes name and folder before any argument.
            partes[1] = QFileInfo(partes[1]).fileName();
            obtido << partes.join(QLatin1Char('|'));
        }
        QCOMPARE(obtido, esperado);
    }

    void faltandoProgramasNadaIniciaEAindaAssimVerdadeiro()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TMaquinaDoBancoDeDados maquina;
        // Neither key names an instance, and no scripts are created in this case. The expected
        // true shows that the result does not tell whether a program was started.
        maquina.LerInstanciaPadrao = [](const QString&) { return QString(); };
        maquina.IsWindows64 = [] { return false; };
        TBancoDeDadosFirebird firebird(maquina);
        // No installer in Ferramentas, no instance folder: "instsvc.exe" alone is a bare name.
        QVERIFY(firebird.Processar(QString(), QStringLiteral("3_0")));
    }

    // Goes through the general entry point instead of the Firebird class: the unsupported type is
    // answered with false.
    void sqlServerRecusado() { QVERIFY(!TBancoDeDados::Instalar(TTipoSuportadoBancoDeDados::tsSQLServer, QString())); }
};

QTEST_GUILESS_MAIN(TstBancoDeDados)
#include "tst_banco_de_dados.moc"
