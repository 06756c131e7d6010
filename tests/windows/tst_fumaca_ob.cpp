#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "app/ArquivoIniLogin.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <windows.h>

#include <optional>
#include <vector>

namespace {

// The sizes the program's two windows have on screen.
const QSize kPrincipal(794, 621);
const QSize kLogin(406, 611);

struct TJanela
{
    HWND alca;
    QString titulo;
    QSize tamanho;
};

// The visible top-level windows of a process, as the desktop has them.
std::vector<TJanela> Janelas(qint64 processo)
{
    struct TColeta
    {
        DWORD processo;
        std::vector<TJanela> janelas;
    } coleta{static_cast<DWORD>(processo), {}};
    EnumWindows(
        [](HWND janela, LPARAM dados) -> BOOL {
            auto* c = reinterpret_cast<TColeta*>(dados);
            DWORD dono = 0;
            GetWindowThreadProcessId(janela, &dono);
            if (dono == c->processo && IsWindowVisible(janela)) {
                wchar_t titulo[256] = {};
                GetWindowTextW(janela, titulo, 255);
                RECT area{};
                GetClientRect(janela, &area);
                c->janelas.push_back({janela, QString::fromWCharArray(titulo), QSize(area.right - area.left, area.bottom - area.top)});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&coleta));
    return coleta.janelas;
}

int Quantas(qint64 processo, QSize tamanho)
{
    int quantas = 0;
    for (const TJanela& janela : Janelas(processo)) {
        quantas += janela.titulo == QStringLiteral("Orbitel") && janela.tamanho == tamanho ? 1 : 0;
    }
    return quantas;
}

std::optional<TPedidoRecebido> Pedido(const TServidorHttpsDeTeste& servidor, const QString& final)
{
    for (const TPedidoRecebido& pedido : servidor.Pedidos()) {
        if (pedido.caminho.endsWith(final)) {
            return pedido;
        }
    }
    return std::nullopt;
}

// Every top-level window of a process, hidden ones too (the instance's listener among them).
std::vector<HWND> TodasAsJanelas(qint64 processo)
{
    struct TColeta
    {
        DWORD processo;
        std::vector<HWND> janelas;
    } coleta{static_cast<DWORD>(processo), {}};
    EnumWindows(
        [](HWND janela, LPARAM dados) -> BOOL {
            auto* c = reinterpret_cast<TColeta*>(dados);
            DWORD dono = 0;
            GetWindowThreadProcessId(janela, &dono);
            if (dono == c->processo) {
                c->janelas.push_back(janela);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&coleta));
    return coleta.janelas;
}

QString Classe(HWND janela)
{
    wchar_t classe[256] = {};
    GetClassNameW(janela, classe, 255);
    return QString::fromWCharArray(classe);
}

void CopiarPasta(const QString& de, const QString& para)
{
    QDirIterator arquivos(de, QDir::Files, QDirIterator::Subdirectories);
    while (arquivos.hasNext()) {
        const QString origem = arquivos.next();
        const QString destino = para + QDir(de).relativeFilePath(origem);
        QDir().mkpath(QFileInfo(destino).path());
        if (!QFile::copy(origem, destino)) {
            qFatal("could not copy %s", qPrintable(origem));
        }
    }
}

// A customer's folder from the dist folder, with the password saved, and the web API answering
// for one module. The customer's folder has the maker's codt.dll; the dist folder leaves it out.
bool PrepararClienteComSenhaSalva(TPastaDeAplicacaoDeTeste& pasta, TServidorHttpsDeTeste& servidor)
{
    CopiarPasta(QStringLiteral(ORBITEL_DISTRIBUICAO), pasta.Caminho());
    if (!CopiarCodt(pasta)) {
        return false;
    }
    servidor.Configurar(pasta);
    servidor.Rota(QStringLiteral("/api/orbitel/v2/login"),
                  TRespostaDeTeste{200, R"({"dados":{"numero":"12345678000195","razsoc":"Padaria","produtos":[{"codigo":"VTFAT"}]}})"});
    servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":")" ORBITEL_VERSAO R"("})"});
    servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                  TRespostaDeTeste{200, R"({"dados":[{"modulo":"VTFAT","versao":"3.18","datapub":"2026-12-01T00:00:00Z"}]})"});
    servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
    {
        TArquivoIniLogin salvo;
        salvo.Login().Numero = QStringLiteral("12345678000195");
        salvo.Login().Senha = QStringLiteral("segredo");
        salvo.Salvar(true);
    }
    return true;
}

} // namespace

// The program as it ships, started for real under Windows: a customer whose sign-in was saved
// starts it, it signs in against the web API, shows the main window and loads the table; a
// second start hands over to the first and quits.
class TstFumacaOb : public QObject
{
    Q_OBJECT

private slots:
    void entraMostraATabelaESegundaInicioPassaAVez()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        QVERIFY(PrepararClienteComSenhaSalva(pasta, servidor));

