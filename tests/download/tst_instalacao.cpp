#include "comum/EscritorPE.h"
#include "support/Fixtures.h"

#include "download/Historico.h"
#include "download/Instalacao.h"
#include "escrita/Excecoes.h"
#include "support/InformacoesDoWindows.h"
#include "support/Mensagens.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "support/ChamadasAoSistema.h"

#include <thread>
#endif

namespace {

// Answers each box through a function, which may change the world before it answers.
class TApresentadorComAcao final : public IApresentadorDeMensagens
{
public:
    // The function is kept as long as the presenter lives, so whatever a lambda captures by
    // reference has to outlive the last shared_ptr to it.
    explicit TApresentadorComAcao(std::function<int(const QString&)> acao) : m_acao(std::move(acao)) {}
    int Apresentar(const QString& texto, const QString&, TTipoMensagem tipo) override
    {
        // Counted before the action runs, so a box is on record even when its action throws.
        ++caixas;
        ultimoTipo = tipo;
        return m_acao(texto);
    }
    int caixas = 0;
    TTipoMensagem ultimoTipo = TTipoMensagem::Aviso;

private:
    std::function<int(const QString&)> m_acao;
};

// The callback stands where a database would be installed and just adds to the counter. It holds
// the caller's pointer, so that int has to outlive every step built with this machine.
TMaquinaDaInstalacao Maquina(int* instalacoesDoBanco)
{
    return TMaquinaDaInstalacao::Real([instalacoesDoBanco] { ++*instalacoesDoBanco; });
}

QStringList Arquivos(const QString& pasta)
{
    QStringList arquivos;
    // Hidden is needed for the dot-named leftovers, which count as hidden files on Unix. Folders
    // are not listed, so an empty folder left behind goes unnoticed here and needs a check of its
    // own.
    QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        arquivos << QDir(pasta).relativeFilePath(it.next());
    }
    // The iterator promises no order. This sort is by character code, so expected lists put
    // capitals first: "VE.exe" comes before "historico".
    arquivos.sort();
    return arquivos;
}

// What a run that staged `relativos` in the application folder's "tmp" hands over; every file
// there when none are named.
TPlanoDeInstalacao Plano(const TPastaDeAplicacaoDeTeste& pasta, const QStringList& modulos, QStringList relativos = {})
{
    TPlanoDeInstalacao plano;
    plano.PastaTemp = pasta.Arquivo(QStringLiteral("tmp"));
    plano.Modulos = modulos;
    // The folder is read at the moment of the call: a file staged later is not in the plan, and
    // without a "tmp" folder the plan has no files.
    if (relativos.isEmpty() && QFileInfo::exists(plano.PastaTemp)) {
        relativos = Arquivos(plano.PastaTemp);
    }
    for (const QString& relativo : std::as_const(relativos)) {
        // Source and target share the relative path, so tmp/Layouts/novo.rtf goes to
        // Layouts/novo.rtf. A named file is not checked for existence, which lets a test plan one
        // that is missing.
        plano.Arquivos.push_back({plano.PastaTemp + QLatin1Char('/') + relativo, pasta.Arquivo(relativo)});
    }
    return plano;
}

// Both numbers have to fit in 16 bits, since the casts drop the rest. Executavel(3, 17) carries
// product version 3.17.0.0.
QByteArray Executavel(int maior, int menor)
{
    TEscritorPE pe;
    pe.versaoDoProduto = {static_cast<quint16>(maior), static_cast<quint16>(menor), 0, 0};
    return pe.Gerar();
}

// Makes a file impossible to replace in place for the rest of its life in the test: read-only
// for an ordinary user, immutable for root (who writes through permissions). False when this
// machine offers neither.
bool Travar(const QString& arquivo)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0) {
        return QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    // execute returns a negative number when chattr cannot start or crashes, so a machine without
    // it answers false just like one whose file system refuses the flag.
    return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), arquivo}) == 0;
#else
    return QFile::setPermissions(arquivo, QFileDevice::ReadOwner);
#endif
}

void Destravar(const QString& arquivo)
{
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), arquivo});
    }
#endif
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

#ifdef Q_OS_WIN
// What a scanner does to a file just written: opens it without sharing anything, for `ms`
// milliseconds, or until the object goes when `ms` is negative.
class TRetencao
{
public:
    TRetencao(const QString& arquivo, int ms)
        : m_alca(CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(arquivo).utf16()), GENERIC_READ, 0,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (ms >= 0 && Retido()) {
            m_liberacao = std::thread([this, ms] {
                Sleep(static_cast<DWORD>(ms));
                CloseHandle(m_alca);
            });
        }
    }
    ~TRetencao()
    {
        if (m_liberacao.joinable()) {
            m_liberacao.join();
        } else if (Retido()) {
            CloseHandle(m_alca);
        }
    }
    bool Retido() const { return m_alca != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_alca;
    std::thread m_liberacao;
};
#endif

} // namespace

// The installation step: open programs of the run hold it back, every module gets its history
// record, the downloaded tree replaces the application folder's files all or nothing.
class TstInstalacao : public QObject
{
    Q_OBJECT

private:
    // Outlives the single tests, so XDG_DATA_HOME keeps pointing to an existing folder. Its being
    // empty later proves that nothing was sent to the trash.
    QTemporaryDir m_lixeira;

private slots:
    void initTestCase()
    {
        // The download folder goes to the trash: keep it out of the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_lixeira.path()));
        // A value inherited from the shell could switch off the open-program check and the
        // database installation that the tests expect.
        qunsetenv("AMBIENTE_SISTEMA");
    }

