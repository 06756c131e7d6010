#include "../Plataforma.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Plataforma {

namespace {

QString Q(const std::string& texto) { return QString::fromStdString(texto); }

std::string NomeDoUsuario(uid_t uid)
{
    long tamanho = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (tamanho <= 0) {
        tamanho = 16384;
    }
    std::vector<char> buffer(static_cast<std::size_t>(tamanho));
    passwd registro{};
    passwd* resultado = nullptr;
    while (getpwuid_r(uid, &registro, buffer.data(), buffer.size(), &resultado) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (resultado == nullptr || resultado->pw_name == nullptr) {
        // An account without a name entry (a container user) is still someone: name it by number.
        return std::to_string(uid);
    }
    return resultado->pw_name;
}

std::string LerLink(const std::string& caminho)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t lidos = readlink(caminho.c_str(), buffer.data(), buffer.size() - 1);
    if (lidos <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(lidos));
}

std::string PastaDe(const std::string& programa)
{
    const auto barra = programa.find_last_of('/');
    if (barra == std::string::npos) {
        return {};
    }
    return barra == 0 ? std::string("/") : programa.substr(0, barra);
}

// A file's volume is removable when its block device (or the disk that holds the partition)
// says so in sysfs.
bool DispositivoRemovivel(dev_t dispositivo)
{
    const std::string base = "/sys/dev/block/" + std::to_string(major(dispositivo)) + ":" +
                             std::to_string(minor(dispositivo));
    for (const char* relativo : {"/removable", "/../removable"}) {
        QFile arquivo(Q(base + relativo));
        if (arquivo.open(QIODevice::ReadOnly)) {
            return arquivo.read(4).trimmed() == "1";
        }
    }
    return false;
}

QString PastaDeInicioAutomatico()
{
    const QString configuracao = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return configuracao + QStringLiteral("/autostart");
}

QString ArquivoDeInicioAutomatico(const std::string& nome)
{
    return PastaDeInicioAutomatico() + QLatin1Char('/') + Q(nome) + QStringLiteral(".desktop");
}

// The file whole, or the old one as it was: the bytes go to a sibling in the same folder, on disk
// before it takes the name. The rename replaces a link at the name, never writing its target, and
// the sibling is created exclusively, so a name someone else put there is never opened either.
bool GravarInteiro(const std::string& caminho, const std::string& conteudo)
{
    const auto barra = caminho.find_last_of('/');
    const std::string pasta = barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
    const std::string base = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
    if (base.empty()) {
        return false;
    }
    // The replaced file's own permissions, not its link target's; a new one readable by all.
    mode_t permissoes = 0644;
    struct stat atual{};
    if (::lstat(caminho.c_str(), &atual) == 0 && S_ISREG(atual.st_mode)) {
        permissoes = atual.st_mode & 07777;
    }

    std::string temporario;
    int descritor = -1;
    for (int tentativa = 0; tentativa < 16 && descritor < 0; ++tentativa) {
        // The exclusive creation is what protects; the random name only keeps two writers apart.
        unsigned long long numero = 0;
        if (::getrandom(&numero, sizeof numero, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof numero)) {
            numero = (static_cast<unsigned long long>(getpid()) << 32) ^ static_cast<unsigned long long>(tentativa);
        }
        char sufixo[17];
        std::snprintf(sufixo, sizeof sufixo, "%016llx", numero);
        temporario = pasta + "." + base + "." + sufixo + ".tmp";
        descritor = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissoes);
        if (descritor < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (descritor < 0) {
        return false;
    }
    // Creation honours the umask; the inherited permissions are restored exactly.
    bool gravado = ::fchmod(descritor, permissoes) == 0;
    for (std::size_t feitos = 0; gravado && feitos < conteudo.size();) {
        const ssize_t escritos = ::write(descritor, conteudo.data() + feitos, conteudo.size() - feitos);
        if (escritos < 0 && errno == EINTR) {
            continue;
        }
        gravado = escritos > 0;
        feitos += gravado ? static_cast<std::size_t>(escritos) : 0;
    }
    gravado = gravado && ::fsync(descritor) == 0;
    gravado = ::close(descritor) == 0 && gravado;
    if (!gravado || ::rename(temporario.c_str(), caminho.c_str()) != 0) {
        ::unlink(temporario.c_str());
        return false;
    }
    return true;
}

} // namespace

std::vector<Processo> ListarProcessos()
{
    std::vector<Processo> processos;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return processos;
    }
    while (dirent* entrada = readdir(proc)) {
        char* fim = nullptr;
        errno = 0;
        const unsigned long id = std::strtoul(entrada->d_name, &fim, 10);
        if (errno != 0 || fim == entrada->d_name || *fim != '\0' || id > UINT32_MAX) {
            continue;
        }
        std::string caminho = LerLink("/proc/" + std::string(entrada->d_name) + "/exe");
        if (caminho.empty()) {
            continue; // another user's process, a kernel thread, or gone meanwhile
        }
        const std::string apagado = " (deleted)";
        if (caminho.size() > apagado.size() &&
            caminho.compare(caminho.size() - apagado.size(), apagado.size(), apagado) == 0) {
            caminho.resize(caminho.size() - apagado.size());
        }
        const auto barra = caminho.find_last_of('/');
        processos.push_back({static_cast<std::uint32_t>(id),
                             barra == std::string::npos ? caminho : caminho.substr(barra + 1)});
    }
    closedir(proc);
    return processos;
}

