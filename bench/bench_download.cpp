// The download engine against references measured in the same run, on the same machine:
//   vazao         300 files of 64 KiB and 2 of 200 MiB from nginx on loopback, each run into a
//                 fresh application folder (and so a fresh download folder): the transfer alone
//                 against curl fetching the same addresses one after the other over one
//                 connection (target: ours / curl <= 1.15), and the whole run, download and
//                 installation, against that curl plus `cp -a` of the fetched tree (target: ours /
//                 (curl + cp) <= 1.3). Every run must leave every file, byte for byte, in the
//                 application folder and no download folder behind, or the figure is a failure.
//   memoria       peak resident memory of a process that downloads and installs one 1 GiB file
//                 (target: under 80 MiB)
//   planejamento  a module list of 20,000 lines whose files are all current: the decision that
//                 nothing is to be fetched against `find -printf '%s %T@\n'` over the same files
//                 (target: ours / find <= 3)
//   retomada      a 200 MiB file cut at half, then the next attempt: the bytes nginx sends again
//                 over the file's size (target: at most 0.55), and the file whole afterwards
//   console       the console program as a customer runs it, in a process of its own: sign-in
//                 against the local web API, the lists, the planning, the transfer of the same
//                 302 files from nginx, the installation and the history, each run into a fresh
//                 application folder, against curl (as in vazao) plus `cp -a` in the same run
//                 (target: <= 1.3), and its processor time (user + system) against curl's for
//                 the same bytes (target: <= 1.2). Every file must be installed, byte for byte,
//                 and the run's history written. Also the fixed part: an `ob-console status`.
// With no argument all four run (not console). Figures are medians of a few repetitions; the folders go to
// $TMPDIR (or /tmp) and are removed afterwards.
// `vazao-motor` runs only the engine's part of `vazao` (no reference, no check), for a profiler;
// `vazao N pequenos` and `vazao N grandes` measure the two kinds of file apart.
//   build/release/bin/bench_download [vazao|vazao-motor|console|memoria|retomada|planejamento] [repetições] [pequenos|grandes]

#include "ApresentadorDeTerminal.h"
#include "Medicao.h"
#include "comum/EscritorPE.h"
#include "comum/ServidorNginx.h"
#include "support/ServidorHttps.h"
#include "support/ProxyComAtraso.h"

#include "download/BaixarArquivos.h"
#include "formatos/ListaDoModulo.h"
#include "download/ProgressoDoDownload.h"
#include "download/TransporteHttps.h"
#include "escrita/Excecoes.h"
#include "support/LacoDeEventos.h"
#include "support/Mensagens.h"
#include "webservices/ConfiguracaoTLS.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCipher>
#include <QSslSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;

// Writes `tamanho` bytes of cheap pseudo-random data (so neither side can compress it).
void GerarArquivo(const QString& caminho, qint64 tamanho, quint32 semente)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly)) {
        qFatal("cannot write %s", qPrintable(caminho));
    }
    QByteArray bloco(static_cast<qsizetype>(std::min<qint64>(tamanho, 4 * kMiB)), Qt::Uninitialized);
    quint64 x = semente * 0x9E3779B97F4A7C15ULL + 1;
    for (qint64 escritos = 0; escritos < tamanho;) {
        auto* palavras = reinterpret_cast<quint64*>(bloco.data());
        for (qsizetype i = 0; i < bloco.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            palavras[i] = x;
        }
        const qint64 parte = std::min<qint64>(bloco.size(), tamanho - escritos);
        arquivo.write(bloco.constData(), parte);
        escritos += parte;
    }
}

// An application folder for the engine: ORBITEL_DIRETORIO with the settings that point at the
// server, and TMPDIR for the run's temporary folder.
void PrepararAplicacao(const QString& aplicacao, const QByteArray& configuracao)
{
    QDir().mkpath(aplicacao);
    QFile ini(aplicacao + QStringLiteral("/ConfigOrbitel.ini"));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(configuracao);
    qputenv("ORBITEL_DIRETORIO", QFile::encodeName(aplicacao));
}

QByteArray LinhaDaLista(const QString& pasta, const QString& nome, qint64 tamanho)
{
    return (pasta + QLatin1Char(';') + nome + QStringLiteral(";{app};01/01/2020 00:00:00;") +
            QString::number(tamanho) + QStringLiteral("\r\n"))
        .toUtf8();
}

const QByteArray kCabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";

bool BaixarModulo(const QString& codigo)
{
    auto terminal = std::make_shared<TApresentadorDeTerminal>();
    DefinirApresentadorDeMensagens(terminal);
    TBaixarArquivos motor(QStringLiteral("VT"), {codigo + QStringLiteral("=N")});
    motor.Baixar();
    DefinirApresentadorDeMensagens(nullptr);
    return !terminal->m_houve;
}

QByteArray Resumo(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash resumo(QCryptographicHash::Sha256);
    resumo.addData(&arquivo);
    return resumo.result();
}

// Relative path -> digest, of the files the list names as they stand in the repository.
using TConteudos = std::vector<std::pair<QString, QByteArray>>;

// What a run must leave: every file of the list, whole, in the application folder; and no
// download folder, which a successful run deletes. Returns the first fault, or nothing.
QString ConferirInstalacao(const QString& aplicacao, const QString& pastaDeDownload, const TConteudos& esperados)
{
    for (const auto& [relativo, resumo] : esperados) {
        const QString nome = relativo.section(QLatin1Char('/'), -1);
        if (Resumo(aplicacao + QLatin1Char('/') + nome) != resumo) {
            return QStringLiteral("%1 ausente ou diferente na pasta da aplicação").arg(nome);
        }
    }
    if (QFileInfo::exists(pastaDeDownload)) {
        return QStringLiteral("a pasta de download ficou: %1").arg(pastaDeDownload);
    }
    return {};
}

// Processor time (user + system, every thread) in milliseconds: of this process, or of the
// children already waited for. On a machine others share, wall time follows their load; this does
// not, and it is what a loopback transfer is bound by.
double Processador(int quem)
{
    rusage uso{};
    getrusage(quem, &uso);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
    return ms(uso.ru_utime) + ms(uso.ru_stime);
}