    // Expected results for a plan with modules VE and FI. A program blocks when its name, in any
    // case, is a module of the plan and it runs from the application folder: ES.exe fails the
    // first condition, VE.exe elsewhere the second.
    void sistemasAbertos_data()
    {
        QTest::addColumn<bool>("naPastaDaAplicacao");
        QTest::addColumn<QString>("programa");
        QTest::addColumn<QString>("titulo");
        QTest::addColumn<bool>("bordaRedimensionavel");
        QTest::addColumn<bool>("bloqueia");
        const QString vantora = QStringLiteral("Vantora Vendas");
        QTest::newRow("módulo da execução na pasta") << true << QStringLiteral("VE.exe") << vantora << true << true;
        QTest::newRow("maiúsculas e minúsculas") << true << QStringLiteral("ve.EXE") << vantora << true << true;
        QTest::newRow("módulo fora da execução") << true << QStringLiteral("ES.exe") << vantora << true << false;
        QTest::newRow("módulo em outra pasta") << false << QStringLiteral("VE.exe") << vantora << true << false;
#ifdef Q_OS_WIN
        // On Windows the rule reads the program's windows: the brand with its case and a blank
        // at the start of the caption, and a sizing border.
        QTest::newRow("título em minúsculas") << true << QStringLiteral("VE.exe") << QStringLiteral("vantora Vendas") << true << false;
        // The brand runs straight into the next word, so the blank after it is missing.
        QTest::newRow("título só com a marca") << true << QStringLiteral("VE.exe") << QStringLiteral("VantoraVendas") << true << false;
        // Brand and blank are both there, but not at the start.
        QTest::newRow("título de outro programa") << true << QStringLiteral("VE.exe") << QStringLiteral("Vendas Vantora ") << true << false;
        QTest::newRow("sem borda redimensionável") << true << QStringLiteral("VE.exe") << vantora << false << false;
#endif
    }

    void sistemasAbertos()
    {
        QFETCH(bool, naPastaDaAplicacao);
        QFETCH(QString, programa);
        QFETCH(QString, titulo);
        QFETCH(bool, bordaRedimensionavel);
        QFETCH(bool, bloqueia);
        TPastaDeAplicacaoDeTeste pasta;
        QTemporaryDir outra;
        TProgramaAberto aberto(naPastaDaAplicacao ? pasta.Caminho() : outra.path() + QLatin1Char('/'), programa, titulo,
                               bordaRedimensionavel);
        int banco = 0;
        TEtapaDeInstalacao etapa(Plano(pasta, {QStringLiteral("VE"), QStringLiteral("FI")}), Maquina(&banco));
        QCOMPARE(etapa.SistemasAbertosDaExecucao().size(), bloqueia ? 1 : 0);

        // Retry once the program is closed goes on; one box for the one program.
        auto apresentador = std::make_shared<TApresentadorComAcao>([&](const QString& texto) {
            // Closing the program before answering lets the repeated check find nothing. Were it
            // still open, a second box would appear and break the count of one.
            aberto.Fechar();
            return texto == QString::fromUtf16(TTextosInstalacao::kSistemasAbertos) ? TResposta::Repetir : -1;
        });
        // The step is not given the presenter: its boxes get there through this object, so it has
        // to exist before the check runs.
        TApresentadorInstalado instalado(apresentador);
        etapa.VerificarSistemasAbertos();
        QCOMPARE(apresentador->caixas, bloqueia ? 1 : 0);
        // Without a box ultimoTipo still holds its initial Aviso, so the type means something only
        // after one was shown.
        if (bloqueia) {
            QCOMPARE(apresentador->ultimoTipo, TTipoMensagem::AvisoRepetir);
        }
    }

