/*
 * Builds the surroundings tests run in: files on disk, child processes, a controlled clock,
 * scripted message answers and the settings that point the application at an HTTPS test server.
 * The folder object directs ORBITEL_DIRETORIO to its temporary directory, and other helpers write
 * or copy into the paths it hands out. Environment, clock and presenter are changed by
 * constructors and reset by destructors, so their effect lasts as long as the object. A child
 * process goes through IniciarProcesso and then ConcluirProcesso, which share a property stored on
 * the QProcess.
 */
#include "Fixtures.h"
#include "ServidorHttps.h"

#include "comum/EscritorPE.h"
#include "escrita/CaminhoNativo.h"
#include "support/Relogio.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <filesystem>
#include <system_error>
#endif

void Gravar(const QString& caminho, const QByteArray& conteudo)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile arquivo(caminho);
    // WriteOnly truncates, so nothing of an older file remains; a short write counts as a failure
    // just like a refused open.
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size()) {
        qFatal("cannot write %s", qPrintable(caminho));
    }
}

QStringList RejeitadosDoCorpus(const QString& pasta, const std::function<bool(const QByteArray&)>& verificar)
{
    const QDir corpus(pasta);
    const QStringList arquivos = corpus.entryList(QDir::Files);
    // An empty result means success to the caller, so a missing or empty folder has to return an
    // entry of its own or it would pass with nothing checked.
    if (arquivos.isEmpty()) {
        return {QStringLiteral("the corpus is missing: ") + pasta};
    }
    QStringList rejeitados;
    for (const QString& nome : arquivos) {
        QFile arquivo(corpus.filePath(nome));
        if (!arquivo.open(QIODevice::ReadOnly) || !verificar(arquivo.readAll())) {
            rejeitados << nome;
        }
    }
    return rejeitados;
}

bool CopiarCodt(const TPastaDeAplicacaoDeTeste& pasta)
{
#ifdef Q_OS_WIN
    const QString nome = QStringLiteral("codt.dll");
#else
    const QString nome = QStringLiteral("libcodt.so");
#endif
    // QFile::copy does not overwrite: a second call for the same folder gives false.
    return QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + nome, pasta.Arquivo(nome));
}

TProgramaAberto::TProgramaAberto(const QString& pasta, const QString& nome, const QString& titulo, bool bordaRedimensionavel)
{
    const QString caminho = pasta + nome;
#ifdef Q_OS_WIN
    // The module's own file may be there already, under any spelling of its name: the program
    // that runs takes its place.
    QFile::remove(caminho);
    if (!QFile::copy(QStringLiteral(ORBITEL_MODULO_ABERTO), caminho)) {
        qFatal("cannot copy the stand-in module to %s", qPrintable(caminho));
    }
    QStringList argumentos{titulo};
    if (!bordaRedimensionavel) {
        argumentos << QStringLiteral("sem-borda");
    }
    m_processo.start(caminho, argumentos);
    // It says so once its window exists, which is what the tests look for.
    QByteArray lido;
    const QDeadlineTimer prazo(30000);
    // Output may arrive in pieces, "abe" and then "rto", so it is accumulated and searched as a
    // whole. The loop also ends when the process exits or 30 seconds pass, and the test after it
    // tells success from those two.
    while (!lido.contains("aberto") && m_processo.state() != QProcess::NotRunning && !prazo.hasExpired()) {
        m_processo.waitForReadyRead(static_cast<int>(prazo.remainingTime()));
        lido += m_processo.readAllStandardOutput();
    }
    if (!lido.contains("aberto")) {
        qFatal("the stand-in module %s did not open its window", qPrintable(caminho));
    }
#else
    Q_UNUSED(titulo);
    Q_UNUSED(bordaRedimensionavel);
    QFile::copy(QStringLiteral("/bin/sleep"), caminho);
    QFile::setPermissions(caminho, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The copy sleeps 60 seconds and then exits by itself, so Aberto turns false after that even
    // without Fechar.
    m_processo.start(caminho, {QStringLiteral("60")});
    if (!m_processo.waitForStarted()) {
        qFatal("cannot start %s", qPrintable(caminho));
    }
#endif
}

// Safe to repeat: the destructor calls it again after a test already has. Waiting after the kill
// lets the process let go of its executable before the folder is removed.
void TProgramaAberto::Fechar()
{
    if (m_processo.state() != QProcess::NotRunning) {
        m_processo.kill();
        m_processo.waitForFinished();
    }
}

QByteArray Modulo(int maior, int menor)
{
    TEscritorPE pe;
    // Only the product version is set, the file version keeps the writer's default; numbers above
    // 65535 would wrap in the cast.
    pe.versaoDoProduto = {static_cast<quint16>(maior), static_cast<quint16>(menor), 0, 0};
    return pe.Gerar();
}

void GravarRepositorioDeDoisModulos(const QString& repositorio)
{
    const QByteArray cabecalho = "[ARQUIVOS]\r\nPASTA;ARQUIVO;DESTINO;DATA;TAMANHO\r\n";
    const QByteArray ve = Modulo(3, 2), fi = Modulo(1, 0);
    Gravar(repositorio + QStringLiteral("EXE/VE.exe"), ve);
    Gravar(repositorio + QStringLiteral("EXE/FI.exe"), fi);
    Gravar(repositorio + QStringLiteral("EXE/FI.dll"), QByteArray(70000, 'f'));
    // Sizes in the lists come from the generated bytes, so they follow any change in the
    // executables; the 70000 of FI.dll is written by hand in two places that must agree.
    Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/VE_VT.ini"),
           cabecalho + "EXE;VE.exe;{app};10/03/2020 12:00:00;" + QByteArray::number(ve.size()) + "\r\n");
    Gravar(repositorio + QStringLiteral("VERSOES_PARA_OB/FI_VT.ini"),
           cabecalho + "EXE;FI.exe;{app};10/03/2020 12:00:00;" + QByteArray::number(fi.size()) +
               "\r\nEXE;FI.dll;{app};10/03/2020 12:00:00;70000\r\n");
}

