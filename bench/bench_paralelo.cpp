// Many small files from a distant server: 300 files of 64 KiB from nginx behind a relay that
// delays every byte 25 ms each way (a 50 ms round trip, as a customer's link to the maker's
// servers), fetched by the download engine against curl fetching the same addresses one after
// the other over one connection through the same relay (target: ours / curl <= 0.35). Both
// results are checked byte for byte: a run that fetched the wrong thing, or nothing, fails.
// Figures are medians of a few repetitions (default 3); the folders go to $TMPDIR (or /tmp).
//   build/<preset>/bin/bench_paralelo [repetições] [atraso em ms de cada sentido]

#include "ApresentadorDeTerminal.h"
#include "Medicao.h"
#include "comum/ServidorNginx.h"
#include "support/ProxyComAtraso.h"

#include "download/BaixarArquivos.h"
#include "support/LacoDeEventos.h"
#include "support/Mensagens.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kArquivos = 300;
constexpr qint64 kTamanho = 64 * 1024;

QByteArray Conteudo(int indice)
{
    QByteArray dados(kTamanho, Qt::Uninitialized);
    quint64 x = static_cast<quint64>(indice + 1) * 0x9E3779B97F4A7C15ULL;
    for (char& c : dados) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return dados;
}

QString Nome(int indice) { return QStringLiteral("p%1.bin").arg(indice, 3, 10, QLatin1Char('0')); }

void Gravar(const QString& caminho, const QByteArray& dados)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(dados) != dados.size()) {
        qFatal("cannot write %s", qPrintable(caminho));
    }
}

// Every file in `pasta` with its exact bytes.
bool Conferir(const QString& pasta)
{
    for (int i = 0; i < kArquivos; ++i) {
        QFile arquivo(pasta + QLatin1Char('/') + Nome(i));
        if (!arquivo.open(QIODevice::ReadOnly) || arquivo.readAll() != Conteudo(i)) {
            std::fprintf(stderr, "%s: ausente ou diferente\n", qPrintable(arquivo.fileName()));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    PrepararLacoDeEventos(); // as the program does
    QCoreApplication app(argc, argv);
    const int repeticoes = std::max(1, app.arguments().value(1, QStringLiteral("3")).toInt());
    const int atrasoMs = std::max(0, app.arguments().value(2, QStringLiteral("25")).toInt());

    QTemporaryDir trabalho;
    const QString repositorio = trabalho.filePath(QStringLiteral("repositorio/orbitel/orbitel/"));
    QByteArray lista = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
    QFile configuracaoDoCurl(trabalho.filePath(QStringLiteral("curl.conf")));
    for (int i = 0; i < kArquivos; ++i) {
        Gravar(repositorio + QStringLiteral("EXE/") + Nome(i), Conteudo(i));
        lista += "EXE;" + Nome(i).toUtf8() + ";{app};01/01/2020 00:00:00;" + QByteArray::number(kTamanho) + "\r\n";
    }
    Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/BENCH_VT.ini"), lista);

    TServidorNginx nginx(trabalho.filePath(QStringLiteral("repositorio")));
    if (!nginx.Iniciado()) {
        std::fprintf(stderr, "%s\n", qPrintable(nginx.Erro()));
        return 1;
    }
    TProxyComAtraso proxy(nginx.Porta(), atrasoMs);

    const QString aplicacao = trabalho.filePath(QStringLiteral("aplicacao"));
    Gravar(aplicacao + QStringLiteral("/ConfigOrbitel.ini"),
           "[Repositorio]\r\nHost=" + proxy.Host().toLatin1() + "\r\n[TLS]\r\nCertificadosCA=" +
               QFile::encodeName(TServidorNginx::ArquivoDaCA()) + "\r\n");
    qputenv("ORBITEL_DIRETORIO", QFile::encodeName(aplicacao));
    // The transfer alone: the files stay in the run's temporary folder, where they are checked.
    TBaixarArquivos::EtapaDeInstalacao() = [](const TPlanoDeInstalacao&, const std::function<void()>&) {};

    const QString pastaDoCurl = trabalho.filePath(QStringLiteral("curl"));
    configuracaoDoCurl.open(QIODevice::WriteOnly);
    for (int i = 0; i < kArquivos; ++i) {
        configuracaoDoCurl.write("url = \"https://" + proxy.Host().toUtf8() + "/orbitel/orbitel/EXE/" + Nome(i).toUtf8() +
                                 "\"\noutput = \"" + QFile::encodeName(pastaDoCurl + QLatin1Char('/') + Nome(i)) + "\"\n");
    }
    configuracaoDoCurl.close();
    const QStringList argumentosDoCurl{QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                                       QStringLiteral("--create-dirs"), QStringLiteral("--tlsv1.2"), QStringLiteral("--tls-max"),
                                       QStringLiteral("1.2"), QStringLiteral("--cacert"), TServidorNginx::ArquivoDaCA(),
                                       QStringLiteral("--config"), configuracaoDoCurl.fileName()};
    bool ok = true;
    const auto curl = [&] {
        QDir(pastaDoCurl).removeRecursively();
        if (QProcess::execute(QStringLiteral("curl"), argumentosDoCurl) != 0) {
            std::fprintf(stderr, "curl falhou\n");
            ok = false;
        }
    };
    int execucao = 0;
    QString pastaDoMotor;
    const auto nosso = [&] {
        const QString temporaria = trabalho.filePath(QStringLiteral("tmp%1").arg(execucao++));
        QDir().mkpath(temporaria);
        qputenv("TMPDIR", QFile::encodeName(temporaria));
        auto terminal = std::make_shared<TApresentadorDeTerminal>();
        DefinirApresentadorDeMensagens(terminal);
        TBaixarArquivos motor(QStringLiteral("VT"), {QStringLiteral("BENCH=N")});
        motor.Baixar();
        DefinirApresentadorDeMensagens(nullptr);
        ok = ok && !terminal->m_houve;
        pastaDoMotor = motor.PastaTemp();
    };

    std::vector<double> tempoNosso, tempoCurl;
    for (int i = 0; i < repeticoes; ++i) {
        tempoCurl.push_back(Medir(curl));
        ok = Conferir(pastaDoCurl) && ok;
        tempoNosso.push_back(Medir(nosso));
        ok = Conferir(pastaDoMotor) && ok;
        QDir(QFileInfo(pastaDoMotor).absolutePath()).removeRecursively();
    }
    const double nos = MedianaDe(tempoNosso), ref = MedianaDe(tempoCurl);
    std::printf("paralelo: %d x 64 KiB, %d ms de atraso em cada sentido (ida e volta %d ms), mediana de %d\n", kArquivos,
                atrasoMs, 2 * atrasoMs, repeticoes);
    std::printf("  motor %.0f ms, curl um depois do outro numa conexao %.0f ms, conexoes no relay: %d\n", nos, ref,
                proxy.Conexoes());
    std::printf("  motor / curl = %.3f (meta <= 0.35)%s\n", nos / ref, ok ? "" : "  FALHOU");
    return ok ? 0 : 1;
}
