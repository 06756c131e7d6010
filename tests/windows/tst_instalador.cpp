#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "app/ArquivoIniLogin.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <windows.h>
#include <shlobj.h>

#include <map>
#include <memory>
#include <optional>

// Setup.exe and Desinstalar.exe as a customer's machine runs them, silently, in a folder that
// already holds the maker's systems, a database, settings and backups. The slots run in order
// on one folder: a folder that cannot be written, install, upgrade while the program runs, a
// program that does not end, uninstall, the same program alone, the helper's own answers. instalador.sh builds the two
// Setup.exe (this version and a newer one) signed with a CA made for the run, in a Wine prefix
// of the test's own.

namespace {

const QString kChave = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orbitel");
const QString kChaveDeInicio = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
constexpr int kNaoTerminou = 3;

QString DoAmbiente(const char* nome)
{
    const QString valor = qEnvironmentVariable(nome);
    if (valor.isEmpty()) {
        qFatal("%s is not set: run the test through tests/windows/instalador.sh", nome);
    }
    // Linux paths, as the script knows them; Wine shows the root as Z:.
    return valor.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + valor : valor;
}

QString Nativo(const QString& caminho) { return QDir::toNativeSeparators(caminho); }

// Relative path -> contents of every file under `pasta`.
std::map<QString, QByteArray> Conteudos(const QString& pasta)
{
    std::map<QString, QByteArray> conteudos;
    QDirIterator arquivos(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (arquivos.hasNext()) {
        const QString caminho = arquivos.next();
        QFile arquivo(caminho);
        conteudos[QDir(pasta).relativeFilePath(caminho)] = arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray("?");
    }
    return conteudos;
}

std::optional<QString> TextoDoRegistro(HKEY raiz, const QString& chave, const QString& nome)
{
    wchar_t valor[2048] = {};
    DWORD tamanho = sizeof valor;
    if (RegGetValueW(raiz, reinterpret_cast<const wchar_t*>(chave.utf16()), reinterpret_cast<const wchar_t*>(nome.utf16()),
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, valor, &tamanho) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return QString::fromWCharArray(valor);
}

std::optional<DWORD> NumeroDoRegistro(const QString& nome)
{
    DWORD valor = 0;
    DWORD tamanho = sizeof valor;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(kChave.utf16()), reinterpret_cast<const wchar_t*>(nome.utf16()),
                     RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &valor, &tamanho) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return valor;
}

bool ChaveExiste()
{
    HKEY chave = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(kChave.utf16()), 0, KEY_READ | KEY_WOW64_64KEY, &chave) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(chave);
    return true;
}

QString Atalho()
{
    wchar_t programas[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programas);
    return QString::fromWCharArray(programas) + QStringLiteral("\\Orbitel\\Orbitel.lnk");
}

// Processes whose executable is `nome` in `pasta`.
std::vector<std::uint32_t> ProcessosNaPasta(const QString& pasta, const QString& nome)
{
    std::vector<std::uint32_t> ids;
    for (const Plataforma::Processo& processo : Plataforma::ListarProcessos()) {
        if (QString::fromStdString(processo.arquivo).compare(nome, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString caminho = QDir::fromNativeSeparators(QString::fromStdString(Plataforma::CaminhoDoExecutavel(processo.id)));
        if (QDir::cleanPath(QFileInfo(caminho).absolutePath()).compare(QDir::cleanPath(pasta), Qt::CaseInsensitive) == 0) {
            ids.push_back(processo.id);
        }
    }
    return ids;
}

int Executar(const QString& programa, const QStringList& argumentos)
{
    QProcess processo;
    // /D= must be the last argument, unquoted, whatever blanks the folder has.
    processo.setProgram(programa);
    processo.setNativeArguments(argumentos.join(QLatin1Char(' ')));
    processo.start();
    if (!processo.waitForStarted(30000) || !processo.waitForFinished(240000)) {
        processo.kill();
        processo.waitForFinished();
        return -1;
    }
    return processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
}

int LoginsRecebidos(const TServidorHttpsDeTeste& servidor)
{
    int logins = 0;
    for (const TPedidoRecebido& pedido : servidor.Pedidos()) {
        logins += pedido.caminho.endsWith(QStringLiteral("v2/login")) ? 1 : 0;
    }
    return logins;
}

} // namespace

class TstInstalador : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_instalador = DoAmbiente("ORBITEL_INSTALADOR");
        m_instaladorNovo = DoAmbiente("ORBITEL_INSTALADOR_NOVO");
        m_dist = DoAmbiente("ORBITEL_DIST");
        m_distNovo = DoAmbiente("ORBITEL_DIST_NOVO");
        m_versao = qEnvironmentVariable("ORBITEL_VERSAO");
        m_versaoNova = qEnvironmentVariable("ORBITEL_VERSAO_NOVA");
        m_encerrar = DoAmbiente("ORBITEL_ENCERRAR");

        // The customer's folder, with a blank in its name as "C:\Vantora Sistemas" would have.
        m_pasta = std::make_unique<TPastaDeAplicacaoDeTeste>();
        QDir().mkpath(m_pasta->Arquivo(QStringLiteral("Vantora Sistemas")));
        m_caminho = m_pasta->Arquivo(QStringLiteral("Vantora Sistemas/"));
        qputenv("ORBITEL_DIRETORIO", QFile::encodeName(m_caminho));
        auto escrever = [this](const QString& nome, const QByteArray& conteudo) {
            QDir().mkpath(QFileInfo(m_caminho + nome).absolutePath());
            QFile arquivo(m_caminho + nome);
            QVERIFY(arquivo.open(QIODevice::WriteOnly));
            arquivo.write(conteudo);
        };
        // The maker's systems and their library, a database and its settings, backups, the
        // history, and Orbitel's settings and saved sign-in.
        escrever(QStringLiteral("VE.exe"), Modulo(3, 1));
        escrever(QStringLiteral("FI.exe"), Modulo(1, 0));
        escrever(QStringLiteral("FI.dll"), QByteArray(5000, 'f'));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/codt.dll"), m_caminho + QStringLiteral("codt.dll")));
        escrever(QStringLiteral("Tabelas/DADOS.FDB"), QByteArray(65536, '\x5A'));
        escrever(QStringLiteral("ConfigConexaoDB.ini"), "[Conexao]\r\nServer=\r\nDatabase=Tabelas\\DADOS.FDB\r\n");
        escrever(QStringLiteral("ConfigBackupBancoDeDados.ini"), "[BackupBD]\r\nQuantidadeCopias=7\r\n");
        escrever(QStringLiteral("Tabelas/Backups/03_01_2027_BD_AUTO_BACKUP.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        escrever(QStringLiteral("Ferramentas/Firebird-3.0-Setup.exe"), "instalador do servidor");
        escrever(QStringLiteral("historico"), "01/12/2026 10:00:00|VE|Atualização|3.0|3.1\r\n");
        escrever(QStringLiteral("orbitel_logs/Log_12_2026.txt"), "registro\r\n");

        m_servidor = std::make_unique<TServidorHttpsDeTeste>();
        m_servidor->Configurar(*m_pasta);
        // Configurar writes into the folder the fixture made; the customer's is one below it.
        QVERIFY(QFile::rename(m_pasta->Arquivo(QStringLiteral("ConfigOrbitel.ini")), m_caminho + QStringLiteral("ConfigOrbitel.ini")));
        m_servidor->Rota(QStringLiteral("/api/orbitel/v2/login"),
                         TRespostaDeTeste{200, R"({"dados":{"numero":"12345678000195","razsoc":"Padaria","produtos":[{"codigo":"VE"}]}})"});
        // The program's own version (3.1 for 3.1.0.0): no newer one is published, so no start
        // updates itself.
        const QString versao = TArquivo::VersaoDoArquivo(m_dist + QStringLiteral("/OB.exe"));
        m_servidor->Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":")" + versao.toLatin1() + R"("})"});
        m_servidor->Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                         TRespostaDeTeste{200, R"({"dados":[{"modulo":"VE","versao":"3.1","datapub":"2026-12-01T00:00:00Z"}]})"});
        m_servidor->Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, R"({"dados":[]})"});
        {
            TArquivoIniLogin salvo;
            salvo.Login().Numero = QStringLiteral("12345678000195");
            salvo.Login().Senha = QStringLiteral("segredo");
            salvo.Salvar(true);
        }
        QVERIFY(QFile::exists(m_caminho + QStringLiteral("orbitel3.ini")));
        m_doCliente = Conteudos(m_caminho);
        m_doCliente.erase(QStringLiteral("orbitel_logs/Log_12_2026.txt")); // the program writes its log
    }

    void cleanupTestCase()
    {
        for (const QString& nome : {QStringLiteral("OB.exe"), QStringLiteral("OB.exe_OLD")}) {
            for (std::uint32_t id : ProcessosNaPasta(m_caminho, nome)) {
                Plataforma::EncerrarProcesso(id, 10000);
            }
        }
    }

    // A folder that cannot be written (here: one whose path goes through a file) is refused with
    // its own exit code, and nothing is made.
    void pastaSemGravacaoRecusada()
    {
        const QString pasta = m_caminho + QStringLiteral("VE.exe/Orbitel");
        QCOMPARE(Executar(m_instalador, {QStringLiteral("/S"), QStringLiteral("/D=") + Nativo(pasta)}), 4);
        QVERIFY(!ChaveExiste());
        QCOMPARE(Conteudos(m_caminho).size(), m_doCliente.size() + 1);
    }

    void instalacaoSilenciosa()
    {
        QCOMPARE(Executar(m_instalador, {QStringLiteral("/S"), QStringLiteral("/D=") + Nativo(m_caminho.chopped(1))}), 0);

        // Orbitel's files, as the dist folder has them, and the uninstaller, signed.
        const std::map<QString, QByteArray> dist = Conteudos(m_dist);
        const std::map<QString, QByteArray> agora = Conteudos(m_caminho);
        for (const auto& [nome, conteudo] : dist) {
            QVERIFY2(agora.count(nome) == 1 && agora.at(nome) == conteudo, qPrintable(nome));
        }
        VerificarDoCliente();
        std::string erro;
        QVERIFY2(Plataforma::AssinaturaConfere((m_caminho + QStringLiteral("Desinstalar.exe")).toStdString(), "Orbitel Teste", erro), erro.c_str());
        QVERIFY2(Plataforma::AssinaturaConfere(m_instalador.toStdString(), "Orbitel Teste", erro), erro.c_str());

        // The entry of "Programas e Recursos".
        const QString pasta = Nativo(m_caminho.chopped(1));
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("DisplayName")), QStringLiteral("Orbitel"));
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("DisplayVersion")), m_versao);
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("Publisher")), QStringLiteral("Vantora"));
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("DisplayIcon")), pasta + QStringLiteral("\\OB.exe,0"));
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("InstallLocation")), pasta);
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("UninstallString")),
                 QStringLiteral("\"") + pasta + QStringLiteral("\\Desinstalar.exe\""));
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("QuietUninstallString")),
                 QStringLiteral("\"") + pasta + QStringLiteral("\\Desinstalar.exe\" /S"));
        QCOMPARE(NumeroDoRegistro(QStringLiteral("NoModify")), DWORD(1));
        QCOMPARE(NumeroDoRegistro(QStringLiteral("NoRepair")), DWORD(1));
        qint64 bytes = 0;
        for (const auto& item : dist) {
            bytes += item.second.size();
        }
        QCOMPARE(NumeroDoRegistro(QStringLiteral("EstimatedSize")), DWORD((bytes + 1023) / 1024));

        // The Start-menu shortcut names the installed program.
        QFile atalho(Atalho());
        QVERIFY2(atalho.open(QIODevice::ReadOnly), qPrintable(Atalho()));
        const QByteArray lnk = atalho.readAll();
        const QString alvo = pasta + QStringLiteral("\\OB.exe");
        QVERIFY(lnk.contains(alvo.toLocal8Bit()) ||
                lnk.contains(QByteArray(reinterpret_cast<const char*>(alvo.utf16()), alvo.size() * 2)));

        // The installed program starts from there and signs in with the saved login.
        IniciarPrograma();
    }

    // A newer Setup.exe while OB.exe runs signed in: it ends through its own "Sair" (exit 0,
    // never killed), the new files are in place, the customer's are as they were, and Orbitel
    // runs again from the folder.
    void atualizacaoComOProgramaAberto()
    {
        QVERIFY(m_programa && m_programa->state() == QProcess::Running);
        const qint64 anterior = m_programa->processId();
        const int logins = LoginsRecebidos(*m_servidor);
        QCOMPARE(Executar(m_instaladorNovo, {QStringLiteral("/S"), QStringLiteral("/D=") + Nativo(m_caminho.chopped(1))}), 0);

        QVERIFY2(m_programa->waitForFinished(10000), "the running program was still there after the upgrade");
        QCOMPARE(m_programa->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_programa->exitCode(), 0);
        const std::map<QString, QByteArray> novo = Conteudos(m_distNovo);
        const std::map<QString, QByteArray> agora = Conteudos(m_caminho);
        QVERIFY(novo.at(QStringLiteral("OB.exe")) != Conteudos(m_dist).at(QStringLiteral("OB.exe")));
        for (const auto& [nome, conteudo] : novo) {
            QVERIFY2(agora.count(nome) == 1 && agora.at(nome) == conteudo, qPrintable(nome));
        }
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("DisplayVersion")), m_versaoNova);
        VerificarDoCliente();

        // Started again by the installer, not by this test: a new process, signed in again.
        std::vector<std::uint32_t> ids;
        QTRY_VERIFY_WITH_TIMEOUT(!(ids = ProcessosNaPasta(m_caminho, QStringLiteral("OB.exe"))).empty(), 60000);
        QCOMPARE(ids.size(), std::size_t(1));
        QVERIFY(ids.front() != anterior);
        QTRY_VERIFY_WITH_TIMEOUT(LoginsRecebidos(*m_servidor) > logins, 120000);
    }

    // An Orbitel of the folder that does not end when asked (a stand-in that ignores the request,
    // as a program held by a box would), beside the real one, which does: the installer gives
    // up after its wait with its own exit code, nothing in the folder or the entry changed, the
    // stand-in still runs, and the real one, which it had ended, runs again.
    void programaQueNaoTermina()
    {
        std::vector<std::uint32_t> antes = ProcessosNaPasta(m_caminho, QStringLiteral("OB.exe"));
        QCOMPARE(antes.size(), std::size_t(1));
        const int logins = LoginsRecebidos(*m_servidor);
        TProgramaAberto teimoso(m_caminho, QStringLiteral("OB.exe_OLD"), QStringLiteral("Orbitel"));
        QVERIFY(teimoso.Aberto());
        std::map<QString, QByteArray> arquivos = Conteudos(m_caminho);
        QCOMPARE(Executar(m_instalador, {QStringLiteral("/S"), QStringLiteral("/ESPERA=3000"), QStringLiteral("/D=") + Nativo(m_caminho.chopped(1))}),
                 kNaoTerminou);
        QVERIFY(teimoso.Aberto());
        std::map<QString, QByteArray> depois = Conteudos(m_caminho);
        // The program's own log goes on.
        for (auto* mapa : {&arquivos, &depois}) {
            std::erase_if(*mapa, [](const auto& item) { return item.first.startsWith(QStringLiteral("orbitel_logs/")); });
        }
        QVERIFY(depois == arquivos);
        QCOMPARE(TextoDoRegistro(HKEY_LOCAL_MACHINE, kChave, QStringLiteral("DisplayVersion")), m_versaoNova);
        std::vector<std::uint32_t> ids;
        QTRY_VERIFY_WITH_TIMEOUT(!(ids = ProcessosNaPasta(m_caminho, QStringLiteral("OB.exe"))).empty(), 60000);
        QVERIFY(ids.front() != antes.front());
        QTRY_VERIFY_WITH_TIMEOUT(LoginsRecebidos(*m_servidor) > logins, 120000);
    }

    // With Orbitel running (the one the installer started again) and its log-on entry written,
    // the silent uninstall ends it and takes away Orbitel's files, the entry, the shortcut and
    // the log-on entry; every file of the customer stays as it was, and so does the folder.
    void desinstalacaoSilenciosa()
    {
        QCOMPARE(ProcessosNaPasta(m_caminho, QStringLiteral("OB.exe")).size(), std::size_t(1));
        const QString programa = QStringLiteral("\"") + Nativo(m_caminho + QStringLiteral("OB.exe")) + QStringLiteral("\"");
        QTRY_COMPARE_WITH_TIMEOUT(TextoDoRegistro(HKEY_CURRENT_USER, kChaveDeInicio, QStringLiteral("VTOrbitel")), programa, 60000);

        QCOMPARE(Executar(m_caminho + QStringLiteral("Desinstalar.exe"), {QStringLiteral("/S")}), 0);
        // It runs on from a copy of itself in the temporary folder once the file has started it.
        QTRY_VERIFY_WITH_TIMEOUT(!ChaveExiste() && !QFile::exists(m_caminho + QStringLiteral("Desinstalar.exe")), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!TextoDoRegistro(HKEY_CURRENT_USER, kChaveDeInicio, QStringLiteral("VTOrbitel")), 30000);
        QVERIFY2(ProcessosNaPasta(m_caminho, QStringLiteral("OB.exe")).empty(), "the uninstall left the program running");

        const std::map<QString, QByteArray> agora = Conteudos(m_caminho);
        for (const auto& item : Conteudos(m_distNovo)) {
            QVERIFY2(agora.count(item.first) == 0, qPrintable(item.first));
        }
        QVERIFY(!QFile::exists(Atalho()));
        QVERIFY(!QFileInfo::exists(QFileInfo(Atalho()).absolutePath()));
        VerificarDoCliente();
        QVERIFY(QFile::exists(m_caminho + QStringLiteral("orbitel_logs/Log_12_2026.txt")));
    }

    // The same stand-in alone, in the folder Orbitel was just uninstalled from: nothing the
    // installer ends, so nothing is started again, and still not a file is written nor the
    // entry made (the check that fails comes before the first file).
    void programaQueNaoTerminaSozinho()
    {
        TProgramaAberto teimoso(m_caminho, QStringLiteral("OB.exe_OLD"), QStringLiteral("Orbitel"));
        QVERIFY(teimoso.Aberto());
        const std::map<QString, QByteArray> antes = Conteudos(m_caminho);
        QCOMPARE(Executar(m_instaladorNovo, {QStringLiteral("/S"), QStringLiteral("/ESPERA=2000"), QStringLiteral("/D=") + Nativo(m_caminho.chopped(1))}),
                 kNaoTerminou);
        QVERIFY(teimoso.Aberto());
        QVERIFY(Conteudos(m_caminho) == antes);
        QVERIFY(!ChaveExiste());
        QVERIFY(ProcessosNaPasta(m_caminho, QStringLiteral("OB.exe")).empty());
    }

    // The helper's own answers once Orbitel is gone from the folder: none running, a program of
    // ours that does not end (code 3, left running: it is never killed), a wrong command line.
    // Its "ended, start it again" is what the upgrade above relies on.
    void encerrarOrbitel()
    {
        QCOMPARE(Executar(m_encerrar, {Citado(m_caminho.chopped(1)), QStringLiteral("60000")}), 0);
        {
            TProgramaAberto teimoso(m_caminho, QStringLiteral("OB.exe"), QStringLiteral("Orbitel"));
            QCOMPARE(Executar(m_encerrar, {Citado(m_caminho.chopped(1)), QStringLiteral("2000")}), kNaoTerminou);
            QVERIFY(teimoso.Aberto());
        }
        QCOMPARE(Executar(m_encerrar, {Citado(m_caminho.chopped(1)), QStringLiteral("muito")}), 64);
        QCOMPARE(Executar(m_encerrar, {Citado(m_caminho.chopped(1))}), 64);
    }

