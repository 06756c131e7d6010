// The longest time the UI thread is held during a whole download run through the main window:
// 300 files of 64 KiB and one of 200 MiB from nginx on loopback, with the version lists from the
// local web API, against the longest gap of the same timer while the thread idles in the same
// run (the machine's own noise).
//   QT_QPA_PLATFORM=offscreen build/<preset>/bin/bench_execucao

#include "comum/EscritorPE.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"
#include "comum/ServidorNginx.h"

#include "mainwindow/widgets/FormPrincipal.h"
#include "support/LacoDeEventos.h"
#include "support/Mensagens.h"

#include "IntervaloDaInterface.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

// Builds a repository on disk, serves it through nginx, and sets up an application folder whose
// VE.exe is one version behind. The main window is then driven directly: it loads its data, idles
// for a baseline, and downloads, with the last two under the same gap probe. Both servers must
// exist before the configuration file is written, because that file carries their addresses. The
// run counts only if the installed VE.exe ends up equal to the published bytes.
int main(int argc, char* argv[])
{
    PrepararLacoDeEventos(); // as the program does
    QApplication app(argc, argv);
    QTemporaryDir raiz, tempoDeExecucao, temporaria;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tempoDeExecucao.path()));
    // The XDG specification wants the runtime directory open to its owner alone (mode 0700).
    QFile::setPermissions(tempoDeExecucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", QFile::encodeName(tempoDeExecucao.path()));
    qputenv("TMPDIR", QFile::encodeName(temporaria.path()));

    const QString repositorio = raiz.path() + QStringLiteral("/orbitel/orbitel/");
    TEscritorPE pe;
    pe.versaoDoProduto = {3, 2, 0, 0};
    // Kept for the whole run: these bytes are published, give the size in the list, and are
    // compared with the installed file at the end.
    const QByteArray ve = pe.Gerar();
    QByteArray lista = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
    Gravar(repositorio + QStringLiteral("EXE/VE.exe"), ve);
    lista += "EXE;VE.exe;{app};10/03/2020 12:00:00;" + QByteArray::number(ve.size()) + "\r\n";
    const QByteArray pequeno(64 * 1024, 'p');
    for (int i = 0; i < 300; ++i) {
        Gravar(repositorio + QStringLiteral("EXE/arquivo%1.dll").arg(i), pequeno);
        // 65536 is the size of `pequeno` (64 * 1024) written out, so the two must change together.
        lista += "EXE;arquivo" + QByteArray::number(i) + ".dll;{app};10/03/2020 12:00:00;65536\r\n";
    }
    Gravar(repositorio + QStringLiteral("EXE/grande.dat"), QByteArray(200 * 1024 * 1024, 'g'));
    lista += "EXE;grande.dat;{app};10/03/2020 12:00:00;" + QByteArray::number(200 * 1024 * 1024) + "\r\n";
    Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/VE_VT.ini"), lista);

    TServidorNginx nginx(raiz.path());
    if (!nginx.Iniciado()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(nginx.Erro()));
        return 1;
    }
    TServidorHttpsDeTeste api;
    api.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
             TRespostaDeTeste{200, R"({"dados":[{"modulo":"VE","versao":"3.2","datapub":"2026-12-01T14:30:00.000Z"}]})"});
    api.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
    TPastaDeAplicacaoDeTeste pasta;
    pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), "[WebAPI]\r\nHost=" + api.Host().toLatin1() + "\r\n" + nginx.SecoesDeConfiguracao());
    // The same generator now makes the installed copy: 3.1 here against the 3.2 published and
    // announced by the API, so there is an update to fetch.
    pe.versaoDoProduto = {3, 1, 0, 0};
    pasta.Escrever(QStringLiteral("VE.exe"), pe.Gerar() + "antigo");
    auto caixas = std::make_shared<TApresentadorRoteirizado>();
    TApresentadorInstalado instalado(caixas);

    auto cliente = std::make_shared<TAutenticacaoRetorno>();
    AutenticacaoRetornoJson::TProdutos produto;
    // The code matches `modulo` in the API answer and the VE_VT.ini list.
    produto.Codigo = QStringLiteral("VE");
    produto.Descricao = QStringLiteral("Sistema VE");
    cliente->Dados().Produtos().push_back(produto);
    TFORM_PRINCIPAL principal(nullptr, cliente);
    principal.DispensarPrimeiraAtivacao();
    principal.show();
    principal.CarregarDadosEmThread();

    // The probe's timer fires only while events are processed, so the idle period pumps the loop
    // for 2 s instead of sleeping.
    const double ocioso = MaiorIntervalo([] {
        QElapsedTimer espera;
        espera.start();
        while (espera.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    });
    QElapsedTimer total;
    total.start();
    const double execucao = MaiorIntervalo([&] { principal.BaixarAgora(); });
    const double duracao = static_cast<double>(total.elapsed());
    // A run that stopped early would show a flattering stall, so no figure is printed for it.
    if (pasta.Ler(QStringLiteral("VE.exe")) != ve) {
        std::fprintf(stderr, "the run did not install VE.exe\n");
        return 1;
    }
    // The floor of 0.001 avoids dividing by zero; a 12 ms stall over 4 ms of noise gives 3.00.
    // Missing the goal is only printed: the exit code stays 0.
    std::printf("whole run %.0f ms; longest UI-thread stall %.1f ms (idle noise %.1f ms, ratio %.2f); goal < 50 ms: %s\n", duracao,
                execucao, ocioso, execucao / std::max(ocioso, 0.001), execucao < 50 ? "met" : "NOT met");
    return 0;
}