std::uint32_t IdDoProcessoAtual() { return static_cast<std::uint32_t>(getpid()); }

bool ProcessoExiste(std::uint32_t id)
{
    struct stat info{};
    const std::string pasta = "/proc/" + std::to_string(id);
    if (id == 0 || stat(pasta.c_str(), &info) != 0) {
        return false;
    }
    // A process that has ended keeps its entry until its parent collects it; it runs nothing any
    // more. The state follows the name, which may itself hold ")" and blanks.
    QFile estado(Q(pasta + "/stat"));
    if (!estado.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray linha = estado.read(4096);
    const qsizetype fim = linha.lastIndexOf(')');
    if (fim < 0 || fim + 2 >= linha.size()) {
        return true;
    }
    const char letra = linha.at(fim + 2);
    return letra != 'Z' && letra != 'X';
}

bool DonoDoProcesso(std::uint32_t id, std::string& usuario)
{
    usuario.clear();
    struct stat info{};
    if (id == 0 || stat(("/proc/" + std::to_string(id)).c_str(), &info) != 0) {
        return false;
    }
    usuario = NomeDoUsuario(info.st_uid);
    return true;
}

std::string UsuarioAtual() { return NomeDoUsuario(geteuid()); }

std::string CaminhoDoExecutavel(std::uint32_t id) { return LerLink("/proc/" + std::to_string(id) + "/exe"); }

std::string CaminhoDoExecutavelAtual() { return LerLink("/proc/self/exe"); }

std::string NomeDoComputador()
{
    char nome[256] = {};
    if (gethostname(nome, sizeof nome - 1) != 0) {
        return {};
    }
    std::string texto(nome);
    const auto ponto = texto.find('.');
    if (ponto != std::string::npos) {
        texto.resize(ponto);
    }
    if (texto.size() > 15) {
        texto.resize(15);
    }
    return texto;
}

int TipoDoDrive(const std::string& caminho)
{
    if (caminho.empty() || caminho.rfind("\\\\", 0) == 0 || caminho.rfind("//", 0) == 0) {
        return static_cast<int>(TipoDeDrive::SemRaiz);
    }
    struct statfs volume{};
    struct stat info{};
    if (statfs(caminho.c_str(), &volume) != 0 || stat(caminho.c_str(), &info) != 0) {
        return static_cast<int>(TipoDeDrive::SemRaiz);
    }
    switch (static_cast<unsigned long>(volume.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
        return static_cast<int>(TipoDeDrive::Remoto);
    case 0x01021994UL: // tmpfs
    case 0x858458F6UL: // ramfs
        return static_cast<int>(TipoDeDrive::RamDisk);
    case 0x9660UL:     // ISO 9660
    case 0x15013346UL: // UDF
        return static_cast<int>(TipoDeDrive::CdRom);
    default:
        break;
    }
    return static_cast<int>(DispositivoRemovivel(info.st_dev) ? TipoDeDrive::Removivel : TipoDeDrive::Fixo);
}

bool InstanteDaHoraLocal(int ano, int mes, int dia, int hora, int minuto, int segundo, int milissegundo,
                         std::int64_t& msDesdeEpoca)
{
    const QDateTime local(QDate(ano, mes, dia), QTime(hora, minuto, segundo, milissegundo), Qt::LocalTime);
    if (!local.isValid()) {
        return false;
    }
    msDesdeEpoca = local.toMSecsSinceEpoch();
    return true;
}

bool IsWindows64() { return false; }

bool IniciarEAguardar(const std::string& programa, const std::string& parametros, int /*modoJanela*/)
{
    const std::string pasta = PastaDe(programa);
    if (pasta.empty()) {
        return false;
    }
    QStringList argumentos;
    for (const std::string& argumento : DividirLinhaDeComando(parametros)) {
        argumentos << Q(argumento);
    }
    QProcess processo;
    processo.setProgram(Q(programa));
    processo.setArguments(argumentos);
    processo.setWorkingDirectory(Q(pasta));
    processo.setProcessChannelMode(QProcess::ForwardedChannels);
    processo.setStandardInputFile(QProcess::nullDevice());
    processo.start();
    if (!processo.waitForStarted(-1)) {
        return false;
    }
    processo.waitForFinished(-1);
    return true;
}

bool IniciarDesvinculado(const std::string& programa, const std::vector<std::string>& argumentos, std::uint32_t* id)
{
    QStringList lista;
    for (const std::string& argumento : argumentos) {
        lista << Q(argumento);
    }
    qint64 processo = 0;
    if (!QProcess::startDetached(Q(programa), lista, Q(PastaDe(programa)), &processo)) {
        return false;
    }
    if (id != nullptr) {
        *id = static_cast<std::uint32_t>(processo);
    }
    return true;
}

bool EncerrarProcesso(std::uint32_t id, int limiteMs)
{
    if (id == 0 || id == IdDoProcessoAtual()) {
        return false;
    }
    if (kill(static_cast<pid_t>(id), SIGKILL) != 0 && errno != ESRCH) {
        return !ProcessoExiste(id);
    }
    const QDeadlineTimer prazo(limiteMs);
    while (ProcessoExiste(id)) {
        if (prazo.hasExpired()) {
            return false;
        }
        usleep(10 * 1000);
    }
    return true;
}

bool AbrirComOSistema(const std::string& arquivo)
{
    // The desktop's opener decides the program; the file travels as one argument, never
    // through a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {Q(arquivo)});
}

bool DeletarParaLixeira(const std::string& pasta)
{
    const QString caminho = Q(pasta);
    const QFileInfo info(caminho);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    // Without the user's data folder Qt makes the trash's "files" and "info" in the working
    // folder instead, wherever that is: such a trash is no trash, and the folder is deleted.
    const QString dados = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dados.isEmpty() && QFileInfo(dados).isDir() && QFile::moveToTrash(caminho)) {
        return true;
    }
    // No trash on this volume (or it cannot be written): the folder still has to go.
    if (info.isDir() && !info.isSymLink()) {
        return QDir(caminho).removeRecursively();
    }
    return QFile::remove(caminho);
}

bool PodeSerSubstituido(const std::string& arquivo, std::string& erro)
{
    // Opening for writing changes nothing (no truncation) and tells what a rename would not: the
    // kernel refuses it for an executable being run, as Windows does.
    const int descritor = ::open(arquivo.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descritor >= 0) {
        ::close(descritor);
        return true;
    }
    switch (errno) {
    case ENOENT:
    case ELOOP:  // a link: the rename replaces the link itself
    case ENXIO:  // a FIFO nobody reads
    case EISDIR: // the caller tells folders apart
        return true;
    case ETXTBSY:
        erro = "o arquivo é um programa em execução";
        return false;
    case EACCES:
    case EPERM:
    case EROFS:
        erro = "o arquivo é somente leitura";
        return false;
    default:
        erro = std::strerror(errno);
        return false;
    }
}

bool AdicionarAoFirewall(const std::string& /*nome*/, const std::string& /*programa*/, std::string& erro)
{
    erro = "O firewall do sistema não aceita exceções por programa nesta plataforma.";
    return false;
}

bool RemoverDoFirewall(const std::string& /*programa*/, std::string& erro)
{
    erro = "O firewall do sistema não aceita exceções por programa nesta plataforma.";
    return false;
}

bool AssinaturaConfere(const std::string& /*programa*/, const std::string& /*assinante*/, std::string& erro)
{
    erro = "Os programas desta plataforma não trazem assinatura digital.";
    return false;
}

std::string LerInicioAoEntrar(const std::string& nome)
{
    QFile arquivo(ArquivoDeInicioAutomatico(nome));
    if (!arquivo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    bool naEntrada = false;
    while (!arquivo.atEnd()) {
        const QByteArray linha = arquivo.readLine(64 * 1024).trimmed();
        if (linha.startsWith('[')) {
            naEntrada = linha == "[Desktop Entry]";
        } else if (naEntrada && linha.startsWith("Exec=")) {
            return linha.mid(5).toStdString();
        }
    }
    return {};
}

std::string ComandoDeInicioAoEntrar(const std::string& programa)
{
    // The Exec key's own quoting (a quoted argument escapes " ` $ and \ with a backslash), then
    // the string-value escaping of the desktop file (each backslash doubled), and %% for %.
    std::string citado = "\"";
    for (const char c : programa) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            citado += '\\';
        }
        citado += c;
    }
    citado += '"';
    std::string valor;
    for (const char c : citado) {
        if (c == '\\') {
            valor += "\\\\";
        } else if (c == '%') {
            valor += "%%";
        } else if (c == '\n' || c == '\r') {
            valor += ' ';
        } else {
            valor += c;
        }
    }
    return valor;
}