private:
    static QString Citado(const QString& texto) { return QStringLiteral("\"") + Nativo(texto) + QStringLiteral("\""); }

    // Every file the customer had, byte for byte.
    void VerificarDoCliente()
    {
        const std::map<QString, QByteArray> agora = Conteudos(m_caminho);
        for (const auto& [nome, conteudo] : m_doCliente) {
            QVERIFY2(agora.count(nome) == 1, qPrintable(nome + QStringLiteral(" is gone")));
            QVERIFY2(agora.at(nome) == conteudo, qPrintable(nome + QStringLiteral(" changed")));
        }
    }

    void IniciarPrograma()
    {
        const int logins = LoginsRecebidos(*m_servidor);
        m_programa = std::make_unique<QProcess>();
        m_programa->start(m_caminho + QStringLiteral("OB.exe"), {});
        QVERIFY(m_programa->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LoginsRecebidos(*m_servidor) > logins, 120000);
        for (const TPedidoRecebido& pedido : m_servidor->Pedidos()) {
            if (pedido.caminho.endsWith(QStringLiteral("v2/login"))) {
                // The saved password went through the folder's codt.dll and back.
                QVERIFY(pedido.corpo.contains("\"senha\":\"segredo\""));
            }
        }
        QCOMPARE(m_programa->state(), QProcess::Running);
    }

    QString m_instalador, m_instaladorNovo, m_dist, m_distNovo, m_versao, m_versaoNova, m_encerrar;
    std::unique_ptr<TPastaDeAplicacaoDeTeste> m_pasta;
    QString m_caminho;
    std::unique_ptr<TServidorHttpsDeTeste> m_servidor;
    std::map<QString, QByteArray> m_doCliente;
    std::unique_ptr<QProcess> m_programa;
};

QTEST_MAIN(TstInstalador)
#include "tst_instalador.moc"