namespace {
// Set by IniciarProcesso and read by ConcluirProcesso; a process started any other way is reported
// as never started.
constexpr char kIniciado[] = "orbitel_teste_iniciado";
}

bool IniciarProcesso(QProcess& processo)
{
    for (int tentativa = 1;; ++tentativa) {
        processo.start();
        if (processo.waitForStarted(60000)) {
            processo.setProperty(kIniciado, true);
            return true;
        }
        // Only FailedToStart is retried, up to three attempts with half a second between them.
        // After a timeout the process may still be starting, so a second start on the same object
        // would be wrong.
        if (processo.error() != QProcess::FailedToStart || tentativa == 3) {
            qWarning("%s did not start: %s", qPrintable(processo.program()), qPrintable(processo.errorString()));
            return false;
        }
        qWarning("%s did not start (%s); trying again", qPrintable(processo.program()), qPrintable(processo.errorString()));
        QThread::msleep(500);
    }
}

TResultadoDoProcesso ConcluirProcesso(QProcess& processo, int prazoMs)
{
    // One a test read to its end has ended already.
    const bool terminou = processo.state() == QProcess::NotRunning || processo.waitForFinished(prazoMs);
    if (!terminou) {
        processo.kill();
        processo.waitForFinished();
    }
    TResultadoDoProcesso resultado;
    resultado.saida = QString::fromUtf8(processo.readAllStandardOutput());
    resultado.erro = QString::fromUtf8(processo.readAllStandardError());
    // The order of these cases matters. A process that never started is also NotRunning, so
    // `terminou` is true for it and it must be caught first; one killed for being late also
    // reports a crash, so lateness is tested before the crash.
    if (!processo.property(kIniciado).toBool()) {
        resultado.erro += QStringLiteral("\n[o programa não foi iniciado: %1]").arg(processo.errorString());
    } else if (!terminou) {
        resultado.erro += QStringLiteral("\n[o programa não terminou no prazo e foi encerrado]");
    } else if (processo.exitStatus() != QProcess::NormalExit) {
        resultado.erro += QStringLiteral("\n[o programa caiu]");
    } else {
        resultado.codigo = processo.exitCode();
    }
    return resultado;
}

TPastaDeAplicacaoDeTeste::TPastaDeAplicacaoDeTeste()
{
    // Kept apart from the value because qgetenv gives an empty array both for an unset variable
    // and for an empty one, and the destructor must restore the right one.
    m_tinhaAnterior = qEnvironmentVariableIsSet("ORBITEL_DIRETORIO");
    m_anterior = qgetenv("ORBITEL_DIRETORIO");
    qputenv("ORBITEL_DIRETORIO", QFile::encodeName(m_pasta.path()));
}

// Runs before m_pasta is destroyed, so the variable stops naming the folder before the folder is
// deleted.
TPastaDeAplicacaoDeTeste::~TPastaDeAplicacaoDeTeste()
{
    if (m_tinhaAnterior) {
        qputenv("ORBITEL_DIRETORIO", m_anterior);
    } else {
        qunsetenv("ORBITEL_DIRETORIO");
    }
}

QString TPastaDeAplicacaoDeTeste::Caminho() const { return m_pasta.path() + QLatin1Char('/'); }

