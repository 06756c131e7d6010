/*
 * Runs the window's ValidarAmbiente against a local nginx, which serves the published files, and a
 * local HTTPS server, which answers with the current versions. Both servers are started once and
 * shared by the tests, while each test builds a TJanela with its own folder, clock, scripted
 * message boxes and window. A test prepares the folder and the answer to the question, calls
 * ValidarAmbiente, which returns when the pass is over, and then compares the boxes, the files and
 * the requests nginx logged. As that log grows from test to test, requests are counted from a mark
 * taken beforehand.
 */
#include "comum/EscritorPE.h"
#include "support/EscritorELF.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"
#include "comum/ServidorNginx.h"

#include "app/Aplicacao.h"
#include "app/Atualizacao.h"
#include "app/ExecucaoNaPasta.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "platform/Plataforma.h"
#include "mainwindow/widgets/PaginaBackup.h"
#include "mainwindow/widgets/PaginaInstalacoes.h"
#include "formatos/Codificacao1252.h"
#include "support/Log.h"
#include "support/TrabalhosEmAndamento.h"
#include "support/Mensagens.h"
#include "support/widgets/Desenhados.h"

#include <QDir>
#include <QTest>
#include <QTimer>

namespace {

// The date has to be in the same month as the clock in TJanela, or another log would be read. A
// log that cannot be opened gives an empty text, so a search in it fails instead of stopping the
// test.
QString LogDoMes()
{
    QFile log(TLog::Arquivo(QDate(2026, 3, 12)));
    return log.open(QIODevice::ReadOnly) ? TCodificacao1252::DecodificarArquivo(log.readAll()) : QString();
}

// Large enough that, at the 16k a second set for nginx, the download lasts well beyond one
// interval of the 20 ms timer that watches the window.
const QByteArray kDll(40000, 'v');

} // namespace

// "Validar" through the main window: the question, the repair of the up-to-date modules against
// nginx while the window waits, and the closing box.
class TstValidacao : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_execucao;
    QTemporaryDir m_raiz;
    // Pointers, because the servers can only be created in initTestCase, once their content is
    // ready. Declared after m_raiz, nginx is destroyed before the folder it serves.
    std::unique_ptr<TServidorNginx> m_nginx;
    std::unique_ptr<TServidorHttpsDeTeste> m_api;

    // VE is installed and current, FI installed and outdated, ES not installed.
    struct TJanela
    {
        // The order of the members matters. The window comes last and is destroyed first, while
        // its folder, clock and presenter still exist; "instalado" is initialised from "caixas",
        // which must therefore stand above it.
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio{QDateTime(QDate(2026, 3, 12), QTime(9, 30))};
        std::shared_ptr<TApresentadorRoteirizado> caixas = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado{caixas};
        std::unique_ptr<TFORM_PRINCIPAL> principal;

        // The settings and the modules are written before the window is created, so it finds them
        // from the start. "produtos" lists the modules the customer has, and a test can leave one
        // out although its files are in the folder.
        TJanela(const TstValidacao& teste, const QStringList& produtos)
        {
            pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                           "[WebAPI]\r\nHost=" + teste.m_api->Host().toLatin1() + "\r\n" + teste.m_nginx->SecoesDeConfiguracao());
            // The versions are chosen against the server's answers: 3.2 equals the one published
            // for VE, while 0.9 is behind the 1.00 of FI. ES gets no file at all.
            pasta.Escrever(QStringLiteral("VE.exe"), Modulo(3, 2));
            pasta.Escrever(QStringLiteral("VE.dll"), kDll);
            pasta.Escrever(QStringLiteral("FI.exe"), Modulo(0, 9));
            auto cliente = std::make_shared<TAutenticacaoRetorno>();
            for (const QString& codigo : produtos) {
                AutenticacaoRetornoJson::TProdutos produto;
                produto.Codigo = codigo;
                produto.Descricao = QStringLiteral("Sistema ") + codigo;
                cliente->Dados().Produtos().push_back(produto);
            }
            principal = std::make_unique<TFORM_PRINCIPAL>(nullptr, cliente);
            principal->DispensarPrimeiraAtivacao();
            principal->show();
            // The versions are in the window when this returns: repoeOArquivoDoModuloAtualizado
            // reads the up-to-date modules straight after building a TJanela.
            principal->CarregarDadosEmThread();
        }
        std::vector<TApresentadorRoteirizado::Chamada> Caixas() const { return caixas->Chamadas(); }
    };

    // The paths nginx was asked for, oldest first, since it started. The path is the fourth field
    // of a log line, and its common start is cut: "/orbitel/orbitel/EXE/VE.dll" becomes
    // "EXE/VE.dll". A line with fewer fields gives an empty text instead of an error.
    QStringList Pedidos() const
    {
        QStringList caminhos;
        for (const QString& acesso : m_nginx->Acessos()) {
            caminhos << acesso.split(QLatin1Char(' ')).value(3).remove(QStringLiteral("/orbitel/orbitel/"));
        }
        return caminhos;
    }

    // A failed QCOMPARE leaves only this function; the test is marked as failed, but the caller
    // goes on with its next line.
    static void ConfereCaixaFinal(const TApresentadorRoteirizado::Chamada& chamada)
    {
        QCOMPARE(chamada.texto, QStringLiteral("Verificação concluída!"));
        QCOMPARE(chamada.titulo, QStringLiteral("Orbitel"));
        QCOMPARE(chamada.tipo, TTipoMensagem::Informacao);
    }