    // The open-program check has to come before any write: after a cancel there is no history, no
    // installed file, and the download is still staged for another run.
    void cancelarNaCaixaEncerraSemHistoricoNemCopia()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("tmp/VE.dll"), "novo");
        TProgramaAberto aberto(pasta.Caminho(), QStringLiteral("VE.exe"));
        auto apresentador = std::make_shared<TApresentadorComAcao>([](const QString&) { return TResposta::Cancelar; });
        TApresentadorInstalado instalado(apresentador);
        int banco = 0;
        TEtapaDeInstalacao etapa(Plano(pasta, {QStringLiteral("VE")}), Maquina(&banco));
        try {
            etapa.Executar();
            QFAIL("the run went on with the program open");
        } catch (const EErro& erro) {
            QCOMPARE(erro.Mensagem(), QString::fromUtf16(TTextosInstalacao::kErroSistemasAbertos));
        }
        QVERIFY(!QFile::exists(pasta.Arquivo(QStringLiteral("historico"))));
        QVERIFY(!QFile::exists(pasta.Arquivo(QStringLiteral("VE.dll"))));
        QVERIFY(QFile::exists(pasta.Arquivo(QStringLiteral("tmp/VE.dll"))));
    }

    void instalacaoCompleta()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Fixes the time that the history records carry, 14/12/2026 10:30:05 below, so it has to
        // be in place before Executar.
        TRelogioFixo relogio(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5)));
        TEscritorPE pe;
        pe.versaoDoProduto = {3, 1, 0, 0};
        pasta.Escrever(QStringLiteral("VE.exe"), pe.Gerar());
        pasta.Escrever(QStringLiteral("Layouts/antigo.rtf"), "antigo");
        pe.versaoDoProduto = {3, 2, 0, 0};
        pasta.Escrever(QStringLiteral("tmp/VE.exe"), pe.Gerar());
        pe.versaoDoProduto = {1, 0, 0, 0};
        pasta.Escrever(QStringLiteral("tmp/FI.exe"), pe.Gerar());
        pasta.Escrever(QStringLiteral("tmp/Layouts/novo.rtf"), "novo");
        pasta.Escrever(QStringLiteral("tmp/Nova/Pasta/x.dll"), "x");
        // Left by a failed run of another module: the folder keeps it, this run never installs it.
        pasta.Escrever(QStringLiteral("tmp/ES.dll"), "de uma execução que falhou");
        // Two weeks before the fixed clock, so a date kept from the download cannot be confused
        // with the time of installing. Keeping it matters because PrecisaBaixar takes an installed
        // file older than its publication as outdated.
        const QDateTime data(QDate(2026, 11, 30), QTime(8, 0), Qt::UTC);
        QFile arquivo(pasta.Arquivo(QStringLiteral("tmp/Layouts/novo.rtf")));
        // setFileTime needs an open file, and ReadWrite keeps the content that WriteOnly would
        // truncate.
        QVERIFY(arquivo.open(QIODevice::ReadWrite) && arquivo.setFileTime(data, QFileDevice::FileModificationTime));
        arquivo.close();

        int banco = 0;
        // Naming the files keeps tmp/ES.dll out of the plan, while ES remains one of its modules
        // and still gets a record.
        TPlanoDeInstalacao plano = Plano(pasta, {QStringLiteral("VE"), QStringLiteral("FI"), QStringLiteral("ES")},
                                         {QStringLiteral("VE.exe"), QStringLiteral("FI.exe"), QStringLiteral("Layouts/novo.rtf"),
                                          QStringLiteral("Nova/Pasta/x.dll")});
        // VE is staged at 3.2 and FI at 1.0, which has to satisfy the published 1.00. ES has no
        // entry, so its missing executable cannot stop the run.
        plano.VersoesPublicadas = {{QStringLiteral("VE"), QStringLiteral("3.2")}, {QStringLiteral("FI"), QStringLiteral("1.00")}};
        TEtapaDeInstalacao etapa(plano, Maquina(&banco));
        etapa.Executar();

        // The second module's record is above the first's; a module with nothing downloaded too.
        QCOMPARE(TArquivoHistorico().CarregarHistorico(),
                 QStringList({QStringLiteral("14/12/2026 10:30:05|ES|Nova Instalação|-|-"),
                              QStringLiteral("14/12/2026 10:30:05|FI|Nova Instalação|-|1.00"),
                              QStringLiteral("14/12/2026 10:30:05|VE|Atualização|3.1|3.2")}));
        // The complete listing shows that files outside the plan, such as Layouts/antigo.rtf,
        // stay, that new subfolders are made, and that ES.dll was not installed.
        QCOMPARE(Arquivos(pasta.Caminho()),
                 QStringList({QStringLiteral("FI.exe"), QStringLiteral("Layouts/antigo.rtf"), QStringLiteral("Layouts/novo.rtf"),
                              QStringLiteral("Nova/Pasta/x.dll"), QStringLiteral("VE.exe"), QStringLiteral("historico")}));
        QCOMPARE(QFileInfo(pasta.Arquivo(QStringLiteral("Layouts/novo.rtf"))).lastModified().toUTC(), data);
        // Deleted outright: the desktop's trash would keep every run's downloads forever.
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("tmp"))));
#ifndef Q_OS_WIN
        QCOMPARE(Arquivos(m_lixeira.path()), QStringList());
