// The whole backup run (the server's backup service streamed into the archive, its check, the
// clean-up) of a database of about 200 MiB, against `gbak -b -se localhost:service_mgr` followed by
// `zip -6` of the same file, measured alternately in the same run; and the peak resident memory of
// the run. The last archive must hold the real work: one entry, the size of the reference's
// backup, restoring to every row. Then what the second copy and the restore test add: the count
// of rows the backup now makes, the copy of the archive to another folder (made, and found
// already there), and the restore test of the archive, each against our backup's time; the copy
// must equal the archive and the test must find every row. Needs the local Firebird 3 server
// (scripts/install-deps) and root, as the tests do.
//   build/release/bin/bench_backup [MiB] [repetições]
// `prioridade`: what a backup takes from the user's programs. A processor-bound job of the user's
// (sha256sum of a 1 GiB file) alone, then while a backup of the same database runs, both held to
// one processor as on a busy customer's machine (target: during / alone <= 1.15). The figure is
// wall time, which is what the user sees; the archive of every round must be whole.
//   build/release/bin/bench_backup prioridade [MiB] [repetições]

#include "app/Codt.h"
#include "database/BackupBancoDeDados.h"
#include "database/BancoFirebird.h"
#include "database/CopiaEmOutroLocal.h"
#include "database/TesteDeRestauracao.h"
#include "formatos/Codificacao1252.h"
#include "comum/ServidorFirebird.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Ends through std::exit, which does not unwind the stack: the QTemporaryDir objects in main are
// not destroyed, so the log folder that some of the messages name is still on disk after a
// failure.
[[noreturn]] void Falhar(const QString& motivo)
{
    std::fprintf(stderr, "bench_backup: %s\n", qPrintable(motivo));
    std::exit(1);
}

// Takes the vector by value because it sorts it, so the caller's order by round is kept. With an
// even count it gives the upper of the two middle values: three times use index 1, four use index
// 2. It needs at least one value, which main ensures by running at least one round.
double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The processor that `prioridade` holds both jobs to; -1 leaves them free.
int g_processador = -1;

// Meant to run in a child between fork and exec: the mask set there survives exec and passes to
// the threads the program then starts, while the benchmark process itself stays free to run
// anywhere.
void PrenderAoProcessador()
{
    if (g_processador >= 0) {
        cpu_set_t conjunto;
        CPU_ZERO(&conjunto);
        CPU_SET(g_processador, &conjunto);
        sched_setaffinity(0, sizeof conjunto, &conjunto);
    }
}

// Starts this same executable again with `--executar`, which main answers by running a single
// backup and ending with 0 or 1. The caller owns the returned pid and has to wait for it, since
// the exit status is how the result comes back.
pid_t IniciarNossa(const QString& aplicacao)
{
    const pid_t filho = fork();
    if (filho == 0) {
        PrenderAoProcessador();
        const QByteArray programa = QFile::encodeName(QCoreApplication::applicationFilePath());
        const QByteArray pasta = QFile::encodeName(aplicacao);
        // The argument list is variadic, so its end must be passed as a real null pointer; the
        // cast ensures that whatever NULL or nullptr would turn into.
        execl(programa.constData(), programa.constData(), "--executar", pasta.constData(), static_cast<char*>(nullptr));
        // Reached when exec failed. _exit skips the exit handlers and the stdio buffers copied
        // from the parent, which would otherwise be flushed twice; 127 then reaches the parent as
        // an ordinary failure.
        _exit(127);
    }
    return filho;
}