// One run of the engine into a fresh application folder and a fresh temporary folder, timing the
// transfer (until the installation step begins) and the whole run. Returns the fault, if any.
QString Execucao(const QString& aplicacao, const QString& temporaria, const QByteArray& configuracao,
                 const QString& codigo, const TConteudos& esperados, double& transferenciaMs, double& totalMs,
                 double& processadorMs)
{
    PrepararAplicacao(aplicacao, configuracao);
    QDir().mkpath(temporaria);
    qputenv("TMPDIR", QFile::encodeName(temporaria));

    auto terminal = std::make_shared<TApresentadorDeTerminal>();
    DefinirApresentadorDeMensagens(terminal);
    const TBaixarArquivos::TEtapaDeInstalacao instalacao = TBaixarArquivos::EtapaDeInstalacao();
    QElapsedTimer relogio;
    qint64 inicioDaInstalacao = -1;
    TBaixarArquivos::EtapaDeInstalacao() = [&](const TPlanoDeInstalacao& plano, const std::function<void()>& banco) {
        inicioDaInstalacao = relogio.nsecsElapsed();
        instalacao(plano, banco);
    };
    QString pastaDeDownload;
    {
        TBaixarArquivos motor(QStringLiteral("VT"), {codigo + QStringLiteral("=N")});
        pastaDeDownload = temporaria + QLatin1Char('/') + motor.NomeDaPastaTemporaria();
        const double antes = Processador(RUSAGE_SELF);
        relogio.start();
        motor.Baixar();
        totalMs = static_cast<double>(relogio.nsecsElapsed()) / 1e6;
        processadorMs = Processador(RUSAGE_SELF) - antes;
    }
    TBaixarArquivos::EtapaDeInstalacao() = instalacao;
    DefinirApresentadorDeMensagens(nullptr);
    transferenciaMs = static_cast<double>(inicioDaInstalacao) / 1e6;
    if (terminal->m_houve) {
        return QStringLiteral("a execução falhou");
    }
    if (inicioDaInstalacao < 0) {
        return QStringLiteral("a execução não chegou à instalação");
    }
    if (esperados.empty()) {
        return {};
    }
    return ConferirInstalacao(aplicacao, pastaDeDownload, esperados);
}

// Like for like: the cipher each side agreed with the server, the engine's through its own TLS
// settings (the application folder must point at the server already).
// What the engine's connections agree on: a socket with the transport's own configuration.
QString CifraDoMotor(const QUrl& endereco)
{
    QSslSocket socket;
    socket.setSslConfiguration(ConfiguracaoTLS(true));
    socket.connectToHostEncrypted(endereco.host(), static_cast<quint16>(endereco.port(443)));
    if (!socket.waitForEncrypted(30000)) {
        return QStringLiteral("(falhou: %1)").arg(socket.errorString());
    }
    const QSslCipher cifra = socket.sessionCipher();
    return cifra.protocolString() + QStringLiteral(" / ") + cifra.name();
}

QString CifraDoCurl(const QString& endereco)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("--verbose"), QStringLiteral("--silent"), QStringLiteral("--tlsv1.2"),
                                        QStringLiteral("--tls-max"), QStringLiteral("1.2"), QStringLiteral("--cacert"),
                                        TServidorNginx::ArquivoDaCA(), QStringLiteral("--output"), QStringLiteral("/dev/null"),
                                        endereco});
    curl.waitForFinished(-1);
    for (const QByteArray& linha : curl.readAllStandardError().split('\n')) {
        const qsizetype inicio = linha.indexOf("SSL connection using ");
        if (inicio >= 0) {
            return QString::fromLatin1(linha.mid(inicio + 21).trimmed());
        }
    }
    return QStringLiteral("?");
}

// curl's arguments for fetching `caminhos` from the repository into `saida`, through a
// configuration file written at `configuracao`: one process, the addresses one after the other
// (no --parallel), so one kept-alive connection.
QStringList ArgumentosDoCurl(const QString& configuracao, const QString& saida, const TServidorNginx& nginx,
                             const QStringList& caminhos)
{
    QFile arquivo(configuracao);
    arquivo.open(QIODevice::WriteOnly);
    for (const QString& caminho : caminhos) {
        arquivo.write("url = \"" + nginx.Endereco(QStringLiteral("/orbitel/orbitel/") + caminho).toUtf8() + "\"\n");
        arquivo.write("output = \"" + QFile::encodeName(saida + QLatin1Char('/') + caminho) + "\"\n");
    }
    arquivo.close();
    return {QStringLiteral("--silent"),      QStringLiteral("--show-error"), QStringLiteral("--fail"),
            QStringLiteral("--create-dirs"), QStringLiteral("--compressed"), QStringLiteral("--tlsv1.2"),
            QStringLiteral("--tls-max"),     QStringLiteral("1.2"),          QStringLiteral("--cacert"),
            TServidorNginx::ArquivoDaCA(),   QStringLiteral("--config"),     configuracao};
}

// Processor time of the kernel's own threads (writeback, journal, deferred network work), in ms.
// Whatever a program leaves to them (curl's dirty pages written back later, for one) is paid on
// the same machine, so a fair comparison counts them on both sides; other activity on the machine
// lands here too, which is why the load is printed beside the figures.
double ProcessadorDoNucleo()
{
    static const double tique = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    DIR* pastas = opendir("/proc");
    if (pastas == nullptr) {
        return 0;
    }
    while (const dirent* entrada = readdir(pastas)) {
        if (entrada->d_name[0] < '0' || entrada->d_name[0] > '9') {
            continue;
        }
        QFile arquivo(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(entrada->d_name)));
        if (!arquivo.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray linha = arquivo.readAll();
        const qsizetype fim = linha.lastIndexOf(')');
        if (fim < 0) {
            continue;
        }
        // From the state on: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
        const QList<QByteArray> campos = linha.mid(fim + 2).split(' ');
        if (campos.size() < 13) {
            continue;
        }
        const bool doNucleo = campos.at(1) == "2" || qstrcmp(entrada->d_name, "2") == 0;
        if (doNucleo) {
            total += (campos.at(11).toDouble() + campos.at(12).toDouble()) * tique;
        }
    }
    closedir(pastas);
    return total;
}