#endif
        // The database is installed just on a fixed disk, and the temporary folder may be on
        // another kind of drive, so the expected count is worked out here. It is 1 for three
        // modules: once a run, not once a module.
        const bool fixo = TInformacoesDoWindows::TipoDrive(pasta.Caminho()) == QStringLiteral("Disco fixo");
        QCOMPARE(banco, fixo ? 1 : 0);
    }

    void noAmbienteZentraNaoVerificaProgramasNemInstalaBanco()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("tmp/VE.dll"), "novo");
        TProgramaAberto aberto(pasta.Caminho(), QStringLiteral("VE.exe"));
        qputenv("AMBIENTE_SISTEMA", "ZT");
        int banco = 0;
        // This machine is put together by hand: the first function answers with an empty list, the
        // second counts database installations.
        TEtapaDeInstalacao etapa(Plano(pasta, {QStringLiteral("VE")}),
                                 TMaquinaDaInstalacao{[](const QString&) { return QStringList{}; }, [&banco] { ++banco; }});
        etapa.Executar();
        // Cleared before the comparisons, because a failed one leaves the function at once and the
        // value would reach the following tests.
        qunsetenv("AMBIENTE_SISTEMA");
        QCOMPARE(banco, 0);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.dll")), QByteArray("novo"));
    }

    void copiaQueFalhaDeixaAPastaComoEstava_data()
    {
        QTest::addColumn<QString>("impedimento");
        QTest::newRow("uma pasta onde o arquivo iria") << QStringLiteral("pasta");
        QTest::newRow("arquivo que não pode ser substituído") << QStringLiteral("travado");
        // Found only after the files before it were moved beside their targets: they go back to
        // the download folder, where the next run finds them.
        QTest::newRow("baixado que sumiu") << QStringLiteral("ausente");
        // Found after two files already took their targets' names, one of them over an old file:
        // the old file has its content back, the new one is gone, both downloads are in the
        // download folder again.
        QTest::newRow("alvo que vira pasta depois de dois no lugar") << QStringLiteral("pasta depois");
#ifdef Q_OS_UNIX
        // Whatever a link in the download folder points at was never downloaded. One there from
        // the start already fails the batch flush (it never follows a link); this one takes a
        // downloaded file's name after it, while the run waits for the user to close a module.
        QTest::newRow("baixado que vira vínculo durante a caixa") << QStringLiteral("vínculo durante a caixa");
#endif
#ifdef Q_OS_WIN
        // A running program's executable: Windows lets it be renamed aside but never written,
        // so the run must fail before anything moves. Its window does not count as an open
        // module, so only the copy can stop the run.
        QTest::newRow("programa em execução") << QStringLiteral("em execução");
#endif
    }

    void copiaQueFalhaDeixaAPastaComoEstava()
    {
        QFETCH(QString, impedimento);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("a.dll"), "antigo a");
        pasta.Escrever(QStringLiteral("tmp/a.dll"), "novo a");
        pasta.Escrever(QStringLiteral("tmp/z.dll"), "novo z");
        pasta.Escrever(QStringLiteral("tmp/sub/novo.dll"), "novo");
        std::unique_ptr<TProgramaAberto> emExecucao;
        QByteArray doPrograma;
        QTemporaryDir fora;
        std::unique_ptr<TProgramaAberto> modulo;
        std::shared_ptr<TApresentadorComAcao> caixa;
        if (impedimento == QLatin1String("travado")) {
            pasta.Escrever(QStringLiteral("z.dll"), "em uso");
            if (!Travar(pasta.Arquivo(QStringLiteral("z.dll")))) {
                QSKIP("this machine cannot make a file that refuses to be written");
            }
        } else if (impedimento == QLatin1String("pasta")) {
            pasta.Escrever(QStringLiteral("z.dll/dentro"), "uma pasta onde o arquivo iria");
        } else if (impedimento == QLatin1String("pasta depois")) {
            TEtapaDeInstalacao::ObservadorDaCopia() = [&pasta](const char* passo, std::size_t feitos) {
                if (std::strcmp(passo, "colocado") == 0 && feitos == 2) {
                    pasta.Escrever(QStringLiteral("z.dll/dentro"), "uma pasta onde o arquivo iria");
                }
            };
        } else if (impedimento == QStringLiteral("vínculo durante a caixa")) {
            const QString alvo = fora.filePath(QStringLiteral("z.dll"));
            Gravar(alvo, "novo z");
            const QString baixado = pasta.Arquivo(QStringLiteral("tmp/z.dll"));
            modulo = std::make_unique<TProgramaAberto>(pasta.Caminho(), QStringLiteral("VE.exe"));
            caixa = std::make_shared<TApresentadorComAcao>([&modulo, baixado, alvo](const QString&) {
                const bool trocado = QFile::remove(baixado) && QFile::link(alvo, baixado);
                modulo->Fechar();
                return trocado ? TResposta::Repetir : TResposta::Cancelar;
            });
        } else {
            pasta.Escrever(QStringLiteral("tmp/VE.exe"), Executavel(3, 2));
            emExecucao = std::make_unique<TProgramaAberto>(pasta.Caminho(), QStringLiteral("VE.exe"), QStringLiteral("Outro programa"));
            doPrograma = pasta.Ler(QStringLiteral("VE.exe"));
        }
        const QStringList antes = Arquivos(pasta.Caminho());

        QStringList planejados;
        if (impedimento == QLatin1String("ausente")) {
            planejados = Arquivos(pasta.Arquivo(QStringLiteral("tmp"))) << QStringLiteral("zz.dll");
        }

        int banco = 0;
        TEtapaDeInstalacao etapa(Plano(pasta, {QStringLiteral("VE")}, planejados), Maquina(&banco));
        {
            std::optional<TApresentadorInstalado> instalado;
            if (caixa) {
                instalado.emplace(caixa);
            }
            QVERIFY_THROWS_EXCEPTION(EErro, etapa.Executar());
        }
        TEtapaDeInstalacao::ObservadorDaCopia() = {};
        if (caixa) {
            QCOMPARE(caixa->caixas, 1);
        }
        if (impedimento == QLatin1String("pasta depois")) {
            QVERIFY(QDir(pasta.Arquivo(QStringLiteral("z.dll"))).removeRecursively());
        }
        if (impedimento == QLatin1String("travado")) {
            Destravar(pasta.Arquivo(QStringLiteral("z.dll")));
            QCOMPARE(pasta.Ler(QStringLiteral("z.dll")), QByteArray("em uso"));
        }
        if (emExecucao) {
            // Still running from its own name, never set aside.
            QVERIFY(emExecucao->Aberto());
            QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), doPrograma);
            emExecucao.reset();
        }
        // Nothing set aside or half-copied stays behind, and a rolled-back run leaves no history.
        QCOMPARE(Arquivos(pasta.Caminho()), antes);
        QCOMPARE(pasta.Ler(QStringLiteral("a.dll")), QByteArray("antigo a"));
        QCOMPARE(pasta.Ler(QStringLiteral("tmp/a.dll")), QByteArray("novo a"));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("sub"))));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("historico"))));
        QCOMPARE(banco, 0);
        QVERIFY(!TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(QString()));
        QCOMPARE(Arquivos(pasta.Caminho()), antes);
    }

