#include "comum/ServidorNginx.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "app/ArquivoIniLogin.h"
#include "download/Historico.h"
#include "support/Arquivo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <memory>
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
    // The program's own version, as it reads it (3.1 for 3.1.0.0): no newer one is published, so
    // no start tries to update itself.
    const QString versao = TArquivo::VersaoDoArquivo(pasta.Arquivo(QStringLiteral("OB.exe")));
    servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"),
                  TRespostaDeTeste{200, R"({"versao":")" + versao.toLatin1() + R"("})"});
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

// The listener window's test requests, numbered as the program takes them.
enum class TPedidoDeTeste : WPARAM { Sair = 0, BaixarAgora = 1, Validar = 2 };

HWND Ouvinte(qint64 processo)
{
    for (HWND janela : TodasAsJanelas(processo)) {
        if (Classe(janela) == QStringLiteral("OrbitelOuvinte")) {
            return janela;
        }
    }
    return nullptr;
}

// Asks until the program takes the request: it refuses one while its window is still busy, as
// a click would then do nothing.
bool Pedir(qint64 processo, TPedidoDeTeste pedido)
{
    const QDeadlineTimer prazo(120000);
    while (!prazo.hasExpired()) {
        DWORD_PTR aceito = 0;
        if (HWND ouvinte = Ouvinte(processo);
            ouvinte != nullptr && SendMessageTimeoutW(ouvinte, WM_APP + 502, static_cast<WPARAM>(pedido), 0, SMTO_ABORTIFHUNG, 5000, &aceito) != 0 &&
            aceito == 1) {
            return true;
        }
        QTest::qWait(200);
    }
    return false;
}

// The program's message box: on top of everything, and not a tool window as the new-version
// notice is.
HWND Caixa(qint64 processo)
{
    for (const TJanela& janela : Janelas(processo)) {
        const LONG_PTR estilo = GetWindowLongPtrW(janela.alca, GWL_EXSTYLE);
        if (janela.titulo == QStringLiteral("Orbitel") && (estilo & WS_EX_TOPMOST) != 0 && (estilo & WS_EX_TOOLWINDOW) == 0) {
            return janela.alca;
        }
    }
    return nullptr;
}

