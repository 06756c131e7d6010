// Builds each window in representative states with fixed data and writes one PNG per state to
// the folder given on the command line. On Linux run it under QT_QPA_PLATFORM=offscreen; it is
// how the windows are looked at without a desktop. The Windows build draws on a display (under
// Wine, a virtual one).
//   orbitel_capturas <pasta de saída>

#include "app/widgets/FormLogin.h"
#include "database/RotinaDeBackup.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/NotificacoesSistemas.h"
#include "mainwindow/widgets/FormNotificacoes.h"
#include "download/Historico.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "mainwindow/widgets/PaginaBackup.h"
#include "mainwindow/widgets/PaginaHistorico.h"
#include "mainwindow/widgets/PaginaInstalacoes.h"
#include "support/Relogio.h"
#include "support/Sessao.h"
#include "support/widgets/Desenhados.h"
#include "support/widgets/Imagens.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The six product codes are the same, and in the same order, as the module codes in Tabela(), so
// the customer and the installations table shown in one window agree with each other.
std::shared_ptr<TAutenticacaoRetorno> Cliente()
{
    auto cliente = std::make_shared<TAutenticacaoRetorno>();
    cliente->SetAsJson(QStringLiteral(
        R"({"dados":{"numero":"12345678000195","razsoc":"Padaria e Confeitaria Pão Quente Ltda","cId":"Joinville","est":"SC",)"
        R"("email":"financeiro@paoquente.com.br","dtcad":"2014-03-17T00:00:00.000Z","tipocliente":"J",)"
        R"("produtos":[{"codigo":"VTFAT","descricao":"Faturamento"},{"codigo":"VTEST","descricao":"Estoque"},)"
        R"({"codigo":"VTFIN","descricao":"Financeiro"},{"codigo":"VTFOL","descricao":"Folha de Pagamento"},)"
        R"({"codigo":"VTNFE","descricao":"Nota Fiscal Eletrônica"},{"codigo":"VTPDV","descricao":"Frente de Caixa"}]}})"));
    return cliente;
}

// Each line holds code, name, installed version and published version. The pairs cover different
// cases: 3.17 with a newer 3.18, 3.17 with itself, "-" against 5.00, and 4.021 with nothing
// published. Two pairs tell a text comparison from a numeric one: as text 3.9 sorts after 3.10 and
// 2.107 before 2.11, while by number 10 is above 9 and 107 above 11.
TTabelaInstalacoes Tabela()
{
    TTabelaInstalacoes tabela;
    const QList<QStringList> linhas = {
        {QStringLiteral("VTFAT"), QStringLiteral("Faturamento"), QStringLiteral("3.17"), QStringLiteral("3.18")},
        {QStringLiteral("VTEST"), QStringLiteral("Estoque"), QStringLiteral("3.17"), QStringLiteral("3.17")},
        {QStringLiteral("VTFIN"), QStringLiteral("Financeiro"), QStringLiteral("3.9"), QStringLiteral("3.10")},
        {QStringLiteral("VTFOL"), QStringLiteral("Folha de Pagamento"), QStringLiteral("-"), QStringLiteral("5.00")},
        {QStringLiteral("VTNFE"), QStringLiteral("Nota Fiscal Eletrônica"), QStringLiteral("4.021"), QString()},
        {QStringLiteral("VTPDV"), QStringLiteral("Frente de Caixa"), QStringLiteral("2.107"), QStringLiteral("2.11")},
    };
    TRetornaVersoes versoes;
    for (const QStringList& l : linhas) {
        TRegistroInstalacao r;
        r.SiglaSistema = l[0];
        r.NomeSistema = l[1];
        r.VersaoCliente = l[2];
        tabela.Adicionar(r);
        // An empty fourth column keeps the module out of the version list, though its row is
        // already in the table. VTNFE is that case, so six rows meet five published versions.
        if (!l[3].isEmpty()) {
            RetornaVersoes::TDados item;
            item.Modulo = l[0];
            item.Versao = l[3];
            item.Datapub = QDateTime(QDate(2026, 12, 1), QTime(14, 30), Qt::UTC);
            versoes.Dados().push_back(item);
        }
    }
    // Applied once, after the loop, when all six rows are already in the table.
    tabela.AplicarVersoes(versoes, false);
    return tabela;
}