QString Carga()
{
    QFile carga(QStringLiteral("/proc/loadavg"));
    return carga.open(QIODevice::ReadOnly) ? QString::fromLatin1(carga.readAll().trimmed()) : QStringLiteral("?");
}

// `somenteMotor`: the engine's runs alone, with no reference and no check of the bytes, so that a
// profiler attached to the whole process sees nothing else. `pequenos` / `grandes`: only the 300
// small files, or only the 2 large ones (all of them when false).
int Vazao(int repeticoes, bool somenteMotor, bool pequenos, bool grandes)
{
    QTemporaryDir trabalho;
    const QString repositorio = trabalho.filePath(QStringLiteral("repositorio/orbitel/orbitel/"));
    QByteArray lista = kCabecalho;
    QStringList caminhos;
    TConteudos esperados;
    const int quantosPequenos = pequenos ? 300 : 0, quantosGrandes = grandes ? 2 : 0;
    for (int i = 0; i < quantosPequenos; ++i) {
        const QString nome = QStringLiteral("p%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        GerarArquivo(repositorio + QStringLiteral("EXE/") + nome, 64 * kKiB, static_cast<quint32>(i));
        lista += LinhaDaLista(QStringLiteral("EXE"), nome, 64 * kKiB);
        caminhos << QStringLiteral("EXE/") + nome;
    }
    for (int i = 0; i < quantosGrandes; ++i) {
        const QString nome = QStringLiteral("g%1.bin").arg(i);
        GerarArquivo(repositorio + QStringLiteral("EXE/") + nome, 200 * kMiB, static_cast<quint32>(1000 + i));
        lista += LinhaDaLista(QStringLiteral("EXE"), nome, 200 * kMiB);
        caminhos << QStringLiteral("EXE/") + nome;
    }
    for (const QString& caminho : std::as_const(caminhos)) {
        esperados.emplace_back(caminho, Resumo(repositorio + caminho));
    }
    QFile arquivoDaLista(repositorio + QStringLiteral("VERSOES_PARA_OB/BENCH_VT.ini"));
    QDir().mkpath(QFileInfo(arquivoDaLista).absolutePath());
    arquivoDaLista.open(QIODevice::WriteOnly);
    arquivoDaLista.write(lista);
    arquivoDaLista.close();

    TServidorNginx nginx(trabalho.filePath(QStringLiteral("repositorio")));
    if (!nginx.Iniciado()) {
        std::fprintf(stderr, "%s\n", qPrintable(nginx.Erro()));
        return 1;
    }

    const QString saidaDoCurl = trabalho.filePath(QStringLiteral("curl"));
    const QStringList argumentosDoCurl = ArgumentosDoCurl(trabalho.filePath(QStringLiteral("curl.conf")), saidaDoCurl, nginx, caminhos);
    const auto curl = [&] {
        QDir(saidaDoCurl).removeRecursively();
        if (QProcess::execute(QStringLiteral("curl"), argumentosDoCurl) != 0) {
            qFatal("curl failed");
        }
    };
    const QString copiaDoCp = trabalho.filePath(QStringLiteral("cp"));
    const auto cp = [&] {
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), saidaDoCurl, copiaDoCp}) != 0) {
            qFatal("cp failed");
        }
    };

    // The engine makes the files durable before it installs them; curl and cp never do. This
    // shows what that costs here: the same flush of the copy's volume (syncfs) after cp -a.
    const auto sync = [&] {
        if (QProcess::execute(QStringLiteral("sync"), {QStringLiteral("--file-system"), copiaDoCp}) != 0) {
            qFatal("sync failed");
        }
    };

    curl(); // warms the server's page cache for both
    if (somenteMotor) {
        std::vector<double> tempoTotal, tempoProcessador;
        for (int i = 0; i < repeticoes; ++i) {
            const QString aplicacao = trabalho.filePath(QStringLiteral("aplicacao%1").arg(i));
            const QString temporaria = trabalho.filePath(QStringLiteral("tmp%1").arg(i));
            double transferencia = 0, total = 0, processador = 0;
            const QString falha = Execucao(aplicacao, temporaria, nginx.SecoesDeConfiguracao(), QStringLiteral("BENCH"),
                                           {}, transferencia, total, processador);
            QDir(aplicacao).removeRecursively();
            QDir(temporaria).removeRecursively();
            if (!falha.isEmpty()) {
                std::printf("  FALHOU: %s\n", qPrintable(falha));
                return 1;
            }
            tempoTotal.push_back(total);
            tempoProcessador.push_back(processador);
        }
        std::printf("vazao-motor: execucao inteira %.0f ms, processador %.0f ms (mediana de %d)\n",
                    MedianaDe(tempoTotal), MedianaDe(tempoProcessador), repeticoes);
        return 0;
    }
    PrepararAplicacao(trabalho.filePath(QStringLiteral("cifra")), nginx.SecoesDeConfiguracao());
    const QString cifraDoMotor = CifraDoMotor(QUrl(nginx.Endereco(QStringLiteral("/orbitel/orbitel/") + caminhos.first())));
    const QString cifraDoCurl = CifraDoCurl(nginx.Endereco(QStringLiteral("/orbitel/orbitel/") + caminhos.first()));
    const QString cargaAntes = Carga();
    QString falha;
    std::vector<double> tempoTransferencia, tempoTotal, tempoCurl, tempoCp, tempoSync, cpuNosso, cpuCurl;
    for (int i = 0; i < repeticoes && falha.isEmpty(); ++i) {
        const QString aplicacao = trabalho.filePath(QStringLiteral("aplicacao%1").arg(i));
        const QString temporaria = trabalho.filePath(QStringLiteral("tmp%1").arg(i));
        double transferencia = 0, total = 0, processador = 0;
        falha = Execucao(aplicacao, temporaria, nginx.SecoesDeConfiguracao(), QStringLiteral("BENCH"), esperados,
                         transferencia, total, processador);
        QDir(aplicacao).removeRecursively();
        QDir(temporaria).removeRecursively();
        tempoTransferencia.push_back(transferencia);
        tempoTotal.push_back(total);
        cpuNosso.push_back(processador);

        const double filhosAntes = Processador(RUSAGE_CHILDREN);
        tempoCurl.push_back(Medir(curl));
        cpuCurl.push_back(Processador(RUSAGE_CHILDREN) - filhosAntes);
        for (const auto& [relativo, resumo] : esperados) {
            if (Resumo(saidaDoCurl + QLatin1Char('/') + relativo) != resumo) {
                qFatal("curl fetched a wrong %s", qPrintable(relativo));
            }
        }
        tempoCp.push_back(Medir(cp));
        tempoSync.push_back(Medir(sync));
        QDir(copiaDoCp).removeRecursively();
    }
    const QStringList acessos = nginx.Acessos();
    const QString conexaoDoUltimo = acessos.last().section(QLatin1Char(' '), 0, 0);
    const qsizetype naMesmaConexao = std::count_if(acessos.end() - caminhos.size(), acessos.end(), [&](const QString& a) {
        return a.section(QLatin1Char(' '), 0, 0) == conexaoDoUltimo;
    });
    const double transferencia = MedianaDe(tempoTransferencia), total = MedianaDe(tempoTotal),
                 refCurl = MedianaDe(tempoCurl), refCp = MedianaDe(tempoCp), refSync = MedianaDe(tempoSync);
    const double mib = quantosPequenos * 64.0 / 1024 + quantosGrandes * 200;
    std::printf("vazao: %d x 64 KiB + %d x 200 MiB, pasta da aplicacao nova a cada execucao, mediana de %d\n",
                quantosPequenos, quantosGrandes, static_cast<int>(tempoTotal.size()));
    std::printf("  transferencia %.0f ms (%.0f MiB/s), curl %.0f ms (%.0f MiB/s), uma conexao no curl: %s\n",
                transferencia, mib / (transferencia / 1000), refCurl, mib / (refCurl / 1000),
                naMesmaConexao == caminhos.size() ? "sim" : "nao");
    std::printf("  execucao inteira (download + instalacao) %.0f ms, curl + cp -a %.0f ms (cp -a %.0f ms)\n", total,
                refCurl + refCp, refCp);
    std::printf("  transferencia / curl = %.3f (meta <= 1.15)\n", transferencia / refCurl);
    std::printf("  execucao inteira / (curl + cp -a) = %.3f (meta <= 1.3)\n", total / (refCurl + refCp));
    std::printf("  com o disco: curl + cp -a + sync -f %.0f ms; execucao inteira / isso = %.3f\n",
                refCurl + refCp + refSync, total / (refCurl + refCp + refSync));
    // Wall time on loopback is the processor's time while the machine is otherwise idle.
    std::printf("  processador: execucao inteira %.0f ms, curl %.0f ms (%.3f)\n", MedianaDe(cpuNosso),
                MedianaDe(cpuCurl), MedianaDe(cpuNosso) / MedianaDe(cpuCurl));
    std::printf("  cifra: motor %s, curl %s\n", qPrintable(cifraDoMotor), qPrintable(cifraDoCurl));
    std::printf("  carga da maquina (/proc/loadavg): antes %s, depois %s\n", qPrintable(cargaAntes),
                qPrintable(Carga()));
    if (!falha.isEmpty()) {
        std::printf("  FALHOU: %s\n", qPrintable(falha));
    }
    return falha.isEmpty() ? 0 : 1;
}