#ifdef Q_OS_WIN
    // A move within one volume keeps the descriptor the file had in the download folder (its
    // user's alone); each installed file must end with what its own folder gives a new file. Wine
    // keeps no descriptors, so the test follows what was asked of the system: the file that took
    // each installed name had its permissions reset to the inherited ones, and across volumes
    // the system never copied on its own (unflushed) but the copy was on disk before the rename.
    void instaladosTomamAsPermissoesDaPasta_data()
    {
        QTest::addColumn<QString>("outroVolume");
        QTest::newRow("mesmo volume") << QString();
        // A tmpfs under Wine's Z: drive: another volume for the system.
        QTest::newRow("outro volume") << QStringLiteral("Z:/dev/shm");
    }

    void instaladosTomamAsPermissoesDaPasta()
    {
        QFETCH(QString, outroVolume);
        TPastaDeAplicacaoDeTeste pasta;
        std::unique_ptr<QTemporaryDir> temporaria;
        TPlanoDeInstalacao plano;
        plano.PastaTemp = pasta.Arquivo(QStringLiteral("tmp"));
        if (!outroVolume.isEmpty()) {
            if (!QFileInfo(outroVolume).isDir()) {
                QSKIP("no second volume here");
            }
            temporaria = std::make_unique<QTemporaryDir>(outroVolume + QStringLiteral("/orbitel-XXXXXX"));
            QVERIFY(temporaria->isValid());
            plano.PastaTemp = temporaria->path();
        }
        pasta.Escrever(QStringLiteral("a.dll"), "antigo a");
        const QStringList relativos{QStringLiteral("a.dll"), QStringLiteral("b.dll"), QStringLiteral("sub/c.dll")};
        for (const QString& relativo : relativos) {
            Gravar(plano.PastaTemp + QLatin1Char('/') + relativo, "novo " + relativo.toUtf8());
            plano.Arquivos.push_back({plano.PastaTemp + QLatin1Char('/') + relativo, pasta.Arquivo(relativo)});
        }
        plano.Modulos = {QStringLiteral("VE")};

        std::vector<std::wstring> herdaram;
        std::vector<TChamadasAoSistema::Chamada> chamadas;
        {
            TChamadasAoSistema sistema;
            int banco = 0;
            TEtapaDeInstalacao(plano, Maquina(&banco)).Executar();
            herdaram = sistema.NomesQueHerdaram();
            chamadas = sistema.Chamadas();
        }

        std::vector<std::wstring> destinos;
        for (const QString& relativo : relativos) {
            destinos.push_back(TChamadasAoSistema::Chave(QDir::toNativeSeparators(pasta.Arquivo(relativo)).toStdWString()));
        }
        std::vector<std::wstring> descarregados;
        for (const auto& chamada : chamadas) {
            if (chamada.tipo == TChamadasAoSistema::Chamada::Tipo::Descarga) {
                descarregados.push_back(TChamadasAoSistema::Chave(chamada.de));
            } else if (chamada.tipo == TChamadasAoSistema::Chamada::Tipo::Renomeacao) {
                QVERIFY2((chamada.opcoes & MOVEFILE_COPY_ALLOWED) == 0, "the system would copy without flushing");
                const bool instalado =
                    std::find(destinos.begin(), destinos.end(), TChamadasAoSistema::Chave(chamada.para)) != destinos.end();
                if (!outroVolume.isEmpty() && instalado) {
                    const bool noDisco = std::find(descarregados.begin(), descarregados.end(),
                                                   TChamadasAoSistema::Chave(chamada.de)) != descarregados.end();
                    QVERIFY2(noDisco, qPrintable(QString::fromStdWString(chamada.de) + QStringLiteral(" was not flushed")));
                }
            }
        }
        for (const QString& relativo : relativos) {
            QCOMPARE(pasta.Ler(relativo), "novo " + relativo.toUtf8());
            const std::wstring nome = TChamadasAoSistema::Chave(QDir::toNativeSeparators(pasta.Arquivo(relativo)).toStdWString());
            QVERIFY2(std::find(herdaram.begin(), herdaram.end(), nome) != herdaram.end(), qPrintable(relativo));
        }
    }

    // A scanner that opens a downloaded file, or a target, for a moment holds the run back for
    // that moment; a hold that outlasts the wait fails the run, the folder as it was, saying the
    // file is in use.
    void arquivoRetidoPorOutroPrograma_data()
    {
        QTest::addColumn<QString>("retido");
        QTest::addColumn<bool>("alemDaEspera");
        QTest::newRow("baixado, por um segundo") << QStringLiteral("tmp/a.dll") << false;
        QTest::newRow("alvo, por um segundo") << QStringLiteral("a.dll") << false;
        QTest::newRow("baixado, além da espera") << QStringLiteral("tmp/a.dll") << true;
        QTest::newRow("alvo, além da espera") << QStringLiteral("a.dll") << true;
    }

    void arquivoRetidoPorOutroPrograma()
    {
        QFETCH(QString, retido);
        QFETCH(bool, alemDaEspera);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("a.dll"), "antigo a");
        pasta.Escrever(QStringLiteral("tmp/a.dll"), "novo a");
        pasta.Escrever(QStringLiteral("tmp/z.dll"), "novo z");
        const QStringList antes = Arquivos(pasta.Caminho());
        int banco = 0;
        TEtapaDeInstalacao etapa(Plano(pasta, {QStringLiteral("VE")}), Maquina(&banco));
        QString falha;
        {
            TRetencao retencao(pasta.Arquivo(retido), alemDaEspera ? -1 : 1000);
            QVERIFY(retencao.Retido());
            try {
                etapa.Executar();
            } catch (const EErro& erro) {
                falha = erro.Mensagem();
            }
        }
        if (!alemDaEspera) {
            QCOMPARE(falha, QString());
            QCOMPARE(pasta.Ler(QStringLiteral("a.dll")), QByteArray("novo a"));
            QCOMPARE(pasta.Ler(QStringLiteral("z.dll")), QByteArray("novo z"));
            QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("tmp"))));
            return;
        }
        QVERIFY2(falha.contains(QStringLiteral("em uso")), qPrintable(falha));
        QCOMPARE(Arquivos(pasta.Caminho()), antes);
        QCOMPARE(pasta.Ler(QStringLiteral("a.dll")), QByteArray("antigo a"));
        QCOMPARE(pasta.Ler(QStringLiteral("tmp/a.dll")), QByteArray("novo a"));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("historico"))));
    }