// One run of ours in a process of its own, so its peak memory is its own: seconds and KiB.
std::pair<double, long> Nossa(const QString& aplicacao)
{
    // The clock starts before the fork and is read after the wait, so starting and ending the
    // process count as part of our time, as they do for the reference's two programs.
    QElapsedTimer relogio;
    relogio.start();
    const pid_t filho = IniciarNossa(aplicacao);
    int estado = 0;
    rusage uso{};
    // wait4 gives the resource usage of this one child along with its status; on Linux ru_maxrss
    // is in KiB. A child killed by a signal fails WIFEXITED, so a crash is not taken for a quick
    // run.
    if (wait4(filho, &estado, 0, &uso) != filho || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        Falhar(QStringLiteral("our run failed (see the log in %1orbitel_logs)").arg(aplicacao));
    }
    return {static_cast<double>(relogio.nsecsElapsed()) / 1e9, uso.ru_maxrss};
}

// Seconds, and the size of the backup file it made.
std::pair<double, qint64> Referencia(const QString& banco, const QString& pasta)
{
    const QString fbk = pasta + QStringLiteral("/referencia.fbk");
    const QString zip = pasta + QStringLiteral("/referencia.zip");
    // Leftovers must go first: zip adds to an archive that already exists instead of starting a
    // new one, which would change the work being timed.
    QFile::remove(fbk);
    QFile::remove(zip);
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // gbak reads its user and password from these two variables, which keeps them off the command
    // line.
    ambiente.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    ambiente.insert(QStringLiteral("ISC_PASSWORD"), TServidorFirebird::Senha());
    QElapsedTimer relogio;
    relogio.start();
    // The order matters, because zip reads the file gbak has just written. One clock covers both
    // programs, so the reference is the sum of the two steps with no overlap between them.
    for (const auto& [programa, argumentos] :
         {std::pair{QStringLiteral("gbak"), QStringList{QStringLiteral("-b"), QStringLiteral("-se"), QStringLiteral("localhost:service_mgr"), banco, fbk}},
          std::pair{QStringLiteral("zip"), QStringList{QStringLiteral("-6"), QStringLiteral("-j"), QStringLiteral("-q"), zip, fbk}}}) {
        QProcess processo;
        processo.setProcessEnvironment(ambiente);
        processo.start(programa, argumentos);
        // The -1 removes QProcess's default limit of 30 seconds, which a large database could
        // exceed. A program that could not be started also makes the wait return false and ends
        // here.
        if (!processo.waitForFinished(-1) || processo.exitCode() != 0) {
            Falhar(programa + QStringLiteral(" failed: ") + QString::fromLocal8Bit(processo.readAllStandardError()));
        }
    }
    const double segundos = static_cast<double>(relogio.nsecsElapsed()) / 1e9;
    // The size has to be read before the files are removed; Conferir later compares our archive's
    // entry with it.
    const qint64 tamanho = QFileInfo(fbk).size();
    QFile::remove(fbk);
    QFile::remove(zip);
    return {segundos, tamanho};
}