// The console program against the local web API and nginx, as a customer's scheduled task runs it.
int Console(int repeticoes)
{
    constexpr auto kNumero = "12.345.678/0001-95";
    constexpr auto kSenha = "s3nh@-do-console";
    QTemporaryDir trabalho, execucao;
    QFile::setPermissions(execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString repositorio = trabalho.filePath(QStringLiteral("repositorio/orbitel/orbitel/"));
    TEscritorPE pe;
    pe.versaoDoProduto = {3, 2, 0, 0};
    const QByteArray executavel = pe.Gerar();
    QDir().mkpath(repositorio + QStringLiteral("EXE"));
    {
        QFile arquivo(repositorio + QStringLiteral("EXE/VE.exe"));
        arquivo.open(QIODevice::WriteOnly);
        arquivo.write(executavel);
    }
    QByteArray lista = kCabecalho + LinhaDaLista(QStringLiteral("EXE"), QStringLiteral("VE.exe"), executavel.size());
    QStringList caminhos{QStringLiteral("EXE/VE.exe")};
    for (int i = 0; i < 300; ++i) {
        const QString nome = QStringLiteral("p%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        GerarArquivo(repositorio + QStringLiteral("EXE/") + nome, 64 * kKiB, static_cast<quint32>(i));
        lista += LinhaDaLista(QStringLiteral("EXE"), nome, 64 * kKiB);
        caminhos << QStringLiteral("EXE/") + nome;
    }
    for (int i = 0; i < 2; ++i) {
        const QString nome = QStringLiteral("g%1.bin").arg(i);
        GerarArquivo(repositorio + QStringLiteral("EXE/") + nome, 200 * kMiB, static_cast<quint32>(1000 + i));
        lista += LinhaDaLista(QStringLiteral("EXE"), nome, 200 * kMiB);
        caminhos << QStringLiteral("EXE/") + nome;
    }
    TConteudos esperados;
    for (const QString& caminho : std::as_const(caminhos)) {
        esperados.emplace_back(caminho, Resumo(repositorio + caminho));
    }
    QFile arquivoDaLista(repositorio + QStringLiteral("VERSOES_PARA_OB/VE_VT.ini"));
    QDir().mkpath(QFileInfo(arquivoDaLista).absolutePath());
    arquivoDaLista.open(QIODevice::WriteOnly);
    arquivoDaLista.write(lista);
    arquivoDaLista.close();

    TServidorNginx nginx(trabalho.filePath(QStringLiteral("repositorio")));
    if (!nginx.Iniciado()) {
        std::fprintf(stderr, "%s\n", qPrintable(nginx.Erro()));
        return 1;
    }
    TServidorHttpsDeTeste api;
    api.Rota(QStringLiteral("/api/orbitel/v2/login"), [kNumero, kSenha](const TPedidoRecebido& pedido) {
        if (!pedido.corpo.contains(QByteArray("\"senha\":\"") + kSenha + "\"")) {
            return TRespostaDeTeste{400, "{}"};
        }
        return TRespostaDeTeste{200, QByteArray("{\"dados\":{\"numero\":\"") + kNumero +
                                         "\",\"razsoc\":\"Padaria Teste\",\"produtos\":["
                                         "{\"codigo\":\"VE\",\"descricao\":\"Sistema VE\"}]}}"};
    });
    api.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
             TRespostaDeTeste{200, R"({"dados":[{"modulo":"VE","versao":"3.2","datapub":"2026-12-01T14:30:00.000Z"}]})"});
    api.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
    const QByteArray configuracao = "[WebAPI]\r\nHost=" + api.Host().toLatin1() + "\r\n" + nginx.SecoesDeConfiguracao();

    const QString saidaDoCurl = trabalho.filePath(QStringLiteral("curl"));
    const QStringList argumentosDoCurl = ArgumentosDoCurl(trabalho.filePath(QStringLiteral("curl.conf")), saidaDoCurl, nginx, caminhos);
    const QString copiaDoCp = trabalho.filePath(QStringLiteral("cp"));

    // Wall and processor time of one child program, which must end with 0.
    const auto medirFilho = [](const QString& programa, const QStringList& argumentos, const QProcessEnvironment& ambiente,
                               double& processadorMs) {
        QProcess processo;
        processo.setProcessEnvironment(ambiente);
        processo.setStandardOutputFile(QProcess::nullDevice());
        processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double antes = Processador(RUSAGE_CHILDREN);
        QElapsedTimer relogio;
        relogio.start();
        processo.start(programa, argumentos);
        const bool terminou = processo.waitForFinished(-1);
        const double ms = static_cast<double>(relogio.nsecsElapsed()) / 1e6;
        processadorMs = Processador(RUSAGE_CHILDREN) - antes;
        return terminou && processo.exitStatus() == QProcess::NormalExit && processo.exitCode() == 0 ? ms : -1.0;
    };
    const QString console = QCoreApplication::applicationDirPath() + QStringLiteral("/ob-console");
    const auto ambienteDaAplicacao = [&](const QString& aplicacao, const QString& temporaria) {
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("ORBITEL_DIRETORIO"), aplicacao);
        ambiente.insert(QStringLiteral("TMPDIR"), temporaria);
        ambiente.insert(QStringLiteral("XDG_RUNTIME_DIR"), execucao.path());
        ambiente.insert(QStringLiteral("XDG_DATA_HOME"), execucao.path());
        ambiente.insert(QStringLiteral("ORBITEL_SENHA"), QString::fromLatin1(kSenha));
        ambiente.remove(QStringLiteral("AMBIENTE_SISTEMA"));
        return ambiente;
    };
    const QProcessEnvironment ambienteDoSistema = QProcessEnvironment::systemEnvironment();

    double ignorado = 0;
    if (medirFilho(QStringLiteral("curl"), argumentosDoCurl, ambienteDoSistema, ignorado) < 0) {
        qFatal("curl failed"); // and warms the server's page cache for both
    }
    // Its pages written back now, not by the kernel's threads during the first round.
    if (medirFilho(QStringLiteral("sync"), {QStringLiteral("--file-system"), saidaDoCurl}, ambienteDoSistema, ignorado) < 0) {
        qFatal("sync failed");
    }
    const QString cargaAntes = Carga();
    QString falha;
    std::vector<double> tempoNosso, tempoCurl, tempoCp, tempoSync, tempoStatus, cpuNosso, cpuCurl, cpuCp, cpuSync;
    std::vector<double> nucleoNosso, nucleoCurl, cpuCurlComDisco, tempoSyncDoCurl;
    for (int i = 0; i < repeticoes && falha.isEmpty(); ++i) {
        const QString aplicacao = trabalho.filePath(QStringLiteral("aplicacao%1/").arg(i));
        const QString temporaria = trabalho.filePath(QStringLiteral("tmp%1").arg(i));
        QDir().mkpath(aplicacao);
        QDir().mkpath(temporaria);
        PrepararAplicacao(aplicacao, configuracao);
        pe.versaoDoProduto = {3, 1, 0, 0};
        {
            QFile antigo(aplicacao + QStringLiteral("VE.exe"));
            antigo.open(QIODevice::WriteOnly);
            antigo.write(pe.Gerar() + "antigo");
        }
        const QProcessEnvironment ambiente = ambienteDaAplicacao(aplicacao, temporaria);
        const QString pastaDeDownload = temporaria + QLatin1Char('/') + TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria();
        double processador = 0;
        const double status = medirFilho(console, {QStringLiteral("--numero"), QString::fromLatin1(kNumero), QStringLiteral("status")},
                                         ambiente, processador);
        const double nucleoAntes = ProcessadorDoNucleo();
        const double nosso = medirFilho(console, {QStringLiteral("--numero"), QString::fromLatin1(kNumero), QStringLiteral("atualizar")},
                                        ambiente, processador);
        nucleoNosso.push_back(ProcessadorDoNucleo() - nucleoAntes);
        if (status < 0 || nosso < 0) {
            falha = QStringLiteral("o console falhou (veja %1orbitel_logs)").arg(aplicacao);
            break;
        }
        falha = ConferirInstalacao(aplicacao, pastaDeDownload, esperados);
        QProcess historico;
        historico.setProcessEnvironment(ambiente);
        historico.start(console, {QStringLiteral("historico"), QStringLiteral("--limite"), QStringLiteral("1")});
        historico.waitForFinished(-1);
        if (falha.isEmpty() && !historico.readAllStandardOutput().contains("VE")) {
            falha = QStringLiteral("a execução não ficou no histórico");
        }
        tempoStatus.push_back(status);
        tempoNosso.push_back(nosso);
        cpuNosso.push_back(processador);
        QDir(aplicacao).removeRecursively();
        QDir(temporaria).removeRecursively();

        QDir(saidaDoCurl).removeRecursively();
        const double nucleoAntesDoCurl = ProcessadorDoNucleo();
        tempoCurl.push_back(medirFilho(QStringLiteral("curl"), argumentosDoCurl, ambienteDoSistema, processador));
        cpuCurl.push_back(processador);
        // The run makes its files durable before it installs them; curl and cp leave that to the
        // system, whose own threads then pay for it outside their figures: a sync after each
        // brings that work inside the measured time, and the kernel's threads are counted.
        const double tempoDoSync = medirFilho(QStringLiteral("sync"), {QStringLiteral("--file-system"), saidaDoCurl}, ambienteDoSistema,
                                        processador);
        const double processadorDoSync = processador;
        nucleoCurl.push_back(ProcessadorDoNucleo() - nucleoAntesDoCurl);
        cpuCurlComDisco.push_back(cpuCurl.back() + processador);
        for (const auto& [relativo, resumo] : esperados) {
            if (Resumo(saidaDoCurl + QLatin1Char('/') + relativo) != resumo) {
                qFatal("curl fetched a wrong %s", qPrintable(relativo));
            }
        }
        tempoCp.push_back(medirFilho(QStringLiteral("cp"), {QStringLiteral("-a"), saidaDoCurl, copiaDoCp}, ambienteDoSistema, processador));
        cpuCp.push_back(processador);
        const double outroSync =
            medirFilho(QStringLiteral("sync"), {QStringLiteral("--file-system"), copiaDoCp}, ambienteDoSistema, processador);
        tempoSync.push_back(tempoDoSync < 0 || outroSync < 0 ? -1.0 : tempoDoSync + outroSync);
        tempoSyncDoCurl.push_back(tempoDoSync);
        cpuSync.push_back(processadorDoSync + processador);
        QDir(copiaDoCp).removeRecursively();
        if (tempoCurl.back() < 0 || tempoCp.back() < 0 || tempoSync.back() < 0) {
            qFatal("curl, cp or sync failed");
        }
        std::printf("  rodada %d: ob-console atualizar %.0f ms (processador %.0f ms, nucleo %.0f ms), curl %.0f ms (%.0f ms), "
                    "curl + sync -f nucleo %.0f ms, cp -a %.0f ms (%.0f ms)\n",
                    i + 1, nosso, cpuNosso.back(), nucleoNosso.back(), tempoCurl.back(), cpuCurl.back(), nucleoCurl.back(),
                    tempoCp.back(), cpuCp.back());
    }
    const double nosso = MedianaDe(tempoNosso), refCurl = MedianaDe(tempoCurl), refCp = MedianaDe(tempoCp);
    const double processador = MedianaDe(cpuNosso), processadorCurl = MedianaDe(cpuCurl), processadorCp = MedianaDe(cpuCp);
    std::printf("console: ob-console atualizar de 1 executavel + 300 x 64 KiB + 2 x 200 MiB (entrada, listas, instalacao, "
                "historico), pasta da aplicacao nova a cada execucao, mediana de %d\n",
                static_cast<int>(tempoNosso.size()));
    std::printf("  ob-console atualizar %.0f ms, curl %.0f ms + cp -a %.0f ms; ob-console status %.0f ms (parte fixa)\n", nosso,
                refCurl, refCp, MedianaDe(tempoStatus));
    std::printf("  ob-console atualizar / (curl + cp -a) = %.3f (meta <= 1.3); sem a parte fixa %.3f\n", nosso / (refCurl + refCp),
                (nosso - MedianaDe(tempoStatus)) / (refCurl + refCp));
    std::printf("  processador: ob-console %.0f ms, curl %.0f ms (%.3f, meta <= 1.2), curl + cp -a %.0f ms (%.3f)\n", processador,
                processadorCurl, processador / processadorCurl, processadorCurl + processadorCp,
                processador / (processadorCurl + processadorCp));
    std::printf("  com o disco: curl + cp -a + sync -f %.0f ms (processador %.0f ms); ob-console / isso = %.3f (processador %.3f)\n",
                refCurl + refCp + MedianaDe(tempoSync), processadorCurl + processadorCp + MedianaDe(cpuSync),
                nosso / (refCurl + refCp + MedianaDe(tempoSync)),
                processador / (processadorCurl + processadorCp + MedianaDe(cpuSync)));
    // The run's downloaded bytes are durable before they are moved into place, and moving them
    // copies nothing: curl's bytes made durable, then cp -a, is the same work.
    std::printf("  com o download no disco: curl + sync -f + cp -a %.0f ms; ob-console / isso = %.3f\n",
                refCurl + MedianaDe(tempoSyncDoCurl) + refCp, nosso / (refCurl + MedianaDe(tempoSyncDoCurl) + refCp));
    // Per round, so that the two sides of one round (the same load) are summed together.
    std::vector<double> comNucleoNosso, comNucleoCurl;
    for (std::size_t i = 0; i < cpuNosso.size() && i < cpuCurlComDisco.size(); ++i) {
        comNucleoNosso.push_back(cpuNosso[i] + nucleoNosso[i]);
        comNucleoCurl.push_back(cpuCurlComDisco[i] + nucleoCurl[i]);
    }
    if (!comNucleoNosso.empty()) {
        std::printf("  processador com o do nucleo (ate os dados no disco): ob-console %.0f ms, curl + sync -f %.0f ms (%.3f, "
                    "meta <= 1.2)\n",
                    MedianaDe(comNucleoNosso), MedianaDe(comNucleoCurl), MedianaDe(comNucleoNosso) / MedianaDe(comNucleoCurl));
    }
    std::printf("  carga da maquina (/proc/loadavg): antes %s, depois %s\n", qPrintable(cargaAntes), qPrintable(Carga()));
    if (!falha.isEmpty()) {
        std::printf("  FALHOU: %s\n", qPrintable(falha));
    }
    return falha.isEmpty() ? 0 : 1;
}