#endif

#ifdef Q_OS_UNIX
    // A folder that refuses renames stands for a file held on Windows (a program that loads a
    // library of the batch). An immutable folder needs a file system and a user that allow it.
    static bool Imutavel(const QString& pasta, bool sim)
    {
        return QProcess::execute(QStringLiteral("chattr"), {sim ? QStringLiteral("+i") : QStringLiteral("-i"), pasta}) == 0;
    }

    // A batch cut short after its first rename, and at the next start one of its files cannot take
    // its name: the batch only goes on (some names are already new, with nothing kept to undo
    // them), keeps its journal and says so; once the file is free, it is finished.
    void recuperacaoAdianteQueFalhaGuardaODiario()
    {
        TPastaDeAplicacaoDeTeste pasta;
        for (const char* nome : {"a.dll", "b.dll", "sub/c.dll"}) {
            pasta.Escrever(QString::fromLatin1(nome), QByteArray("antigo ") + nome);
            pasta.Escrever(QStringLiteral("tmp/") + QString::fromLatin1(nome), QByteArray("novo ") + nome);
        }
        int banco = 0;
        TEtapaDeInstalacao::ObservadorDaCopia() = [](const char* passo, std::size_t feitos) {
            if (std::strcmp(passo, "colocado") == 0 && feitos == 1) {
                throw 42; // the kill
            }
        };
        try {
            TEtapaDeInstalacao(Plano(pasta, {}, {QStringLiteral("a.dll"), QStringLiteral("b.dll"), QStringLiteral("sub/c.dll")}),
                               Maquina(&banco))
                .CopiarArquivosBaixados();
        } catch (int) {
        }
        TEtapaDeInstalacao::ObservadorDaCopia() = {};
        const QString sub = pasta.Arquivo(QStringLiteral("sub"));
        if (!Imutavel(sub, true)) {
            QSKIP("chattr +i is not available here");
        }
        QString falha;
        try {
            TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(QString());
        } catch (const EErro& erro) {
            falha = erro.Mensagem();
        }
        Imutavel(sub, false);
        QVERIFY2(falha.contains(QStringLiteral("não pôde ser concluída")), qPrintable(falha));
        QCOMPARE(pasta.Ler(QStringLiteral("a.dll")), QByteArray("novo a.dll"));
        QCOMPARE(pasta.Ler(QStringLiteral("b.dll")), QByteArray("novo b.dll"));
        QVERIFY(QFileInfo::exists(pasta.Arquivo(QStringLiteral(".orbitel-instalacao.diario"))));

        QVERIFY(TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(QString()));
        QCOMPARE(pasta.Ler(QStringLiteral("sub/c.dll")), QByteArray("novo sub/c.dll"));
        QCOMPARE(Arquivos(pasta.Caminho()).filter(QStringLiteral(".diario")), QStringList());
    }

    // The run's own undo cannot give a file its old content back: the run says the folder is not
    // as it was, and keeps the journal, so the next run settles the batch instead of losing the
    // old content with the second names.
    void desfazerQueFalhaGuardaODiario()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("x/a.dll"), "antigo a");
        pasta.Escrever(QStringLiteral("b.dll"), "antigo b");
        pasta.Escrever(QStringLiteral("tmp/x/a.dll"), "novo a");
        pasta.Escrever(QStringLiteral("tmp/b.dll"), "novo b");
        int banco = 0;
        const QString x = pasta.Arquivo(QStringLiteral("x"));
        const QString b = pasta.Arquivo(QStringLiteral("b.dll"));
        bool travado = false;
        TEtapaDeInstalacao::ObservadorDaCopia() = [&](const char* passo, std::size_t feitos) {
            if (std::strcmp(passo, "colocado") == 0 && feitos == 1) {
                // b's target becomes what a rename cannot replace, and x/ keeps its names.
                QFile::remove(b);
                QDir().mkpath(b + QStringLiteral("/d"));
                travado = Imutavel(x, true);
            }
        };
        QString falha;
        try {
            TEtapaDeInstalacao(Plano(pasta, {}, {QStringLiteral("x/a.dll"), QStringLiteral("b.dll")}), Maquina(&banco))
                .CopiarArquivosBaixados();
        } catch (const EErro& erro) {
            falha = erro.Mensagem();
        }
        TEtapaDeInstalacao::ObservadorDaCopia() = {};
        Imutavel(x, false);
        if (!travado) {
            QSKIP("chattr +i is not available here");
        }
        QVERIFY2(falha.contains(QStringLiteral("próxima execução")), qPrintable(falha));
        QVERIFY(QFileInfo::exists(pasta.Arquivo(QStringLiteral(".orbitel-instalacao.diario"))));
        QDir(b).removeRecursively();
        QVERIFY(TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(QString()));
        QVERIFY(pasta.Ler(QStringLiteral("x/a.dll")) == QByteArray("antigo a") || pasta.Ler(QStringLiteral("x/a.dll")) == QByteArray("novo a"));
        QCOMPARE(Arquivos(pasta.Arquivo(QStringLiteral("x"))).size(), 1);
    }