bool GarantirInicioAoEntrar(const std::string& nome, const std::string& programa)
{
    const std::string comando = ComandoDeInicioAoEntrar(programa);
    if (LerInicioAoEntrar(nome) == comando) {
        return true;
    }
    if (!QDir().mkpath(PastaDeInicioAutomatico())) {
        return false;
    }
    // The delay lets the desktop's tray host come up before the program looks for it.
    const std::string conteudo = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Orbitel\n"
                                 "Exec=" + comando + "\n"
                                 "Terminal=false\n"
                                 "X-GNOME-Autostart-enabled=true\n"
                                 "X-GNOME-Autostart-Delay=10\n";
    return GravarInteiro(QFile::encodeName(ArquivoDeInicioAutomatico(nome)).toStdString(), conteudo);
}

bool LerTextoDoRegistroLocal(const std::string& /*chave*/, const std::string& /*nome*/, std::string& texto)
{
    texto.clear();
    return false;
}

std::vector<std::string> SubchavesDoRegistroLocal(const std::string& /*chave*/) { return {}; }

std::vector<std::string> ValoresDoRegistroLocal(const std::string& /*chave*/) { return {}; }

std::vector<Janela> ListarJanelas(bool /*apenasVisiveis*/) { return {}; }

bool SaidaPadraoEhTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int LarguraDoTerminal()
{
    winsize tamanho{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &tamanho) != 0) {
        return 0;
    }
    return tamanho.ws_col;
}