// Runs in a process of its own, so the figure is this download's and nothing else's.
int MemoriaFilho(const QString& aplicacao, const QString& temporaria)
{
    qputenv("ORBITEL_DIRETORIO", QFile::encodeName(aplicacao));
    qputenv("TMPDIR", QFile::encodeName(temporaria));
    if (!BaixarModulo(QStringLiteral("GRANDE"))) {
        return 1;
    }
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    std::printf("%ld\n", uso.ru_maxrss);
    return 0;
}

int Memoria()
{
    QTemporaryDir trabalho;
    const QString repositorio = trabalho.filePath(QStringLiteral("repositorio/orbitel/orbitel/"));
    const qint64 tamanho = 1024 * kMiB;
    GerarArquivo(repositorio + QStringLiteral("EXE/grande.bin"), tamanho, 7);
    const TConteudos esperados{{QStringLiteral("EXE/grande.bin"), Resumo(repositorio + QStringLiteral("EXE/grande.bin"))}};
    QFile lista(repositorio + QStringLiteral("VERSOES_PARA_OB/GRANDE_VT.ini"));
    QDir().mkpath(QFileInfo(lista).absolutePath());
    lista.open(QIODevice::WriteOnly);
    lista.write(kCabecalho + LinhaDaLista(QStringLiteral("EXE"), QStringLiteral("grande.bin"), tamanho));
    lista.close();
    TServidorNginx nginx(trabalho.filePath(QStringLiteral("repositorio")));
    if (!nginx.Iniciado()) {
        std::fprintf(stderr, "%s\n", qPrintable(nginx.Erro()));
        return 1;
    }
    const QString aplicacao = trabalho.filePath(QStringLiteral("aplicacao"));
    PrepararAplicacao(aplicacao, nginx.SecoesDeConfiguracao());
    const QString temporaria = trabalho.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporaria);
    qputenv("TMPDIR", QFile::encodeName(temporaria));
    const QString pastaDeDownload =
        temporaria + QLatin1Char('/') + TBaixarArquivos(QStringLiteral("VT"), {}).NomeDaPastaTemporaria();

    QProcess filho;
    filho.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    filho.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("memoria-filho"), aplicacao, temporaria});
    filho.waitForFinished(-1);
    const qint64 picoKiB = filho.readAllStandardOutput().trimmed().toLongLong();
    QString falha = filho.exitCode() == 0 ? ConferirInstalacao(aplicacao, pastaDeDownload, esperados)
                                          : QStringLiteral("a execução falhou");
    std::printf("memoria: 1 arquivo de 1 GiB, baixado e instalado\n");
    std::printf("  pico de memoria residente %.1f MiB (meta < 80 MiB)\n", static_cast<double>(picoKiB) / 1024);
    if (!falha.isEmpty()) {
        std::printf("  FALHOU: %s\n", qPrintable(falha));
    }
    return falha.isEmpty() ? 0 : 1;
}