#endif

#ifndef Q_OS_WIN
    // A journal may name files outside the application folder (a list may install there), so only
    // one this account wrote and that names what a list could name is followed. Here it would undo
    // a batch "placing" a customer's file that had no old copy: deleting it. (Windows makes no
    // folder a list could not name, and Wine tells no owner but the current user.)
    void diarioQueNaoEDestaContaNaoEUsado_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<bool>("descartado");
        QTest::newRow("pasta que nenhuma lista nomeia") << "nome" << true;
        QTest::newRow("de outra conta") << "conta" << false;
    }

    void diarioQueNaoEDestaContaNaoEUsado()
    {
        QFETCH(QString, caso);
        QFETCH(bool, descartado);
        if (caso == QLatin1String("conta") && ::geteuid() != 0) {
            QSKIP("only the superuser can give the journal to another account");
        }
        TPastaDeAplicacaoDeTeste pasta;
        QTemporaryDir alheia;
        // A colon in a folder's name: Windows has none, and a list's path may not have one.
        const QString pastaDaVitima = alheia.filePath(caso == QLatin1String("nome") ? QStringLiteral("a:b") : QStringLiteral("dados"));
        QVERIFY(QDir().mkpath(pastaDaVitima));
        const QString vitima = pastaDaVitima + QStringLiteral("/documento.fdb");
        QFile arquivo(vitima);
        QVERIFY(arquivo.open(QIODevice::WriteOnly) && arquivo.write("dados do cliente") > 0);
        arquivo.close();
        const QFileInfo info(vitima);
        const QByteArray diario = "orbitel-diario-de-instalacao\t1\npasta\t\nestado\tpreparando\narquivo\t0123456789abcdef\t" +
                                  QByteArray::number(info.size()) + '\t' + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) +
                                  "\t0\t" + vitima.toUtf8() + "\nfim\t0\t1\n";
        const QString caminhoDoDiario = pasta.Arquivo(QStringLiteral(".orbitel-instalacao.diario"));
        pasta.Escrever(QStringLiteral(".orbitel-instalacao.diario"), diario);
        if (caso == QLatin1String("conta")) {
            QCOMPARE(::chown(QFile::encodeName(caminhoDoDiario).constData(), 54321, 54321), 0);
        }
        if (descartado) {
            QVERIFY(!TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(QString()));
        } else {
            QVERIFY_THROWS_EXCEPTION(EErro, TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(QString()));
        }
        QVERIFY(QFileInfo::exists(vitima));
        QCOMPARE(QFileInfo::exists(caminhoDoDiario), !descartado);
    }