// Release notes as a word processor writes them.
QByteArray NotasDaVersao()
{
    return QByteArrayLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046{\\fonttbl{\\f0\\fswiss\\fcharset0 Tahoma;}"
        "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red31\\green49\\blue86;\\red192\\green0\\blue0;}\r\n"
        "\\viewkind4\\uc1\\pard\\sa120\\qc\\cf1\\b\\fs28 Estoque 3.17 \\endash  novidades\\par\r\n"
        "\\pard\\sa120\\cf0\\b0\\fs20 Esta vers\\'e3o traz \\b melhorias\\b0  e \\i corre\\'e7\\'f5es\\i0 :\\par\r\n"
        "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li720\\sa60 "
        "Invent\\'e1rio por \\ul dep\\'f3sito\\ulnone  e por lote.\\par\r\n"
        "{\\pntext\\f1\\'b7\\tab}Transfer\\u234\\'eancias entre filiais com confer\\u234\\'eancia.\\par\r\n"
        "{\\pntext\\f1\\'b7\\tab}\\cf2 Corrigido:\\cf0  saldo negativo ao cancelar uma venda.\\par\r\n"
        "\\pard\\sa120\\qr\\i\\fs16 Equipe de desenvolvimento\\i0\\par\r\n"
        "{\\pict\\pngblip\\picw10\\pich10 89504e470d0a1a0a}}\r\n");
}

// Processes pending events and then keeps the event loop turning for 50 ms, so layout and late
// updates are done before the picture is taken. grab() renders the widget itself and not the
// screen, which is why no desktop is needed. With the name "login-vazio" the file is
// login-vazio.png inside the folder, and its path is printed. A failed write ends the whole run
// through qFatal.
void Salvar(QWidget* janela, const QString& pasta, const QString& nome)
{
    QApplication::processEvents();
    QTest::qWait(50);
    const QString arquivo = pasta + QLatin1Char('/') + nome + QStringLiteral(".png");
    if (!janela->grab().save(arquivo)) {
        qFatal("não foi possível gravar %s", qPrintable(arquivo));
    }
    qInfo("%s", qPrintable(arquivo));
}