// A 200 MiB file whose transfer breaks off at half (the relay drops the connection after 100 MiB
// went to the client), then the next attempt: what nginx sent again ($body_bytes_sent of the
// second request) against the file's size (target: at most 55%), and the file whole afterwards.
// The first attempt is made with no retry, so the second one starts from the kept part and its
// record, as a later run would.
int Retomada()
{
    QTemporaryDir trabalho;
    const QString repositorio = trabalho.filePath(QStringLiteral("repositorio/orbitel/orbitel/"));
    const qint64 tamanho = 200 * kMiB;
    GerarArquivo(repositorio + QStringLiteral("EXE/grande.bin"), tamanho, 11);
    const QByteArray esperado = Resumo(repositorio + QStringLiteral("EXE/grande.bin"));
    TServidorNginx nginx(trabalho.filePath(QStringLiteral("repositorio")));
    if (!nginx.Iniciado()) {
        std::fprintf(stderr, "%s\n", qPrintable(nginx.Erro()));
        return 1;
    }
    TProxyComAtraso rele(nginx.Porta(), 0);
    rele.CortarProximaConexaoApos(tamanho / 2);
    const QString aplicacao = trabalho.filePath(QStringLiteral("aplicacao"));
    PrepararAplicacao(aplicacao, "[Repositorio]\r\nHost=" + rele.Host().toLatin1() +
                                     "\r\nNovasTentativas=0\r\n[TLS]\r\nCertificadosCA=" +
                                     QFile::encodeName(TServidorNginx::ArquivoDaCA()) + "\r\n");
    const QString pasta = trabalho.filePath(QStringLiteral("download"));
    const TArquivoRemoto arquivo{pasta, QStringLiteral("EXE"), QStringLiteral("grande.bin"), tamanho, true};
    const auto baixar = [&arquivo]() -> QString {
        TTransporteHttps transporte;
        transporte.CriarConexao();
        try {
            transporte.DownloadArquivos(arquivo);
        } catch (const EErro& erro) {
            return erro.Mensagem();
        }
        return {};
    };

    QString falha;
    const QString primeira = baixar();
    const QStringList depoisDaPrimeira = nginx.Acessos();
    QElapsedTimer relogio;
    relogio.start();
    const QString segunda = baixar();
    const double segundaMs = static_cast<double>(relogio.nsecsElapsed()) / 1e6;
    const QStringList acessos = nginx.Acessos();
    if (primeira.isEmpty()) {
        falha = QStringLiteral("a primeira tentativa não foi cortada");
    } else if (!segunda.isEmpty()) {
        falha = QStringLiteral("a segunda tentativa falhou: %1").arg(segunda);
    } else if (Resumo(pasta + QStringLiteral("/grande.bin")) != esperado) {
        falha = QStringLiteral("o arquivo continuado difere do publicado");
    } else if (acessos.size() != depoisDaPrimeira.size() + 1) {
        falha = QStringLiteral("a segunda tentativa fez %1 pedidos").arg(acessos.size() - depoisDaPrimeira.size());
    }
    // "<connection> <request> <status> <path> <encoding> <body bytes sent>"
    const auto campo = [](const QString& linha, int i) { return linha.section(QLatin1Char(' '), i, i); };
    const QString pedidoDaSegunda = acessos.value(depoisDaPrimeira.size());
    const qint64 reenviados = campo(pedidoDaSegunda, 5).toLongLong();
    const double fracao = static_cast<double>(reenviados) / static_cast<double>(tamanho);
    if (falha.isEmpty() && (campo(pedidoDaSegunda, 2) != QStringLiteral("206") || fracao > 0.55)) {
        falha = QStringLiteral("a segunda tentativa não continuou a parte: %1").arg(pedidoDaSegunda);
    }
    std::printf("retomada: 1 arquivo de 200 MiB cortado na metade (rele sem atraso), depois a tentativa seguinte\n");
    std::printf("  primeira: %s enviados pelo nginx (status %s); segunda: status %s, %lld bytes enviados de novo, %.0f ms\n",
                qPrintable(campo(depoisDaPrimeira.value(depoisDaPrimeira.size() - 1), 5)),
                qPrintable(campo(depoisDaPrimeira.value(depoisDaPrimeira.size() - 1), 2)),
                qPrintable(campo(pedidoDaSegunda, 2)), static_cast<long long>(reenviados), segundaMs);
    std::printf("  enviados de novo / tamanho = %.3f (meta <= 0.55)\n", fracao);
    if (!falha.isEmpty()) {
        std::printf("  FALHOU: %s\n", qPrintable(falha));
    }
    return falha.isEmpty() ? 0 : 1;
}

