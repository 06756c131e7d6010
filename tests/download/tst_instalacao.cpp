#include "comum/EscritorPE.h"
#include "support/Fixtures.h"

#include "download/Historico.h"
#include "download/Instalacao.h"
#include "support/Excecoes.h"
#include "support/InformacoesDoWindows.h"
#include "support/Mensagens.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers each box through a function, which may change the world before it answers.
class TApresentadorComAcao final : public IApresentadorDeMensagens
{
public:
    explicit TApresentadorComAcao(std::function<int(const QString&)> acao) : m_acao(std::move(acao)) {}
    int Apresentar(const QString& texto, const QString&, TTipoMensagem tipo) override
    {
        ++caixas;
        ultimoTipo = tipo;
        return m_acao(texto);
    }
    int caixas = 0;
    TTipoMensagem ultimoTipo = TTipoMensagem::Aviso;

private:
    std::function<int(const QString&)> m_acao;
};

// A real program running under a module's name from a folder: a copy of sleep.
class TProgramaAberto
{
public:
    TProgramaAberto(const QString& pasta, const QString& nome)
    {
        const QString caminho = pasta + nome;
        QFile::copy(QStringLiteral("/bin/sleep"), caminho);
        QFile::setPermissions(caminho, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_processo.start(caminho, {QStringLiteral("60")});
        m_processo.waitForStarted();
    }
    ~TProgramaAberto() { Fechar(); }
    void Fechar()
    {
        if (m_processo.state() != QProcess::NotRunning) {
            m_processo.kill();
            m_processo.waitForFinished();
        }
    }

private:
    QProcess m_processo;
};

TMaquinaDaInstalacao Maquina(int* instalacoesDoBanco)
{
    return TMaquinaDaInstalacao::Real([instalacoesDoBanco] { ++*instalacoesDoBanco; });
}

QStringList Arquivos(const QString& pasta)
{
    QStringList arquivos;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        arquivos << QDir(pasta).relativeFilePath(it.next());
    }
    arquivos.sort();
    return arquivos;
}

} // namespace

// The installation step: open programs of the run hold it back, every module gets its history
// record, the downloaded tree replaces the application folder's files all or nothing.
class TstInstalacao : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_lixeira;