void PrepararConsoleUtf8() {}

bool EscreverNoConsole(std::FILE* /*arquivo*/, const std::string& /*utf8*/) { return false; }

bool DescarregarNoDisco(const std::vector<std::string>& arquivos, std::string& erro)
{
    // One descriptor per volume is enough for syncfs: on a loaded disk one flush per file costs a
    // journal commit each, a second for a few hundred small files, where one flush of the volume
    // costs one.
    std::vector<std::pair<dev_t, int>> volumes;
    const auto fechar = [&volumes] {
        for (const auto& [volume, descritor] : volumes) {
            ::close(descritor);
        }
    };
    for (const std::string& arquivo : arquivos) {
        const int descritor = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat info
        {
        };
        if (descritor < 0 || ::fstat(descritor, &info) != 0) {
            erro = arquivo + ": " + std::strerror(errno);
            if (descritor >= 0) {
                ::close(descritor);
            }
            fechar();
            return false;
        }
        // Every file's writeback starts before the wait, so the disk sees them as one stream.
        ::sync_file_range(descritor, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (std::none_of(volumes.begin(), volumes.end(), [&info](const auto& v) { return v.first == info.st_dev; })) {
            volumes.emplace_back(info.st_dev, descritor);
        } else {
            ::close(descritor);
        }
    }
    for (const auto& [volume, descritor] : volumes) {
        if (::syncfs(descritor) == 0) {
            continue;
        }
        if (errno != ENOSYS) {
            erro = std::strerror(errno);
            fechar();
            return false;
        }
        // A system without syncfs: each file's data, then the folders that hold the names.
        fechar();
        for (const std::string& caminho : arquivos) {
            for (const std::string& alvo : {caminho, PastaDe(caminho)}) {
                const int d = ::open(alvo.c_str(), O_RDONLY | O_CLOEXEC);
                if (d < 0 || ::fsync(d) != 0) {
                    erro = alvo + ": " + std::strerror(errno);
                    if (d >= 0) {
                        ::close(d);
                    }
                    return false;
                }
                ::close(d);
            }
        }
        return true;
    }
    fechar();
    return true;
}

std::string IdentificadorDaInicializacao()
{
    QFile arquivo(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return {};
    }
    return arquivo.readAll().trimmed().toStdString();
}

void EncerrarProcessoAtual(int /*estado*/) {}

} // namespace Plataforma