class TProgressoNulo final : public IProgressoDoDownload
{
public:
    void Posicao(qint64) override {}
    void Maximo(qint64) override {}
    void Contador(const QString& texto) override { m_ultimo = texto; }
    void NomeArquivo(const QString& texto) override { m_ultimo = texto; }
    void RotulosVisiveis(bool) override {}
    QString m_ultimo;
};

int Planejamento(int repeticoes)
{
    QTemporaryDir trabalho;
    const QString aplicacao = trabalho.filePath(QStringLiteral("aplicacao"));
    PrepararAplicacao(aplicacao, QByteArray("[Repositorio]\r\nHost=localhost:1\r\n"));
    qputenv("TMPDIR", QFile::encodeName(trabalho.filePath(QStringLiteral("tmp"))));
    QDir().mkpath(trabalho.filePath(QStringLiteral("tmp")));
    QStringList linhas = QString::fromLatin1(kCabecalho).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    constexpr int kArquivos = 20000;
    for (int i = 0; i < kArquivos; ++i) {
        const QString sub = QStringLiteral("Modulo%1").arg(i % 40);
        const QString nome = QStringLiteral("arquivo%1.dll").arg(i, 5, 10, QLatin1Char('0'));
        GerarArquivo(aplicacao + QLatin1Char('/') + sub + QLatin1Char('/') + nome, 100 + i % 900,
                     static_cast<quint32>(i));
        linhas << QStringLiteral(R"(EXE\%1;%2;{app}\%1;01/01/2020 00:00:00;%3)")
                      .arg(sub, nome)
                      .arg(100 + i % 900);
    }

    TProgressoNulo progresso;
    TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("BENCH=N")}, &progresso);
    motor.CriarPastaTemporaria();
    bool nadaABaixar = true;
    const auto nosso = [&] {
        try {
            // Anything it wanted to fetch would fail on the closed port and raise.
            motor.ProcessarListaDoModulo(QStringLiteral("BENCH"), linhas);
        } catch (const EErro& erro) {
            std::fprintf(stderr, "%s\n", qPrintable(erro.Mensagem()));
            nadaABaixar = false;
        }
    };
    const auto find = [&] {
        QProcess processo;
        processo.setStandardOutputFile(QProcess::nullDevice());
        processo.start(QStringLiteral("find"), {aplicacao, QStringLiteral("-type"), QStringLiteral("f"),
                                                QStringLiteral("-printf"), QStringLiteral("%s %T@\\n")});
        processo.waitForFinished(-1);
    };
    nosso();
    find();
    std::vector<double> tempoNosso, tempoFind;
    for (int i = 0; i < repeticoes; ++i) {
        tempoNosso.push_back(Medir(nosso));
        tempoFind.push_back(Medir(find));
    }
    const double nos = MedianaDe(tempoNosso), ref = MedianaDe(tempoFind);
    std::printf("planejamento: lista de %d linhas, tudo atual, mediana de %d\n", kArquivos, repeticoes);
    std::printf("  ProcessarListaDoModulo %.1f ms, find -printf %.1f ms\n", nos, ref);
    std::printf("  nosso / find = %.2f (meta <= 3)%s\n", nos / ref, nadaABaixar ? "" : "  FALHOU");
    return nadaABaixar ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // As the program does: the figure is the program's.
    PrepararLacoDeEventos();
    QCoreApplication app(argc, argv);
    const QStringList argumentos = app.arguments();
    const QString modo = argumentos.value(1);
    if (modo == QStringLiteral("memoria-filho")) {
        return MemoriaFilho(argumentos.value(2), argumentos.value(3));
    }
    const int repeticoes = std::max(1, argumentos.value(2, QStringLiteral("5")).toInt());
    int falhas = 0;
    if (modo.isEmpty() || modo == QStringLiteral("vazao")) {
        const QString parte = argumentos.value(3);
        falhas += Vazao(std::min(repeticoes, 5), false, parte != QStringLiteral("grandes"),
                        parte != QStringLiteral("pequenos"));
    }
    if (modo == QStringLiteral("console")) {
        falhas += Console(std::min(repeticoes, 5));
    }
    if (modo == QStringLiteral("vazao-motor")) {
        falhas += Vazao(repeticoes, true, true, true);
    }
    if (modo.isEmpty() || modo == QStringLiteral("memoria")) {
        falhas += Memoria();
    }
    if (modo.isEmpty() || modo == QStringLiteral("retomada")) {
        falhas += Retomada();
    }
    if (modo.isEmpty() || modo == QStringLiteral("planejamento")) {
        falhas += Planejamento(repeticoes);
    }
    return falhas == 0 ? 0 : 1;
}