// Answers the box as a user does at the keyboard: "S" for "Sim", Enter for its default button.
bool Responder(qint64 processo, UINT tecla, wchar_t caractere)
{
    HWND caixa = nullptr;
    const QDeadlineTimer prazo(120000);
    while ((caixa = Caixa(processo)) == nullptr && !prazo.hasExpired()) {
        QTest::qWait(100);
    }
    if (caixa == nullptr) {
        return false;
    }
    const LPARAM varredura = static_cast<LPARAM>(MapVirtualKeyW(tecla, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(caixa, WM_KEYDOWN, tecla, varredura | 1);
    PostMessageW(caixa, WM_CHAR, caractere, varredura | 1);
    PostMessageW(caixa, WM_KEYUP, tecla, varredura | 1 | (LPARAM(1) << 30) | (LPARAM(1) << 31));
    while (IsWindow(caixa) && IsWindowVisible(caixa) && !prazo.hasExpired()) {
        QTest::qWait(100);
    }
    return !IsWindowVisible(caixa);
}

QByteArray Conteudo(const TPastaDeAplicacaoDeTeste& pasta, const QString& nome)
{
    QFile arquivo(pasta.Arquivo(nome));
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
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

    // The repository the exit test updates from and repairs against, served by nginx.
    void initTestCase()
    {
        GravarRepositorioDeDoisModulos(m_repositorio.path() + QStringLiteral("/orbitel/orbitel/"));
    }

    // Signed in, after a real update and a repair, with the table reloaded on a worker task,
    // the program ends by itself when asked: through the tray's "Sair" (the listener's test
    // request) and as Windows asks at log-off. It could hang for good at exit, in the C++
    // runtime's unloading, one exit in a few, after work had run on the worker threads; and
    // with the new-version notice on screen it did not end at all.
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
        if (!m_nginx) {
            m_nginx = std::make_unique<TServidorNginx>(m_repositorio.path());
        }
        QVERIFY2(m_nginx->Iniciado(), qPrintable(m_nginx->Erro()));
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        QVERIFY(PrepararClienteComSenhaSalva(pasta, servidor));
        // Two modules: VE one version behind and flagged slow (so "Baixar agora" asks), FI up
        // to date with its library damaged (so the repair has something to mend).
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"),
                      TRespostaDeTeste{200, R"({"dados":{"numero":"12345678000195","razsoc":"Padaria","produtos":[{"codigo":"VE"},{"codigo":"FI"}]}})"});
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                      TRespostaDeTeste{200, R"({"dados":[)"
                                            R"({"modulo":"VE","versao":"3.2","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":true},)"
                                            R"({"modulo":"FI","versao":"1.00","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false}]})"});
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), "[WebAPI]\r\nHost=" + servidor.Host().toLatin1() + "\r\n" + m_nginx->SecoesDeConfiguracao());
        pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 1) + "antigo");
        pasta.Escrever(QStringLiteral("FI.exe"), Modulo(1, 0));
        pasta.Escrever(QStringLiteral("FI.dll"), "estragado");

        QProcess programa;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("ORBITEL_TESTE_PEDIDOS_PELO_OUVINTE"), QStringLiteral("1"));
        programa.setProcessEnvironment(ambiente);
        programa.start(pasta.Arquivo(QStringLiteral("OB.exe")), {QStringLiteral("show")});
        QVERIFY(programa.waitForStarted());
        const auto terminar = qScopeGuard([&programa] {
            programa.kill();
            programa.waitForFinished();
        });
        QTRY_COMPARE_WITH_TIMEOUT(Quantas(programa.processId(), kPrincipal), 1, 120000);

        // "Baixar agora", and "Sim" to the question about the slow module. The files are read
        // only while the program waits for an answer: a file held open here is one Windows will
        // not let the program replace.
        QVERIFY(Pedir(programa.processId(), TPedidoDeTeste::BaixarAgora));
        QVERIFY(Responder(programa.processId(), 'S', L's'));
        // "Validar", taken once the run and the table's reload are over; its question waits.
        QVERIFY(Pedir(programa.processId(), TPedidoDeTeste::Validar));
        const QStringList historico = TArquivoHistorico().CarregarHistorico();
        QCOMPARE(historico.size(), 1);
        QVERIFY(historico.constFirst().endsWith(QStringLiteral("|VE|Atualização|3.1|3.2")));
        QCOMPARE(Conteudo(pasta, QStringLiteral("VE.exe")), Modulo(3, 2));
        // "Sim"; the closing box comes once the pass is over; the damaged library is whole again.
        QVERIFY(Responder(programa.processId(), 'S', L's'));
        QVERIFY(Responder(programa.processId(), VK_RETURN, L'\r'));
        QCOMPARE(Conteudo(pasta, QStringLiteral("FI.dll")), QByteArray(70000, 'f'));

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
            DWORD_PTR aceito = 0;
            QVERIFY(SendMessageTimeoutW(Ouvinte(programa.processId()), WM_APP + 502, static_cast<WPARAM>(TPedidoDeTeste::Sair), 0,
                                        SMTO_ABORTIFHUNG, 5000, &aceito) != 0);
            QCOMPARE(aceito, DWORD_PTR(1));
        }
        // The bound only keeps a hung program from holding the suite; the time is printed.
        QVERIFY2(programa.waitForFinished(60000), "the program did not end");
        qInfo("ended %.1f s after the request", double(relogio.elapsed()) / 1000);
        QCOMPARE(programa.exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.exitCode(), 0);
    }

private:
    QTemporaryDir m_repositorio;
    std::unique_ptr<TServidorNginx> m_nginx;
};

QTEST_MAIN(TstFumacaOb)
#include "tst_fumaca_ob.moc"