private slots:
    void initTestCase()
    {
        // The download folder goes to the trash: keep it out of the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_lixeira.path()));
        qunsetenv("AMBIENTE_SISTEMA");
    }

    void sistemasAbertos_data()
    {
        QTest::addColumn<bool>("naPastaDaAplicacao");
        QTest::addColumn<QString>("programa");
        QTest::addColumn<bool>("bloqueia");
        QTest::newRow("módulo da execução na pasta") << true << QStringLiteral("VE.exe") << true;
        QTest::newRow("maiúsculas e minúsculas") << true << QStringLiteral("ve.EXE") << true;
        QTest::newRow("módulo fora da execução") << true << QStringLiteral("ES.exe") << false;
        QTest::newRow("módulo em outra pasta") << false << QStringLiteral("VE.exe") << false;
    }

    void sistemasAbertos()
    {
        QFETCH(bool, naPastaDaAplicacao);
        QFETCH(QString, programa);
        QFETCH(bool, bloqueia);
        TPastaDeAplicacaoDeTeste pasta;
        QTemporaryDir outra;
        TProgramaAberto aberto(naPastaDaAplicacao ? pasta.Caminho() : outra.path() + QLatin1Char('/'), programa);
        int banco = 0;
        TEtapaDeInstalacao etapa(pasta.Arquivo(QStringLiteral("tmp")), {QStringLiteral("VE"), QStringLiteral("FI")}, Maquina(&banco));
        QCOMPARE(etapa.SistemasAbertosDaExecucao().size(), bloqueia ? 1 : 0);

        // Retry once the program is closed goes on; one box for the one program.
        auto apresentador = std::make_shared<TApresentadorComAcao>([&](const QString& texto) {
            aberto.Fechar();
            return texto == QString::fromUtf16(TTextosInstalacao::kSistemasAbertos) ? TResposta::Repetir : -1;
        });
        TApresentadorInstalado instalado(apresentador);
        etapa.VerificarSistemasAbertos();
        QCOMPARE(apresentador->caixas, bloqueia ? 1 : 0);
        if (bloqueia) {
            QCOMPARE(apresentador->ultimoTipo, TTipoMensagem::AvisoRepetir);
        }
    }

    void cancelarNaCaixaEncerraSemHistoricoNemCopia()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("tmp/VE.dll"), "novo");
        TProgramaAberto aberto(pasta.Caminho(), QStringLiteral("VE.exe"));
        auto apresentador = std::make_shared<TApresentadorComAcao>([](const QString&) { return TResposta::Cancelar; });
        TApresentadorInstalado instalado(apresentador);
        int banco = 0;
        TEtapaDeInstalacao etapa(pasta.Arquivo(QStringLiteral("tmp")), {QStringLiteral("VE")}, Maquina(&banco));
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
        pasta.Escrever(QStringLiteral("tmp/.y.dll.0123456789abcdef.tmp"), "cortado por uma queda");
        const QDateTime data(QDate(2026, 11, 30), QTime(8, 0), Qt::UTC);
        QFile arquivo(pasta.Arquivo(QStringLiteral("tmp/Layouts/novo.rtf")));
        QVERIFY(arquivo.open(QIODevice::ReadWrite) && arquivo.setFileTime(data, QFileDevice::FileModificationTime));
        arquivo.close();

        int banco = 0;
        TEtapaDeInstalacao etapa(pasta.Arquivo(QStringLiteral("tmp")), {QStringLiteral("VE"), QStringLiteral("FI"), QStringLiteral("ES")},
                                 Maquina(&banco));
        etapa.Executar();

        // The second module's record is above the first's; a module with nothing downloaded too.
        QCOMPARE(TArquivoHistorico().CarregarHistorico(),
                 QStringList({QStringLiteral("14/12/2026 10:30:05|ES|Nova Instalação|-|-"),
                              QStringLiteral("14/12/2026 10:30:05|FI|Nova Instalação|-|1.00"),
                              QStringLiteral("14/12/2026 10:30:05|VE|Atualização|3.1|3.2")}));
        QCOMPARE(Arquivos(pasta.Caminho()),
                 QStringList({QStringLiteral("FI.exe"), QStringLiteral("Layouts/antigo.rtf"), QStringLiteral("Layouts/novo.rtf"),
                              QStringLiteral("Nova/Pasta/x.dll"), QStringLiteral("VE.exe"), QStringLiteral("historico")}));
        QCOMPARE(QFileInfo(pasta.Arquivo(QStringLiteral("Layouts/novo.rtf"))).lastModified().toUTC(), data);
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("tmp"))));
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
        TEtapaDeInstalacao etapa(pasta.Arquivo(QStringLiteral("tmp")), {QStringLiteral("VE")},
                                 TMaquinaDaInstalacao{[](const QString&) { return QStringList{}; }, [&banco] { ++banco; }});
        etapa.Executar();
        qunsetenv("AMBIENTE_SISTEMA");
        QCOMPARE(banco, 0);
        QCOMPARE(pasta.Ler(QStringLiteral("VE.dll")), QByteArray("novo"));
    }

    void copiaQueFalhaDeixaAPastaComoEstava()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("a.dll"), "antigo a");
        pasta.Escrever(QStringLiteral("z.dll/dentro"), "uma pasta onde o arquivo iria");
        pasta.Escrever(QStringLiteral("tmp/a.dll"), "novo a");
        pasta.Escrever(QStringLiteral("tmp/z.dll"), "novo z");
        pasta.Escrever(QStringLiteral("tmp/sub/novo.dll"), "novo");
        const QStringList antes = Arquivos(pasta.Caminho());

        int banco = 0;
        TEtapaDeInstalacao etapa(pasta.Arquivo(QStringLiteral("tmp")), {QStringLiteral("VE")}, Maquina(&banco));
        QVERIFY_THROWS_EXCEPTION(EErro, etapa.CopiarArquivosBaixados());
        QCOMPARE(Arquivos(pasta.Caminho()), antes);
        QCOMPARE(pasta.Ler(QStringLiteral("a.dll")), QByteArray("antigo a"));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("sub"))));
    }
};

QTEST_GUILESS_MAIN(TstInstalacao)
#include "tst_instalacao.moc"