        QProcess primeira;
        primeira.setProgram(pasta.Arquivo(QStringLiteral("OB.exe")));
        primeira.setArguments({QStringLiteral("show")});
        QElapsedTimer relogio;
        relogio.start();
        primeira.start();
        QVERIFY(primeira.waitForStarted());
        const auto terminar = qScopeGuard([&primeira] {
            primeira.kill();
            primeira.waitForFinished();
        });
        QTRY_COMPARE_WITH_TIMEOUT(Quantas(primeira.processId(), kPrincipal), 1, 120000);
        qInfo("main window after %.1f s", double(relogio.elapsed()) / 1000);
        QCOMPARE(Quantas(primeira.processId(), kLogin), 0);
        const std::optional<TPedidoRecebido> login = Pedido(servidor, QStringLiteral("v2/login"));
        QVERIFY(login);
        // The saved password went through codt.dll and back.
        QVERIFY(login->corpo.contains("12345678000195"));
        QVERIFY(login->corpo.contains("\"senha\":\"segredo\""));
        QTRY_VERIFY_WITH_TIMEOUT(Pedido(servidor, QStringLiteral("v1/retornarversoes")) &&
                                     Pedido(servidor, QStringLiteral("v1/retornarversoesesp")),
                                 60000);
        // For a look by eye: the window as the user sees it.
        QTest::qWait(8000); // the table fills in a few seconds after its requests under Wine
        for (const TJanela& janela : Janelas(primeira.processId())) {
            if (janela.tamanho == kPrincipal) {
                QGuiApplication::primaryScreen()->grabWindow(reinterpret_cast<WId>(janela.alca))
                    .save(QStringLiteral(ORBITEL_CAPTURA_DA_FUMACA));
            }
        }

        QProcess segunda;
        segunda.start(pasta.Arquivo(QStringLiteral("OB.exe")), {QStringLiteral("show")});
        QVERIFY(segunda.waitForFinished(120000));
        QCOMPARE(segunda.exitStatus(), QProcess::NormalExit);
        QCOMPARE(segunda.exitCode(), 0);
        QCOMPARE(primeira.state(), QProcess::Running);
        QCOMPARE(Quantas(primeira.processId(), kPrincipal), 1);
        QCOMPARE(Quantas(primeira.processId(), kLogin), 0);
    }

    // Signed in, with the table loaded on a worker task, the program ends by itself when asked:
    // through the tray's "Sair" (the listener's test request) and as Windows asks at log-off.
    // It could hang for good at exit, in the C++ runtime's unloading, one exit in a few.
    // ORBITEL_SAIDAS sets the runs of each way (1 by default).
    void terminaQuandoPedido_data()
    {
        QTest::addColumn<bool>("fimDeSessao");
        const int vezes = qEnvironmentVariableIsSet("ORBITEL_SAIDAS") ? qEnvironmentVariableIntValue("ORBITEL_SAIDAS") : 1;
        for (int vez = 1; vez <= vezes; ++vez) {
            QTest::addRow("Sair %d", vez) << false;
            QTest::addRow("fim de sessão %d", vez) << true;
        }
    }

    void terminaQuandoPedido()
    {
        QFETCH(bool, fimDeSessao);
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        QVERIFY(PrepararClienteComSenhaSalva(pasta, servidor));

        QProcess programa;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("ORBITEL_TESTE_SAIR_PELO_OUVINTE"), QStringLiteral("1"));
        programa.setProcessEnvironment(ambiente);
        programa.start(pasta.Arquivo(QStringLiteral("OB.exe")), {QStringLiteral("show")});
        QVERIFY(programa.waitForStarted());
        const auto terminar = qScopeGuard([&programa] {
            programa.kill();
            programa.waitForFinished();
        });
        QTRY_COMPARE_WITH_TIMEOUT(Quantas(programa.processId(), kPrincipal), 1, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(Pedido(servidor, QStringLiteral("v1/retornarversoesesp")), 60000);

        QElapsedTimer relogio;
        relogio.start();
        const std::vector<HWND> janelas = TodasAsJanelas(programa.processId());
        if (fimDeSessao) {
            // As Windows does at log-off: every top-level window is asked, then told.
            for (UINT mensagem : {UINT(WM_QUERYENDSESSION), UINT(WM_ENDSESSION)}) {
                for (HWND janela : janelas) {
                    DWORD_PTR resposta = 0;
                    SendMessageTimeoutW(janela, mensagem, mensagem == WM_ENDSESSION ? TRUE : 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                        5000, &resposta);
                }
            }
        } else {
            bool pedido = false;
            for (HWND janela : janelas) {
                if (Classe(janela) == QStringLiteral("OrbitelOuvinte")) {
                    pedido = PostMessageW(janela, WM_APP + 502, 0, 0) != 0;
                }
            }
            QVERIFY(pedido);
        }
        // The bound only keeps a hung program from holding the suite; the time is printed.
        QVERIFY2(programa.waitForFinished(60000), "the program did not end");
        qInfo("ended %.1f s after the request", double(relogio.elapsed()) / 1000);
        QCOMPARE(programa.exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.exitCode(), 0);
    }
};

QTEST_MAIN(TstFumacaOb)
#include "tst_fumaca_ob.moc"