// Takes twelve pictures: two of the login, one of the main window loading, seven of it with the
// versions available, one with them unavailable, and one of the notice. Returns 2 when the folder
// is missing from the command line and 0 at the end. Each window lives in its own block, so it is
// destroyed before the next one is built.
int Capturar(int argc, char* argv[])
{
    // Comes before the argument check because QApplication takes its own options, such as
    // -platform, out of argc and argv. What remains in argv[1] is then the output folder.
    QApplication app(argc, argv);
    if (argc < 2) {
        qCritical("uso: orbitel_capturas <pasta de saída>");
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too. The result is not looked at here: a folder that cannot
    // be written to ends the run at the first Salvar().
    QDir().mkpath(pasta);
    QTemporaryDir aplicacao;
    // Set before any window is built, and pointing to a temporary folder that lasts until this
    // function returns. The release notes further down are written into this same folder.
    qputenv("ORBITEL_DIRETORIO", QFile::encodeName(aplicacao.path()));
    QTemporaryDir execucao;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(execucao.path()));
    // The runtime directory has to belong to its user alone, mode 0700, and Qt checks this on
    // Linux.
    QFile::setPermissions(execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Makes this hook answer true whatever the platform, so the pictures do not depend on the
    // machine having a system tray.
    TSessao::BandejaDisponivel = [] { return true; };
    CarregarFontes();

    {
        TFORM_LOGIN login;
        login.show();
        Salvar(&login, pasta, QStringLiteral("login-vazio"));
        // Fields are looked up by object name and used straight away, so renaming one in the form
        // means renaming it here as well.
        login.findChild<QLineEdit*>(QStringLiteral("ED_NUMERO"))->setText(QStringLiteral("12.345.678/0001-95"));
        login.findChild<QLineEdit*>(QStringLiteral("ED_SENHA"))->setText(QStringLiteral("segredo"));
        Salvar(&login, pasta, QStringLiteral("login-preenchido"));
    }

    const auto cliente = Cliente();
    {
        TFORM_PRINCIPAL principal(nullptr, cliente);
        // Called before show(), since it is showing the window that can bring its first
        // activation.
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.DesabilitarBaixar();
        principal.DesabilitarRecarregar();
        principal.DesabilitarValidar();
        principal.findChild<TIndicadorCarregando*>(QStringLiteral("LD_PROGRESS"))->Iniciar();
        Salvar(&principal, pasta, QStringLiteral("principal-carregando"));
    }
    // Both passes build a new window and a new table. The first one, with false, goes on to take
    // the remaining states of the main window, while the second yields a single picture.
    for (const bool indisponivel : {false, true}) {
        TFORM_PRINCIPAL principal(nullptr, cliente);
        principal.DispensarPrimeiraAtivacao();
        principal.show();
        principal.PaginaInstalacoes()->MostrarTabela(Tabela());
        principal.Modelo()->DefinirIndisponivel(indisponivel);
        principal.HabilitarBaixar();
        Salvar(&principal, pasta, indisponivel ? QStringLiteral("principal-indisponivel") : QStringLiteral("principal-disponivel"));
        // The states below share one window and run in sequence, so each starts from what the
        // previous one left. The buttons disabled for the validation picture, for instance, are
        // not enabled again before the history one.
        if (!indisponivel) {
            principal.SelecionarAba(principal.findChild<QWidget*>(QStringLiteral("TS_MEUSDADOS")));
            Salvar(&principal, pasta, QStringLiteral("principal-meus-dados"));
            principal.SelecionarAba(principal.findChild<QWidget*>(QStringLiteral("TS_NOVO")));
            Salvar(&principal, pasta, QStringLiteral("principal-novidades"));
            // The notes of an up-to-date module, opened through its "Detalhes" link.
            QFile notas(aplicacao.filePath(QStringLiteral("AltverVTEST.rtf")));
            // The write is tried only if the file opened, and a negative count means it failed.
            if (!notas.open(QIODevice::WriteOnly) || notas.write(NotasDaVersao()) < 0) {
                qFatal("não foi possível gravar %s", qPrintable(notas.fileName()));
            }
            // Closing flushes QFile's buffer, so the notes are complete on disk before the details
            // are asked for.
            notas.close();
            principal.SelecionarAba(principal.findChild<QWidget*>(QStringLiteral("TS_INSTALACOES")));
            // Rows count from zero, so 1 is VTEST, the module whose two versions are both 3.17 and
            // whose code is in the name of the file just written.
            principal.MostrarDetalhesVersao(1);
            Salvar(&principal, pasta, QStringLiteral("principal-novidades-notas"));
            // A backup that has been failing for three days, as the page shows it.
            TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
                // The clock is read once, so the three times keep their distances: last success 3
                // days and 10 minutes ago, first failure 2 days ago, last failure 1 minute ago.
                const QDateTime agora = TRelogio::Agora();
                estado.UltimoSucesso = agora.addDays(-3).addSecs(-600);
                estado.PrimeiraFalha = agora.addDays(-2);
                estado.UltimaFalha = agora.addSecs(-60);
                estado.MotivoDaFalha = QStringLiteral("Unable to complete network request to host \"127.0.0.1\".");
            });
            principal.ConfigurarBackup();
            // Salvar() runs the event loop, where a running timer could fire and start the routine
            // in the middle of the pictures.
            principal.PaginaBackup()->Rotina().TimerBackup().stop();
            principal.SelecionarAba(principal.findChild<QWidget*>(QStringLiteral("TS_BACKUP")));
            Salvar(&principal, pasta, QStringLiteral("principal-backup"));
            // The environment check under way: the busy indicator where "Validar" stood.
            principal.DesabilitarBaixar();
            principal.DesabilitarRecarregar();
            principal.PaginaBackup()->MostrarValidacao(true);
            Salvar(&principal, pasta, QStringLiteral("principal-validando"));
            // Undone before moving on, so the busy state stays out of what follows.
            principal.PaginaBackup()->MostrarValidacao(false);

            TArquivoHistorico historico;
            const QList<QStringList> registros = {
                {QStringLiteral("VE"), QString::fromUtf16(TTextosHistorico::kAtualizacao), QStringLiteral("3.1.4.0"), QStringLiteral("3.2.0.1")},
                {QStringLiteral("FI"), QString::fromUtf16(TTextosHistorico::kNovaInstalacao), QStringLiteral("-"), QStringLiteral("2.7.0.0")},
                {QStringLiteral("ES"), QString::fromUtf16(TTextosHistorico::kAtualizacao), QStringLiteral("4.0.1.2"), QStringLiteral("4.0.2.0")},
            };
            int minuto = 0;
            for (const QStringList& r : registros) {
                // The minute grows by 3 before it is formatted and is padded to two digits, so the
                // records are stamped 10:03, 10:06 and 10:09.
                historico.Historico() = {QStringLiteral("14/12/2026 10:%1:07").arg(minuto += 3, 2, 10, QLatin1Char('0')), r[0], r[1],
                                         r[2], r[3]};
                // Saved once per record, because the next turn of the loop overwrites the same
                // object.
                historico.Salvar();
            }
            principal.SelecionarAba(principal.findChild<QWidget*>(QStringLiteral("TS_HISTORICO")));
            principal.PaginaHistorico()->ConfigurarGrade();
            principal.CarregarHistoricoEmThread();
            Salvar(&principal, pasta, QStringLiteral("principal-historico"));
        }
    }
    {
        // The new-version notice of the same table, once it has risen.
        const TTabelaInstalacoes tabela = Tabela();
        TNotificacoesSistemas notificacoes(tabela);
        notificacoes.GravarNotificacoes();
        // The callback receives the lines of the notice and builds the window here, which gives
        // the tool a pointer to wait on and photograph.
        notificacoes.MostrarNotificacoes(false, [&pasta](const QStringList& linhas) {
            auto* janela = new TFORM_NOTIFICACOES(linhas);
            janela->show();
            // The notice slides into place, so an early picture would catch it half way. After 10
            // seconds without the animation stopping there is only a warning, and the picture is
            // taken as it stands.
            if (!QTest::qWaitFor([janela] { return janela->Deslizamento().state() == QAbstractAnimation::Stopped; }, 10000)) {
                qWarning("a notificação não terminou de subir");
            }
            Salvar(janela, pasta, QStringLiteral("notificacao"));
            janela->close();
        });
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // The work sits in its own function so that its locals, among them the QApplication and the
    // temporary folders, are destroyed before the process is ended below, which runs no
    // destructors.
    const int estado = Capturar(argc, argv);
#ifdef Q_OS_WIN
    // Once the pictures are written nothing is left to save, and unloading the DLLs can hang
    // for good: libstdc++-6.dll deletes its thread key as it unloads and waits for winpthreads'
    // key lock, which under Wine is at times left taken by a thread that ended before.
    // Ending here skips the unloading.
    std::fflush(nullptr);
    // Passes on the same status, so the caller sees 0 or 2 as on Linux. Buffered output has to be
    // flushed before this, since ending the process this way discards it.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(estado));
#endif
    return estado;
}