// Our archive read by an independent reader: exactly one entry, the backup file's name, about the
// size of the reference's backup (their headers differ by the file's name and the time), and it
// restores to every row.
void Conferir(const QString& zip, qint64 tamanhoDeReferencia, int linhas, const QString& pasta)
{
    // `-Z1` prints one entry name per line, so comparing the whole output with a single name
    // checks the name and the count together: a second entry would add a line and break the
    // equality.
    QProcess listar;
    listar.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    if (!listar.waitForFinished(-1) || listar.exitCode() != 0 ||
        listar.readAllStandardOutput().trimmed() != QByteArrayLiteral("BANCODEDADOS.FIREDAC")) {
        Falhar(QStringLiteral("our archive does not hold one entry named BANCODEDADOS.FIREDAC"));
    }
    const QString fbk = pasta + QStringLiteral("/conferencia.fbk");
    const QString restaurado = pasta + QStringLiteral("/CONFERENCIA.FDB");
    QFile::remove(fbk);
    QFile::remove(restaurado);
    QProcess extrair;
    // The entry goes straight from unzip to a file, so a backup of hundreds of MiB does not pass
    // through this process's memory.
    extrair.setStandardOutputFile(fbk);
    extrair.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("BANCODEDADOS.FIREDAC")});
    // unzip compares the entry's CRC while extracting and ends with a nonzero code on a mismatch,
    // so this also covers damaged contents.
    if (!extrair.waitForFinished(-1) || extrair.exitCode() != 0) {
        Falhar(QStringLiteral("unzip could not extract our archive"));
    }
    const qint64 tamanho = QFileInfo(fbk).size();
    std::printf("check: entry %lld bytes, reference backup %lld bytes\n", static_cast<long long>(tamanho),
                static_cast<long long>(tamanhoDeReferencia));
    // The tolerance is 64 KiB either way: a difference of 65536 bytes still passes and 65537
    // fails.
    if (std::llabs(tamanho - tamanhoDeReferencia) > 64 * 1024) {
        Falhar(QStringLiteral("our backup's size is far from the reference's"));
    }
    // Restaurar reports by text: an empty string means that the restore worked, anything else is
    // the reason it did not.
    if (const QString erro = TServidorFirebird::Restaurar(fbk, restaurado); !erro.isEmpty()) {
        Falhar(QStringLiteral("our backup does not restore: ") + erro);
    }
    // Counting in the restored database, not in the source, is what shows that the rows travelled
    // through the archive. The answer comes back as text, so the expected number is looked for
    // inside it.
    const QString contagem = TServidorFirebird::Consultar(restaurado, QStringLiteral("SELECT COUNT(*) FROM MOVIMENTO;\n"));
    if (!contagem.contains(QString::number(linhas))) {
        Falhar(QStringLiteral("the restored database lacks rows: ") + contagem);
    }
    std::printf("check: restored with %d rows\n", linhas);
    QFile::remove(fbk);
    QFile::remove(restaurado);
}

// Gives the load for printing beside the figures; nothing is decided from it, so an unreadable
// file yields "?" and does not end the run.
QString Carga()
{
    QFile carga(QStringLiteral("/proc/loadavg"));
    return carga.open(QIODevice::ReadOnly) ? QString::fromLatin1(carga.readAll().trimmed()) : QStringLiteral("?");
}

// Of the processors this process may run on, the one the machine's other work used least over
// half a second: both jobs are held to it, so what else runs disturbs the figure least.
int ProcessadorMaisLivre()
{
    // Reads each processor's idle counter, indexed by processor number; -1 marks a number with no
    // row. In "cpu3 100 5 40 900" field 0 gives processor 3 and field 4 gives 900 idle ticks. The
    // row named just "cpu" is the sum of them all and is left out by the length test.
    const auto ocioso = [] {
        std::vector<long long> porProcessador(CPU_SETSIZE, -1);
        QFile estatistica(QStringLiteral("/proc/stat"));
        if (estatistica.open(QIODevice::ReadOnly)) {
            for (const QByteArray& linha : estatistica.readAll().split('\n')) {
                const QList<QByteArray> campos = linha.simplified().split(' ');
                if (campos.size() > 4 && campos[0].startsWith("cpu") && campos[0].size() > 3) {
                    const int n = campos[0].mid(3).toInt();
                    // The number comes from text and is used as an index, so it is held to the
                    // size of the vector and of the affinity mask.
                    if (n >= 0 && n < CPU_SETSIZE) {
                        porProcessador[n] = campos[4].toLongLong();
                    }
                }
            }
        }
        return porProcessador;
    };
    cpu_set_t conjunto;
    CPU_ZERO(&conjunto);
    // Starts from the mask this process already has, so that in a container or under taskset no
    // processor outside the permitted ones is picked.
    sched_getaffinity(0, sizeof conjunto, &conjunto);
    const std::vector<long long> antes = ocioso();
    // The counters grow from boot, so one reading says nothing about the present; the difference
    // between two does.
    QThread::msleep(500);
    const std::vector<long long> depois = ocioso();
    int escolhido = 0;
    long long maior = -1;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        // If one processor goes from 900 to 940 idle ticks and another from 300 to 350, the second
        // wins with 50 against 40. The comparison is strict, so a tie keeps the lower number, and
        // starting from -1 lets a processor with no idle time at all still be chosen. With no
        // candidate the answer is 0.
        if (CPU_ISSET(i, &conjunto) && antes[i] >= 0 && depois[i] - antes[i] > maior) {
            maior = depois[i] - antes[i];
            escolhido = i;
        }
    }
    return escolhido;
}