private slots:
    void initTestCase()
    {
        // The XDG rules ask for a runtime folder that only its owner can use.
        QFile::setPermissions(m_execucao.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_execucao.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_execucao.path()));
        qunsetenv("AMBIENTE_SISTEMA");

        const QString repositorio = m_raiz.path() + QStringLiteral("/orbitel/orbitel/");
        const QByteArray cabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
        // Builds one line of a list in the column order of the header above. The size must be that
        // of the published file, so the callers below derive it from the same content.
        const auto linha = [](const char* nome, qsizetype tamanho) {
            return "EXE;" + QByteArray(nome) + ";{app};10/03/2020 12:00:00;" + QByteArray::number(tamanho) + "\r\n";
        };
        // The published executables differ from the installed ones: only the exclusion keeps them.
        Gravar(repositorio + QStringLiteral("EXE/VE.exe"), Modulo(3, 2) + "publicado");
        Gravar(repositorio + QStringLiteral("EXE/OB.exe"), "programa");
        Gravar(repositorio + QStringLiteral("EXE/VE.dll"), kDll);
        Gravar(repositorio + QStringLiteral("EXE/FI.dll"), "fi");
        // The 9 is the length of "publicado", appended to the published VE.exe, and the 8 that of
        // "programa".
        Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/VE_VT.ini"),
               cabecalho + linha("VE.exe", Modulo(3, 2).size() + 9) + linha("OB.exe", 8) + linha("VE.dll", kDll.size()));
        Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/FI_VT.ini"), cabecalho + linha("FI.dll", 2));
        // Slow enough that the window is seen waiting.
        m_nginx = std::make_unique<TServidorNginx>(m_raiz.path(), "location /orbitel/orbitel/EXE/ { limit_rate 16k; }");
        // When initTestCase fails, Qt Test runs none of the tests, so they can use m_nginx without
        // checking it.
        QVERIFY2(m_nginx->Iniciado(), qPrintable(m_nginx->Erro()));

        m_api = std::make_unique<TServidorHttpsDeTeste>();
        // Set against the files TJanela writes, these answers make VE current, FI outdated and ES
        // available but not installed.
        m_api->Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                    TRespostaDeTeste{200, R"({"dados":[)"
                                          R"({"modulo":"VE","versao":"3.2","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false},)"
                                          R"({"modulo":"FI","versao":"1.00","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false},)"
                                          R"({"modulo":"ES","versao":"2.0","datapub":"2026-12-01T14:30:00.000Z","atualizacaoDemorada":false}]})"});
        m_api->Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
    }

    void naoNaConfirmacaoNadaMuda()
    {
        // Taken before the window is built, so the comparison below also shows that loading the
        // window asks nginx for nothing.
        const qsizetype antes = Pedidos().size();
        TJanela janela(*this, {QStringLiteral("VE"), QStringLiteral("FI"), QStringLiteral("ES")});
        // Leaves something to repair: a pass that ran in spite of the "no" would bring the file
        // back and be noticed.
        QFile::remove(janela.pasta.Arquivo(QStringLiteral("VE.dll")));
        // The answer has to be set before the call, because the question is asked and answered
        // inside it.
        janela.caixas->Responder(TResposta::Nao);
        janela.principal->ValidarAmbiente();
        const auto caixas = janela.Caixas();
        QCOMPARE(caixas.size(), 1u);
        QCOMPARE(caixas[0].texto, QStringLiteral("Confirma iniciar a verificação do seu ambiente?"));
        QCOMPARE(caixas[0].tipo, TTipoMensagem::Confirmacao);
        QCOMPARE(Pedidos().size(), antes);
        QVERIFY(!QFileInfo::exists(janela.pasta.Arquivo(QStringLiteral("VE.dll"))));
        QVERIFY(janela.principal->findChild<TForma*>(QStringLiteral("Shape5"))->isEnabled());
    }

    void repoeOArquivoDoModuloAtualizado()
    {
        TJanela janela(*this, {QStringLiteral("VE"), QStringLiteral("FI"), QStringLiteral("ES")});
        TFORM_PRINCIPAL& principal = *janela.principal;
        // Checked first, because the requests expected below only make sense if VE alone counts as
        // up to date.
        QCOMPARE(principal.SistemasAtualizados(), QStringList{QStringLiteral("VE")});
        QFile::remove(janela.pasta.Arquivo(QStringLiteral("VE.dll")));
        const qsizetype antes = Pedidos().size();
        janela.caixas->Responder(TResposta::Sim);

        // What the window shows while the pass runs, sampled by a timer of this thread.
        auto* shape = principal.findChild<TForma*>(QStringLiteral("Shape5"));
        auto* indicador = principal.findChild<TIndicadorCarregando*>(QStringLiteral("LD_PROGRESSAMBIENTE"));
        auto* baixar = principal.findChild<TForma*>(QStringLiteral("SH_BAIXAR"));
        auto* recarregar = principal.findChild<TForma*>(QStringLiteral("SH_RECARREGAR_LISTA"));
        bool vistoEsperando = false, sempreCoerente = true;
        QTimer amostra;
        // The timer can only fire if ValidarAmbiente keeps handling events while it waits. Samples
        // count from the question, the first box, until the closing one, the second; outside that
        // stretch the controls may rightly look different.
        connect(&amostra, &QTimer::timeout, this, [&] {
            if (!principal.Validando() || janela.Caixas().size() != 1) {
                return;
            }
            vistoEsperando = true;
            // Once a sample finds the controls out of step, the flag stays false. It begins as
            // true, so vistoEsperando is needed to show that at least one sample was taken.
            sempreCoerente &= !indicador->isHidden() && indicador->Animando() && shape->isHidden() && !baixar->isEnabled() &&
                              !recarregar->isEnabled();
        });
        amostra.start(20);
        principal.ValidarAmbiente();
        amostra.stop();

        QVERIFY(vistoEsperando);
        QVERIFY(sempreCoerente);
        const auto caixas = janela.Caixas();
        QCOMPARE(caixas.size(), 2u);
        ConfereCaixaFinal(caixas[1]);
        // FI is outdated and ES not installed: neither list is asked for; nor are the executables.
        QCOMPARE(Pedidos().mid(antes), QStringList({QStringLiteral("VERSOES_PARA_OB/VE_VT.ini"), QStringLiteral("EXE/VE.dll")}));
        QCOMPARE(janela.pasta.Ler(QStringLiteral("VE.dll")), kDll);
        // The published VE.exe is nine bytes longer, so equal content means the installed one was
        // left alone.
        QCOMPARE(janela.pasta.Ler(QStringLiteral("VE.exe")), Modulo(3, 2));
        // OB.exe stands in VE's list and is missing from the folder, yet it must not be fetched:
        // being absent is not enough to bring an executable in.
        QVERIFY(!QFileInfo::exists(janela.pasta.Arquivo(QStringLiteral("OB.exe"))));
        QVERIFY(!QFileInfo::exists(janela.pasta.Arquivo(QStringLiteral("FI.dll"))));
        QVERIFY(!shape->isHidden() && shape->isEnabled());
        QVERIFY(indicador->isHidden() && !indicador->Animando());
        QVERIFY(baixar->isEnabled() && recarregar->isEnabled());
    }

    void nadaAtualizadoSoMostraOFim()
    {
        // VE is not among the customer's products, so its current files do not count. That leaves
        // one outdated module and one not installed, and nothing to validate.
        TJanela janela(*this, {QStringLiteral("FI"), QStringLiteral("ES")});
        const qsizetype antes = Pedidos().size();
        janela.caixas->Responder(TResposta::Sim);
        janela.principal->ValidarAmbiente();
        QCOMPARE(janela.Caixas().size(), 2u);
        ConfereCaixaFinal(janela.Caixas()[1]);
        QCOMPARE(Pedidos().size(), antes);
    }

    void arquivoQueNaoPodeSerGravadoParaEAvisaOFim()
    {
        TJanela janela(*this, {QStringLiteral("VE")});
        // A folder where VE.dll must go, as a file held by another program.
        QFile::remove(janela.pasta.Arquivo(QStringLiteral("VE.dll")));
        // Writing a file below VE.dll makes it a folder, and one that is not empty, so a file
        // cannot simply be renamed over it.
        janela.pasta.Escrever(QStringLiteral("VE.dll/leia-me.txt"), "pasta");
        janela.caixas->Responder(TResposta::Sim);
        janela.principal->ValidarAmbiente();
        QCOMPARE(janela.Caixas().size(), 2u);
        // The closing box is the same as after a good pass; the failure can be told only from the
        // log, which is why it is read next.
        ConfereCaixaFinal(janela.Caixas()[1]);
        QVERIFY2(LogDoMes().contains(QStringLiteral("Arquivos Comuns: Não foi possível gravar o arquivo")), qPrintable(LogDoMes()));
        QVERIFY(QFileInfo(janela.pasta.Arquivo(QStringLiteral("VE.dll"))).isDir());
    }

    // A console holding the folder's run lock: the window says so after the question and fetches
    // nothing, and the missing file stays missing.
    void recusadaComAPastaOcupadaPeloConsole()
    {
        TJanela janela(*this, {QStringLiteral("VE")});
        QFile::remove(janela.pasta.Arquivo(QStringLiteral("VE.dll")));
        Plataforma::SituacaoDaTrava situacao;
        // Takes the lock for the same folder the window works in, under a console's identity, and
        // holds it until the end of the test. The part after the bar, "maria", is the name
        // expected in the message.
        const auto console = Plataforma::ObterTravaDeExecucao(TAplicacao::Diretorio().toStdString(), "console|maria", situacao);
        QVERIFY(console);
        const qsizetype antes = Pedidos().size();
        janela.caixas->Responder(TResposta::Sim);
        janela.principal->ValidarAmbiente();
        const auto caixas = janela.Caixas();
        QCOMPARE(caixas.size(), 2u);
        QCOMPARE(caixas[1].texto, QString::fromUtf16(TTextosExecucaoNaPasta::kPastaOcupadaConsoleDoUsuario).arg(QStringLiteral("maria")));
        QCOMPARE(caixas[1].tipo, TTipoMensagem::Aviso);
        QCOMPARE(Pedidos().size(), antes);
        QVERIFY(!QFileInfo::exists(janela.pasta.Arquivo(QStringLiteral("VE.dll"))));
        // A refused pass must also clear its running state, or the window would go on counting as
        // busy.
        QVERIFY(!janela.principal->Validando());
    }

    void naoComecaDuranteUmaExecucao()
    {
        TJanela janela(*this, {QStringLiteral("VE")});
        // A run or a backup under way in any window registers itself.
        {
            // The registration lasts as long as this object, so the block limits it to the one
            // call.
            TTrabalhosEmAndamento::TRegistro outraExecucao;
            janela.principal->ValidarAmbiente();
        }
        // Not even the question appears, which is why no answer was prepared.
        QCOMPARE(janela.Caixas().size(), 0u);
    }

    // While the program updates itself and waits for a backup to end (hours, at worst), "Baixar
    // agora" and "Validar" say why they do nothing instead of doing nothing in silence.
    void dizemPorQueEsperamDuranteAAtualizacaoDoPrograma()
    {
        TJanela janela(*this, {QStringLiteral("VE")});
        // Gives the file and the product the same version. The same numbers must give the same
        // bytes each time, since the last check compares the file with a newly generated one.
        const auto elf = [](quint16 principal, quint16 secundaria) {
            TEscritorELF escritor;
            escritor.versaoDoArquivo = {principal, secundaria, 0, 0};
            escritor.versaoDoProduto = {principal, secundaria, 0, 0};
            return escritor.Gerar();
        };
        // The installed program is 3.17, while the repository and the server's answer both offer
        // 3.18, so an update is due.
        janela.pasta.Escrever(QString::fromUtf16(TAplicacao::kNomeDoPrograma), elf(3, 17));
        Gravar(m_raiz.path() + QString::fromUtf16(TTextosAtualizacao::kPastaNoRepositorio) + QLatin1Char('/') +
                   QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado),
               elf(3, 18));
        m_api->Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":"3.18"})"});
        // These replace the steps that would touch the test itself: the restart does nothing, and
        // the program to be swapped is the one in the test's folder instead of the running test.
        TAtualizacao::TGanchos ganchos;
        ganchos.reiniciar = [](const QString&) {};
        ganchos.executavelEmExecucao = [&janela] { return janela.pasta.Arquivo(QString::fromUtf16(TAplicacao::kNomeDoPrograma)); };
        // The backup does not end in time: the update gives up at the bound, with nothing swapped.
        ganchos.limiteDeEsperaMs = 1500;
        TAtualizacao::DefinirGanchos(ganchos);
        const QString baixado = TAplicacao::DiretorioTemp() + QLatin1Char('/') + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado);
        bool clicado = false;
        QTimer cliques;
        connect(&cliques, &QTimer::timeout, this, [&] {
            // Once the update has the new program and waits.
            if (clicado || !TAtualizacao::EmAndamento() || !QFileInfo::exists(baixado)) {
                return;
            }
            // Set before the two calls, so that a further tick, even one handled while they run,
            // does not repeat them.
            clicado = true;
            janela.principal->BaixarAgora();
            janela.principal->ValidarAmbiente();
        });
        cliques.start(20);
        {
            // A registered job stands for the backup. It outlives the call, so the update keeps
            // waiting until its limit of 1500 ms, and the timer clicks during that wait.
            TTrabalhosEmAndamento::TRegistro backup;
            TAtualizacao::VerificarEAtualizar();
        }
        cliques.stop();
        // The hooks are shared by the whole program and one of them refers to "janela", so they
        // must be removed before it is destroyed.
        TAtualizacao::DefinirGanchos({});

        QVERIFY(clicado);
        const auto caixas = janela.Caixas();
        // One box for each of the two calls. The question of the validation is not among them, as
        // both must carry the text about the update.
        QCOMPARE(caixas.size(), 2u);
        for (const auto& caixa : caixas) {
            QCOMPARE(caixa.texto, QString::fromUtf16(TTextosAtualizacao::kAtualizandoOPrograma));
            QCOMPARE(caixa.tipo, TTipoMensagem::Informacao);
        }
        QVERIFY(!janela.principal->Validando());
        // The new program was downloaded, but the wait ran out, so the installed file must still
        // be 3.17.
        QCOMPARE(janela.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), elf(3, 17));
    }
};

// Runs the tests in the order they are declared, on one TstValidacao object, which is how they
// share the servers.
QTEST_MAIN(TstValidacao)
#include "tst_validacao.moc"