void TPastaDeAplicacaoDeTeste::Escrever(const QString& relativo, const QByteArray& conteudo) const
{
    const QString caminho = Arquivo(relativo);
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size()) {
        qFatal("cannot write fixture file");
    }
}

// A missing or unreadable file gives the same empty array as an empty file.
QByteArray TPastaDeAplicacaoDeTeste::Ler(const QString& relativo) const
{
    QFile arquivo(Arquivo(relativo));
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
}

TRelogioFixo::TRelogioFixo(const QDateTime& momento) : m_momento(std::make_shared<QDateTime>(momento))
{
    // The lambda captures its own shared pointer instead of `this`, so the moment outlives this
    // object if a copy of the function does. Definir writes through the same pointer, and the
    // installed clock shows the new time without being set again.
    auto momentoAtual = m_momento;
    TRelogio::Definir([momentoAtual] { return *momentoAtual; });
}

TRelogioFixo::~TRelogioFixo() { TRelogio::Definir({}); }

void TRelogioFixo::Definir(const QDateTime& momento)
{
    *m_momento = momento;
}

// Recording and answering happen under one lock, so boxes from several threads take answers in the
// order they are recorded. With two answers queued, a third box is still recorded and gets the
// negative reply for its type.
int TApresentadorRoteirizado::Apresentar(const QString& texto, const QString& titulo, TTipoMensagem tipo)
{
    QMutexLocker trava(&m_trava);
    m_chamadas.push_back({texto, titulo, tipo});
    if (m_respostas.empty()) {
        return RespostaNegativa(tipo);
    }
    const int resposta = m_respostas.front();
    m_respostas.pop_front();
    return resposta;
}

void TApresentadorRoteirizado::Responder(int resposta)
{
    QMutexLocker trava(&m_trava);
    m_respostas.push_back(resposta);
}

// Returns a copy, which the caller can walk while other threads add boxes.
std::vector<TApresentadorRoteirizado::Chamada> TApresentadorRoteirizado::Chamadas() const
{
    QMutexLocker trava(&m_trava);
    return m_chamadas;
}

// Setting the new presenter hands back the old one, held here until the destructor reinstalls it;
// nested objects must therefore end in reverse order.
TApresentadorInstalado::TApresentadorInstalado(std::shared_ptr<IApresentadorDeMensagens> apresentador)
    : m_anterior(DefinirApresentadorDeMensagens(std::move(apresentador)))
{
}

TApresentadorInstalado::~TApresentadorInstalado() { DefinirApresentadorDeMensagens(m_anterior); }

void AguardarProcessandoEventosImpl(const std::function<bool()>& pronto)
{
    // Bounded so a broken test fails instead of hanging the whole suite.
    const QDeadlineTimer prazo(60000);
    // `pronto` runs on the calling thread and is asked many times, so it must be cheap and free of
    // side effects. The short wait keeps the loop from spinning.
    while (!pronto() && !prazo.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    // Asked once more, so work that ended right at the deadline still passes.
    QVERIFY2(pronto(), "the awaited work did not end in time");
}

QString ProgramaAuxiliar() { return QCoreApplication::applicationDirPath() + QStringLiteral("/orbitel_auxiliar"); }

bool CriarLinkSimbolico(const QString& alvo, const QString& link)
{
#ifdef Q_OS_WIN
    std::error_code erro;
    // The error_code overload reports a refusal as false instead of throwing.
    std::filesystem::create_symlink(CaminhoNativo(alvo), CaminhoNativo(link), erro);
    return !erro;
#else
    return QFile::link(alvo, link);
#endif
}

void TServidorHttpsDeTeste::Configurar(const TPastaDeAplicacaoDeTeste& pasta, const QByteArray& linhasWebApi,
                                       const QByteArray& outrasSecoes) const
{
    ConfigurarPara(Host(), pasta, linhasWebApi, outrasSecoes);
}

void TServidorHttpsDeTeste::ConfigurarPara(const QString& host, const TPastaDeAplicacaoDeTeste& pasta,
                                           const QByteArray& linhasWebApi, const QByteArray& outrasSecoes)
{
    const QByteArray hostLatin = host.toLatin1();
    // `linhasWebApi` lands inside [WebAPI] and must end with its own line break, or [Repositorio]
    // would join its last line. `outrasSecoes` comes last and should open with a section header,
    // since bare keys would fall under [TLS].
    pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                   "[WebAPI]\r\nHost=" + hostLatin + "\r\n" + linhasWebApi + "[Repositorio]\r\nHost=" + hostLatin +
                       "\r\nNovasTentativas=0\r\n[TLS]\r\nCertificadosCA=" + QFile::encodeName(Dados(QStringLiteral("tls/ca.pem"))) + "\r\n" +
                       outrasSecoes);
}
