/*
 * Lets tests prepare and use a local Firebird 3 server through its own command-line tools.
 * Preparar() comes first: it reads the SYSDBA password into a file-level variable and makes sure
 * something answers on port 3050. Creating, querying and restoring then run isql-fb or gbak as
 * child processes through Executar(), which hands them that password. Failures come back as text
 * rather than exceptions, and an empty text means success, except in Consultar(), whose text is
 * the answer itself.
 */
#include "ServidorFirebird.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>

namespace {

// Stays empty until Preparar() has read it, so tools run before that get an empty ISC_PASSWORD.
QString g_senha;

// A plain TCP connection is the whole test: no login is made, so a true answer says nothing about
// the password. The socket closes when it goes out of scope.
bool Respondendo()
{
    QTcpSocket conexao;
    conexao.connectToHost(QStringLiteral("127.0.0.1"), 3050);
    return conexao.waitForConnected(3000);
}

// Runs a tool of the server as SYSDBA; the password goes through the environment, not the
// command line.
QString Executar(const QString& programa, const QStringList& argumentos, const QByteArray& entrada, bool* ok)
{
    QProcess processo;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    ambiente.insert(QStringLiteral("ISC_PASSWORD"), g_senha);
    processo.setProcessEnvironment(ambiente);
    // Merging the channels puts error messages in the same text as the normal output, and that
    // text is what the callers return on failure.
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(programa, argumentos);
    if (!processo.waitForStarted(30000)) {
        *ok = false;
        return programa + QStringLiteral(": ") + processo.errorString();
    }
    processo.write(entrada);
    // The end of input is what makes isql finish. With the channel left open it would wait for
    // more statements until the five minutes below run out.
    processo.closeWriteChannel();
    if (!processo.waitForFinished(300000)) {
        processo.kill();
        // Waits for the killed process to be gone before QProcess is destroyed.
        processo.waitForFinished(5000);
        *ok = false;
        return programa + QStringLiteral(" did not end");
    }
    *ok = processo.exitStatus() == QProcess::NormalExit && processo.exitCode() == 0;
    return QString::fromUtf8(processo.readAll());
}

// Makes an SQL string literal by doubling inner quotes: O'Neil becomes 'O''Neil'.
QString Aspas(const QString& texto)
{
    QString com = texto;
    com.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + com + QLatin1Char('\'');
}

} // namespace

QString TServidorFirebird::Preparar()
{
    QFile arquivo(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the Firebird server's SYSDBA password cannot be read from %1 (%2); run scripts/install-deps and the tests as root")
            .arg(arquivo.fileName(), arquivo.errorString());
    }
    // The quotes around the value are optional: ISC_PASSWORD=abc and ISC_PASSWORD="abc" both
    // capture abc. The multiline option lets ^ and $ match at line ends, so other lines may
    // surround it.
    static const QRegularExpression linha(QStringLiteral("^ISC_PASSWORD=\"?([^\"\\r\\n]*)\"?\\s*$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch encontrada = linha.match(QString::fromUtf8(arquivo.readAll()));
    if (!encontrada.hasMatch() || encontrada.captured(1).isEmpty()) {
        return QStringLiteral("no ISC_PASSWORD in %1").arg(arquivo.fileName());
    }
    // Stored before the port is tried, because the early return for a running server needs the
    // password as well.
    g_senha = encontrada.captured(1);

    if (Respondendo()) {
        return {};
    }
    QProcess servico;
    servico.setProcessChannelMode(QProcess::MergedChannels);
    servico.start(QStringLiteral("service"), {QStringLiteral("firebird3.0"), QStringLiteral("start")});
    if (!servico.waitForFinished(60000)) {
        servico.kill();
        return QStringLiteral("the Firebird server could not be started: `service firebird3.0 start` did not end");
    }
    const QString saida = QString::fromLocal8Bit(servico.readAll());
    // The service command may return before the server listens, so the port is polled. It alone
    // decides success; the exit code of the command appears just in the message.
    const QDeadlineTimer prazo(30000);
    while (!prazo.hasExpired()) {
        if (Respondendo()) {
            return {};
        }
        QThread::msleep(200);
    }
    return QStringLiteral("the Firebird server could not be started: nothing answers on 127.0.0.1:3050 after "
                          "`service firebird3.0 start` (exit %1): %2")
        .arg(servico.exitCode())
        .arg(saida.trimmed());
}

QString TServidorFirebird::Senha() { return g_senha; }

void TServidorFirebird::AbrirParaOServidor(const QString& pasta)
{
    QDir().mkpath(pasta);
    // Read, write and pass for everyone: owner, user, group and others.
    QFile::setPermissions(pasta, QFileDevice::Permissions(0x7777));
    // The way down must be passable for the server's user: a temporary folder is the owner's only.
    // Only folders inside the temporary folder are touched, never the machine's own.
    const QString temporaria = QDir(QDir::tempPath()).canonicalPath() + QLatin1Char('/');
    QFileInfo acima(QFileInfo(pasta).absolutePath());
    // For /tmp/t1/a/b the loop opens /tmp/t1/a, then /tmp/t1, and stops at /tmp. Canonical paths
    // resolve symbolic links before the comparison, and the trailing slash keeps a sibling such as
    // /tmpfoo from matching.
    while (acima.isDir() && (acima.canonicalFilePath() + QLatin1Char('/')).startsWith(temporaria) &&
           acima.canonicalFilePath() + QLatin1Char('/') != temporaria) {
        QFile::setPermissions(acima.absoluteFilePath(), acima.permissions() | QFileDevice::ExeOther | QFileDevice::ExeGroup);
        acima = QFileInfo(acima.absolutePath());
    }
}

QString TServidorFirebird::CriarBanco(const QString& caminho, const QString& sql)
{
    // The three values go into one arg() call, so a %1 inside `sql` is left alone. The localhost:
    // prefix makes the server create the file, under its own user, instead of isql opening it
    // directly.
    const QString script = QStringLiteral("SET SQL DIALECT 3;\nCREATE DATABASE %1 USER 'SYSDBA' PASSWORD %2 DEFAULT CHARACTER SET WIN1252;\n%3\nCOMMIT;\n")
                               .arg(Aspas(QStringLiteral("localhost:") + caminho), Aspas(g_senha), sql);
    bool ok = false;
    // With -bail isql stops at the first failing statement and exits with an error, which is how a
    // fault in `sql` reaches `ok`.
    const QString saida = Executar(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail")}, script.toUtf8(), &ok);
    return ok && QFileInfo::exists(caminho) ? QString() : QStringLiteral("isql-fb: ") + saida;
}

// Runs without -bail and ignores `ok`: a failing statement does not stop the later ones, and the
// caller has to look for errors in the text.
QString TServidorFirebird::Consultar(const QString& banco, const QString& sql)
{
    bool ok = false;
    return Executar(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("localhost:") + banco}, sql.toUtf8(), &ok);
}

// With -se the server process does the restore, so it must be able to read `backup` and write in
// the folder of `banco`; see AbrirParaOServidor(). With -c an existing database is not
// overwritten.
QString TServidorFirebird::Restaurar(const QString& backup, const QString& banco)
{
    bool ok = false;
    const QString saida = Executar(QStringLiteral("gbak"),
                                   {QStringLiteral("-c"), QStringLiteral("-se"), QStringLiteral("localhost:service_mgr"), backup, banco},
                                   QByteArray(), &ok);
    return ok ? QString() : QStringLiteral("gbak: ") + saida;
}