#endif

    void sobrasDeUmaQuedaSaoResolvidas()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("a.dll"), "atual a");
        // A leftover is a dot, the target's name, 16 hexadecimal digits and an ending. Here a.dll
        // exists, so this second name is superfluous and gets deleted.
        pasta.Escrever(QStringLiteral(".a.dll.0123456789abcdef.anterior"), "segundo nome do antigo a");
        // An older copy renamed the old file aside: it is the only copy left, and takes its name back.
        pasta.Escrever(QStringLiteral(".b.dll.fedcba9876543210.anterior"), "antigo b");
        // A half-made copy is deleted even though no c.dll exists, because its content cannot be
        // relied on.
        pasta.Escrever(QStringLiteral(".c.dll.00000000000000ff.novo"), "meio copiado");
        // Without the 16 digits the name does not fit the pattern, so the file belongs to someone
        // else and stays.
        pasta.Escrever(QStringLiteral(".d.dll.anterior"), "não é uma sobra");
        pasta.Escrever(QStringLiteral("tmp/e.dll"), "novo e");
        int banco = 0;
        // Called directly, without Executar, so no history file shows up in the listing below.
        TEtapaDeInstalacao(Plano(pasta, {}), Maquina(&banco)).CopiarArquivosBaixados();
        // The staged file itself took its place: one volume, nothing copied.
        QCOMPARE(Arquivos(pasta.Caminho()), QStringList({QStringLiteral(".d.dll.anterior"), QStringLiteral("a.dll"),
                                                          QStringLiteral("b.dll"), QStringLiteral("e.dll")}));
        QCOMPARE(pasta.Ler(QStringLiteral("b.dll")), QByteArray("antigo b"));
    }

    void versaoDosModulos_data()
    {
        QTest::addColumn<QByteArray>("instalado");
        QTest::addColumn<QByteArray>("baixado"); // empty: the run stages no executable
        QTest::addColumn<QString>("publicada");
        QTest::addColumn<bool>("instala");
        // How the list spells the module's executable; Windows names are not case-sensitive.
        QTest::addColumn<QString>("nomeBaixado");
        const QString ve = QStringLiteral("VE.exe");
        QTest::newRow("baixado na versão publicada") << Executavel(3, 17) << Executavel(3, 18) << "3.18" << true << ve;
        QTest::newRow("baixado ainda antigo") << Executavel(3, 17) << Executavel(3, 17) << "3.18" << false << ve;
        QTest::newRow("baixado sem versão") << Executavel(3, 17) << QByteArray("<html>manutenção</html>") << "3.18" << false << ve;
        QTest::newRow("comparado como texto") << Executavel(3, 9) << Executavel(3, 10) << "3.10" << true << ve;
        QTest::newRow("nada baixado e o instalado antigo") << Executavel(3, 17) << QByteArray() << "3.18" << false << ve;
        QTest::newRow("nada baixado e o instalado atual") << Executavel(3, 18) << QByteArray() << "3.18" << true << ve;
        QTest::newRow("nada publicado") << Executavel(3, 17) << Executavel(3, 17) << "" << true << ve;
        // The staged executable is the module's in any spelling: its version, not the installed
        // one's, decides.
        const QString outraCaixa = QStringLiteral("ve.EXE");
        QTest::newRow("outra caixa, na versão publicada") << Executavel(3, 17) << Executavel(3, 18) << "3.18" << true << outraCaixa;
        QTest::newRow("outra caixa, antigo sobre o atual") << Executavel(3, 18) << Executavel(3, 17) << "3.18" << false << outraCaixa;
    }

    void versaoDosModulos()
    {
        QFETCH(QByteArray, instalado);
        QFETCH(QByteArray, baixado);
        QFETCH(QString, publicada);
        QFETCH(bool, instala);
        QFETCH(QString, nomeBaixado);
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5)));
        pasta.Escrever(QStringLiteral("VE.exe"), instalado);
        pasta.Escrever(QStringLiteral("tmp/VE.dll"), "nova biblioteca");
        if (!baixado.isEmpty()) {
            pasta.Escrever(QStringLiteral("tmp/") + nomeBaixado, baixado);
        }
        TPlanoDeInstalacao plano = Plano(pasta, {QStringLiteral("VE")});
        if (!publicada.isEmpty()) {
            plano.VersoesPublicadas.insert(QStringLiteral("VE"), publicada);
        }
        int banco = 0;
        TEtapaDeInstalacao etapa(plano, Maquina(&banco));
        if (instala) {
            try {
                etapa.Executar();
            } catch (const EErro& erro) {
                QFAIL(qPrintable(erro.Mensagem()));
            }
            QCOMPARE(pasta.Ler(QStringLiteral("VE.dll")), QByteArray("nova biblioteca"));
            QCOMPARE(pasta.Ler(nomeBaixado), baixado.isEmpty() ? instalado : baixado);
            QCOMPARE(TArquivoHistorico().CarregarHistorico().size(), 1);
            if (!baixado.isEmpty() && !publicada.isEmpty()) {
                // The record names the version installed.
                QVERIFY2(TArquivoHistorico().CarregarHistorico().constFirst().endsWith(QLatin1Char('|') + publicada),
                         qPrintable(TArquivoHistorico().CarregarHistorico().constFirst()));
            }
            return;
        }
        try {
            etapa.Executar();
            QFAIL("a module that stays older than published was installed");
        } catch (const EErro& erro) {
            QVERIFY2(erro.Mensagem().startsWith(QStringLiteral("VE.exe ficaria na versão ")), qPrintable(erro.Mensagem()));
            QVERIFY2(erro.Mensagem().contains(QStringLiteral("a versão publicada é 3.18")), qPrintable(erro.Mensagem()));
        }
        QCOMPARE(pasta.Ler(QStringLiteral("VE.exe")), instalado);
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("VE.dll"))));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("historico"))));
    }
};

// A QCoreApplication is enough, as the boxes are answered by presenters, so the tests run without
// a display.
QTEST_GUILESS_MAIN(TstInstalacao)
#include "tst_instalacao.moc"