// One timed sha256sum: how long it took and the digest in hexadecimal, which proves that the whole
// expected file was read.
struct TReferencia
{
    double segundos = 0;
    QByteArray resumo;
};

// Times the user's job from process start to exit. Callers set g_processador beforehand; while it
// is still -1, as in the first call of Prioridade, the job is not held.
TReferencia Sha256sum(const QString& arquivo)
{
    QProcess processo;
    // The modifier runs in the child just before exec, so only sha256sum is held to the processor
    // and not the benchmark that waits for it.
    processo.setChildProcessModifier([] { PrenderAoProcessador(); });
    QElapsedTimer relogio;
    relogio.start();
    processo.start(QStringLiteral("sha256sum"), {arquivo});
    if (!processo.waitForFinished(-1) || processo.exitCode() != 0) {
        Falhar(QStringLiteral("sha256sum failed"));
    }
    // sha256sum prints the digest followed by the file name; the digest is 256 bits at 4 bits per
    // character, hence the first 64 characters.
    return {static_cast<double>(relogio.nsecsElapsed()) / 1e9, processo.readAllStandardOutput().left(64)};
}

// Each round picks a processor, times the hash alone, starts a backup in a child process, times
// the hash again beside it and then collects the child. Both jobs take their processor from
// g_processador, so it has to be set before either starts.
int Prioridade(const QString& pasta, const QString& banco, const QString& raiz, int linhas, int repeticoes)
{
    const QString grande = raiz + QStringLiteral("/referencia.bin");
    {
        // The inner scope closes the file, which flushes what QFile still buffers before sha256sum
        // opens it.
        QFile arquivo(grande);
        if (!arquivo.open(QIODevice::WriteOnly)) {
            Falhar(QStringLiteral("cannot write ") + grande);
        }
        QByteArray bloco(4 * 1024 * 1024, Qt::Uninitialized);
        // The generator is xorshift: a state of zero would stay zero for ever, so it starts from a
        // nonzero constant. The same constant gives the same file in each run.
        quint64 x = 0x9E3779B97F4A7C15ULL;
        // 256 blocks of 4 MiB make 1 GiB. The state carries on from one block to the next, so the
        // blocks differ while a single buffer is reused.
        for (int i = 0; i < 256; ++i) {
            for (qsizetype j = 0; j + 8 <= bloco.size(); j += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(bloco.data() + j, &x, 8);
            }
            if (arquivo.write(bloco) != bloco.size()) {
                Falhar(QStringLiteral("cannot write ") + grande);
            }
        }
    }
    // Only the size is wanted here, for Conferir after the rounds; the reference's time plays no
    // part in this mode.
    const qint64 tamanhoDeReferencia = Referencia(banco, raiz).second;
    const QByteArray esperado = Sha256sum(grande).resumo; // also brings the file into the cache
    const QString zipDoDia = TBackupBancoDeDados::PastaDeBackup() + TBackupBancoDeDados::NomeDoArquivo(QDate::currentDate());
    const QString solto = TBackupBancoDeDados::ArquivoSolto();
    const QString cargaAntes = Carga();
    std::vector<double> sozinho, duranteOBackup, backup;
    int sobrepostas = 0;
    for (int i = 0; i < repeticoes; ++i) {
        // Chosen again in each round because the other load may have moved, but kept for the whole
        // round, so that its two hash times come from the same processor.
        g_processador = ProcessadorMaisLivre();
        const TReferencia so = Sha256sum(grande);
        // With the previous archive gone, finding the file after the run shows that this round's
        // backup wrote it.
        QFile::remove(zipDoDia);
        QElapsedTimer relogio;
        relogio.start();
        const pid_t filho = IniciarNossa(pasta);
        // Once the server writes the backup file, our side reads and deflates it.
        for (int espera = 0; !QFileInfo::exists(solto) && espera < 30000; espera += 5) {
            // Polls in steps of 5 ms, up to about 30 seconds of sleeping, and then measures
            // whether or not the file has appeared. Without this wait the hash could start while
            // the child was still getting ready.
            QThread::msleep(5);
        }
        const TReferencia durante = Sha256sum(grande);
        int estado = 0;
        // With WNOHANG, 0 means that the child is still running, so the whole hash ran while the
        // backup did. If it had ended, this call has already collected it and filled `estado`; a
        // second waitpid would then fail, which is why the blocking one is made only in the first
        // case.
        const bool aindaEmAndamento = waitpid(filho, &estado, WNOHANG) == 0;
        if (aindaEmAndamento && waitpid(filho, &estado, 0) != filho) {
            Falhar(QStringLiteral("lost our run"));
        }
        if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0 || !QFileInfo::exists(zipDoDia)) {
            Falhar(QStringLiteral("our run failed (see the log in %1orbitel_logs)").arg(pasta));
        }
        // Both digests must match the one taken before the rounds; a time for a partial or changed
        // read would be no measure of the same work.
        if (so.resumo != esperado || durante.resumo != esperado) {
            Falhar(QStringLiteral("sha256sum read something else"));
        }
        sobrepostas += aindaEmAndamento ? 1 : 0;
        backup.push_back(static_cast<double>(relogio.nsecsElapsed()) / 1e9);
        sozinho.push_back(so.segundos);
        duranteOBackup.push_back(durante.segundos);
        std::printf("round %d on processor %d: sha256sum alone %.2f s, during the backup %.2f s (%.3f)%s; backup %.2f s\n",
                    i + 1, g_processador, so.segundos, durante.segundos, durante.segundos / so.segundos,
                    aindaEmAndamento ? "" : " (the backup ended first)", backup.back());
    }
    // Each round removes the archive before it begins, so the one checked here is the last
    // round's.
    Conferir(zipDoDia, tamanhoDeReferencia, linhas, raiz);
    QFile::remove(zipDoDia);
    QFile::remove(grande);
    std::printf("both held to one processor each round; the database server's own process is not held\n");
    // The ratio is that of the two medians, not the median of the rounds' ratios: 2.00 s alone and
    // 2.20 s during a backup give 1.100, within the goal.
    std::printf("median: sha256sum of 1 GiB alone %.2f s, during a backup %.2f s, ratio %.3f (goal <= 1.15); "
                "backup %.2f s; %d of %d rounds wholly inside the backup\n",
                Mediana(sozinho), Mediana(duranteOBackup), Mediana(duranteOBackup) / Mediana(sozinho), Mediana(backup),
                sobrepostas, repeticoes);
    std::printf("load average before %s, after %s\n", qPrintable(cargaAntes), qPrintable(Carga()));
    return 0;
}

} // namespace

// Plays two parts: started with `--executar` it is the child that performs one backup, otherwise
// it prepares the server, fills a database, writes the connection settings and runs one of the two
// benchmarks on them.
int main(int argc, char* argv[])
{
    QCoreApplication aplicacao(argc, argv);
    const QStringList argumentos = QCoreApplication::arguments();
    // This test has to come before the preparation below, or each child would set up a server and
    // a database of its own inside the time being measured.
    if (argumentos.size() == 3 && argumentos[1] == QStringLiteral("--executar")) {
        qputenv("ORBITEL_DIRETORIO", QFile::encodeName(argumentos[2]));
        // An interruption signal that stays false, so the backup runs to its end.
        TSinalDeInterrupcao nunca{false};
        // Any result other than Feito becomes exit code 1, which the parent treats as a failed
        // run, so a backup that was skipped cannot pass for a fast one.
        return TBackupBancoDeDados::Executar(nunca) == TBackupBancoDeDados::TResultado::Feito ? 0 : 1;
    }
    const bool prioridade = argumentos.value(1) == QStringLiteral("prioridade");
    // The mode word moves the numbers one place: in `prioridade 500 5` they are arguments 2 and 3,
    // in `500 5` they are 1 and 2. Left out, they are 200 MiB and 3 rounds.
    const int base = prioridade ? 2 : 1;
    const int mib = argumentos.size() > base ? argumentos[base].toInt() : 200;
    const int repeticoes = std::max(1, argumentos.size() > base + 1 ? argumentos[base + 1].toInt() : 3);

    if (const QString erro = TServidorFirebird::Preparar(); !erro.isEmpty()) {
        Falhar(erro);
    }
    QTemporaryDir configuracao;
    // Qt takes its configuration location from this variable, so a fresh folder keeps the settings
    // of whoever runs the benchmark out of it. Children started later inherit it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuracao.path()));
    QTemporaryDir raiz;
    TServidorFirebird::AbrirParaOServidor(raiz.path());
    // The final slash is part of the value: the paths below, and the log folder named in the
    // failure messages, are made by plain concatenation.
    const QString pasta = raiz.path() + QLatin1Char('/');
    qputenv("ORBITEL_DIRETORIO", QFile::encodeName(pasta));
    TServidorFirebird::AbrirParaOServidor(pasta + QStringLiteral("Tabelas"));
    QDir().mkpath(pasta + QStringLiteral("Tabelas/Backups"));
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/libcodt.so"), pasta + QStringLiteral("libcodt.so"));

    // Rows like a customer table: numbers, names, texts that repeat in part, and identifiers
    // that do not, so the backup compresses about as a real one does.
    const QString banco = pasta + QStringLiteral("Tabelas/VANTORA.FDB");
    std::fprintf(stderr, "creating a database of about %d MiB...\n", mib);
    QString erro = TServidorFirebird::CriarBanco(
        banco, QStringLiteral("CREATE TABLE MOVIMENTO (ID INTEGER NOT NULL PRIMARY KEY, CLIENTE VARCHAR(60), VALOR NUMERIC(15,2), "
                              "DATA DATE, CHAVE CHAR(36), HISTORICO VARCHAR(300));"));
    if (!erro.isEmpty()) {
        Falhar(erro);
    }
    // Serves as the next ID and as the row count at once, because the IDs start at 0 without gaps:
    // after three blocks they are 0 to 299999 and this is 300000. The later checks rely on that.
    int inicio = 0;
    // The size is looked at between blocks of 100000 rows, so the file ends somewhat above the
    // request. Widening to qint64 comes before the multiplication, since 2048 MiB would already
    // overflow an int.
    while (QFileInfo(banco).size() < qint64{mib} * 1024 * 1024) {
        // The block's body contains semicolons, so the terminator is changed to ^ around it and
        // put back for the COMMIT. The values follow from the ID, apart from the generated
        // identifiers: row 100 gets 100 * 7919 = 791900, modulo 100000 = 91900, so VALOR is
        // 919.00.
        const QString bloco =
            QStringLiteral("SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = %1; BEGIN WHILE (I < %2) DO BEGIN "
                           "INSERT INTO MOVIMENTO VALUES (:I, 'Cliente ' || MOD(:I, 5000), MOD(:I * 7919, 100000) / 100.0, "
                           "DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'), UUID_TO_CHAR(GEN_UUID()), "
                           "'Venda ' || :I || ' do pedido ' || MOD(:I * 31, 99991) || ' referente a mercadorias diversas "
                           "entregues conforme nota fiscal ' || UUID_TO_CHAR(GEN_UUID())); I = I + 1; END END^\nSET TERM ; ^\nCOMMIT;\n")
                .arg(inicio)
                .arg(inicio + 100000);
        const QString saida = TServidorFirebird::Consultar(banco, bloco);
        // SQL errors arrive inside the returned text, so they are searched for there; without this
        // a failing insert would leave the file short and the loop would go on.
        if (saida.contains(QStringLiteral("Statement failed")) || saida.contains(QStringLiteral("SQLSTATE"))) {
            Falhar(saida);
        }
        inicio += 100000;
    }
    std::fprintf(stderr, "database: %.1f MiB, %d rows\n", static_cast<double>(QFileInfo(banco).size()) / 1048576.0, inicio);

    QStringList linhas{QStringLiteral("DriverID=FB"), QStringLiteral("User_Name=SYSDBA"),
                       QStringLiteral("Password=") + TServidorFirebird::Senha(), QStringLiteral("Database=") + banco,
                       QStringLiteral("Server="), QStringLiteral("Port=3050")};
    // Each line is encoded by itself and joined afterwards, so the line breaks stay outside the
    // encoded text.
    for (QString& linha : linhas) {
        linha = TCodt::CodificaTexto(linha).value_or(QString());
    }
    QFile conexao(pasta + QStringLiteral("ConfigConexaoDB.ini"));
    if (!conexao.open(QIODevice::WriteOnly) || conexao.write(TCodificacao1252::Codificar(linhas.join(QStringLiteral("\r\n")))) < 0) {
        Falhar(QStringLiteral("cannot write the connection settings"));
    }
    // Closed at once, not at the end of main: the children read this file, and part of it could
    // still be in QFile's buffer.
    conexao.close();
    if (prioridade) {
        return Prioridade(pasta, banco, raiz.path(), inicio, repeticoes);
    }

    std::vector<double> referencia;
    std::vector<double> nossa;
    long memoria = 0;
    qint64 tamanhoDeReferencia = 0;
    const QString zipDoDia = TBackupBancoDeDados::PastaDeBackup() + TBackupBancoDeDados::NomeDoArquivo(QDate::currentDate());
    // Each round runs the reference and then ours, so a slow change in the machine's load falls on
    // both sides and largely cancels in the ratio.
    for (int i = 0; i < repeticoes; ++i) {
        const auto [segundosDeReferencia, tamanho] = Referencia(banco, raiz.path());
        referencia.push_back(segundosDeReferencia);
        tamanhoDeReferencia = tamanho;
        // Makes the archive size printed for the round, and the archive checked after the loop,
        // belong to the run that follows.
        QFile::remove(zipDoDia);
        const auto [segundos, kib] = Nossa(pasta);
        nossa.push_back(segundos);
        // Memory keeps the highest round and not the median, because its goal is a ceiling that no
        // round may pass.
        memoria = std::max(memoria, kib);
        std::printf("round %d: gbak + zip -6 %.2f s, ours %.2f s (archive %.1f MiB), peak RSS %.1f MiB\n", i + 1, referencia.back(),
                    nossa.back(), static_cast<double>(QFileInfo(zipDoDia).size()) / 1048576.0, static_cast<double>(kib) / 1024.0);
    }
    Conferir(zipDoDia, tamanhoDeReferencia, inicio, raiz.path());
    std::printf("median: gbak + zip -6 %.2f s, ours %.2f s, ratio %.3f (goal <= 1.1); peak RSS %.1f MiB (goal < 80)\n",
                Mediana(referencia), Mediana(nossa), Mediana(nossa) / Mediana(referencia), static_cast<double>(memoria) / 1024.0);

    // The divisor for all the ratios of the second part: each added step is shown as a share of a
    // whole backup.
    const double backup = Mediana(nossa);
    // Reading does not stop the clock, so each step below restarts it before its own work;
    // otherwise its time would include the steps before it.
    const auto segundos = [](QElapsedTimer& relogio) { return static_cast<double>(relogio.nsecsElapsed()) / 1e9; };
    TSinalDeInterrupcao nunca{false};
    std::vector<double> contagens;
    std::vector<double> copias;
    std::vector<double> conferencias;
    std::vector<double> testes;
    QTemporaryDir outroDisco;
    // The copy is expected under the archive's own file name; the comparison after the rounds
    // opens this path, so a copy under another name would fail there.
    const QString copia = outroDisco.filePath(QFileInfo(zipDoDia).fileName());
    TParametrosDoBackup parametros;
    parametros.Servidor = QStringLiteral("127.0.0.1");
    parametros.Usuario = QStringLiteral("SYSDBA");
    parametros.Senha = TServidorFirebird::Senha();
    parametros.BancoDeDados = banco;
    for (int i = 0; i < repeticoes; ++i) {
        QElapsedTimer relogio;
        relogio.start();
        // The backup counts twice, before and after the server writes the backup.
        for (int vez = 0; vez < 2; ++vez) {
            // A new object for each count, so the cost of setting it up is timed twice as well.
            TBancoFirebird contar(parametros, banco, nunca);
            // A table missing from the result reads as 0, which differs from the expected count
            // and fails too.
            if (contar.ContarLinhas(nunca).value(QStringLiteral("MOVIMENTO")) != inicio) {
                Falhar(QStringLiteral("the row count is not the table's"));
            }
        }
        contagens.push_back(segundos(relogio));

        // Removing the copy forces the first call to do the full work and answer Copiado. The
        // second call finds it in place and must answer JaEstava, so the two calls time different
        // paths and their order cannot be swapped.
        QFile::remove(copia);
        relogio.restart();
        if (TCopiaEmOutroLocal::Copiar(zipDoDia, outroDisco.path(), nunca) != TCopiaEmOutroLocal::TResultado::Copiado) {
            Falhar(QStringLiteral("the copy was not made"));
        }
        copias.push_back(segundos(relogio));
        relogio.restart();
        if (TCopiaEmOutroLocal::Copiar(zipDoDia, outroDisco.path(), nunca) != TCopiaEmOutroLocal::TResultado::JaEstava) {
            Falhar(QStringLiteral("the copy already there was not recognised"));
        }
        conferencias.push_back(segundos(relogio));

        QString resumo;
        relogio.restart();
        // Approval alone is not enough: the summary must also state the exact count, such as
        // "600000 linhas", and must not contain either wording for a table without a count, since
        // then the rows would not have been compared.
        if (TTesteDeRestauracao::Executar(nunca, &resumo) != TTesteDeRestauracao::TResultado::Aprovado ||
            !resumo.contains(QStringLiteral("%1 linhas").arg(inicio)) || resumo.contains(QStringLiteral("sem contagem")) ||
            resumo.contains(QStringLiteral("não tem contagem"))) {
            Falhar(QStringLiteral("the restore test did not bring every row back: ") + resumo);
        }
        testes.push_back(segundos(relogio));
        std::printf("round %d: row counts %.2f s, copy %.2f s, copy found there %.2f s, restore test %.2f s\n", i + 1,
                    contagens.back(), copias.back(), conferencias.back(), testes.back());
    }
    // Compares the two files byte by byte after the last round, independently of what Copiar
    // reported about its own work.
    QFile arquivo(zipDoDia);
    QFile copiado(copia);
    if (!arquivo.open(QIODevice::ReadOnly) || !copiado.open(QIODevice::ReadOnly) || arquivo.readAll() != copiado.readAll()) {
        Falhar(QStringLiteral("the copy is not the archive"));
    }
    std::printf("check: the copy equals the archive; the restore test found all %d rows\n", inicio);
    // In parentheses is each step's median over the backup's: 0.50 s of counting against a backup
    // of 10.00 s prints as 0.050.
    std::printf("median, against our backup (%.2f s): row counts %.2f s (%.3f), copy %.2f s (%.3f), copy found there %.2f s "
                "(%.3f), restore test %.2f s (%.3f)\n",
                backup, Mediana(contagens), Mediana(contagens) / backup, Mediana(copias), Mediana(copias) / backup,
                Mediana(conferencias), Mediana(conferencias) / backup, Mediana(testes), Mediana(testes) / backup);
    QFile::remove(zipDoDia);
    return 0;
}
