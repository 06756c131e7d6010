#include "../Plataforma.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The run lock is a flock on a file inside the application folder: the folder itself is what
// two runs must not share, so every user environment, session and spelling of its path (a link,
// a trailing separator) reaches the same lock. The system drops it when the holder ends, however
// it ends; the file stays, since removing it would let two runs lock two different files.

namespace Plataforma {

namespace {

// The holder's note: a line break at the first byte (where the Windows backend's lock lies, which
// no other handle may read), then the holder's process and the caller's line.
constexpr off_t kInicioDaNota = 1;
constexpr std::size_t kMaximoDaNota = 512;

class TravaDeExecucaoNaPasta final : public TravaDeExecucao
{
public:
    TravaDeExecucaoNaPasta(int descritor, bool anotada) : m_descritor(descritor), m_anotada(anotada) {}
    ~TravaDeExecucaoNaPasta() override
    {
        if (m_anotada) {
            [[maybe_unused]] const int ignorado = ::ftruncate(m_descritor, 0);
        }
        ::close(m_descritor);
    }
    TravaDeExecucaoNaPasta(const TravaDeExecucaoNaPasta&) = delete;
    TravaDeExecucaoNaPasta& operator=(const TravaDeExecucaoNaPasta&) = delete;

private:
    int m_descritor;
    bool m_anotada;
};

bool Anotar(int descritor, const std::string& dono)
{
    // Appended piece by piece: GCC 12 at -O3 takes the chained `+` for an overflow and warns.
    std::string nota(1, '\n');
    nota += std::to_string(::getpid());
    nota += '\n';
    nota.append(dono, 0, kMaximoDaNota / 2);
    nota += '\n';
    return ::ftruncate(descritor, 0) == 0 &&
           ::pwrite(descritor, nota.data(), nota.size(), 0) == static_cast<ssize_t>(nota.size());
}

// A note whose process has gone was left by a holder that could not clear it (killed, or allowed
// to read the file only, so the note is an older holder's).
std::string LerNota(int descritor)
{
    char dados[kMaximoDaNota];
    const ssize_t lidos = ::pread(descritor, dados, sizeof dados, kInicioDaNota);
    if (lidos <= 0) {
        return {};
    }
    const std::string nota(dados, static_cast<std::size_t>(lidos));
    const std::size_t fimDoProcesso = nota.find('\n');
    const std::size_t fimDoDono = fimDoProcesso == std::string::npos ? std::string::npos : nota.find('\n', fimDoProcesso + 1);
    if (fimDoDono == std::string::npos || fimDoProcesso == 0 || fimDoProcesso > 10) {
        return {};
    }
    long processo = 0;
    for (std::size_t i = 0; i < fimDoProcesso; ++i) {
        if (nota[i] < '0' || nota[i] > '9') {
            return {};
        }
        processo = processo * 10 + (nota[i] - '0');
    }
    if (processo <= 0 || processo > 0x7fffffffL || (::kill(static_cast<pid_t>(processo), 0) != 0 && errno != EPERM)) {
        return {};
    }
    return nota.substr(fimDoProcesso + 1, fimDoDono - fimDoProcesso - 1);
}

std::string Motivo(int numero)
{
    return std::strerror(numero);
}

int Abrir(const std::string& caminho, int modo)
{
    // Never through a link planted at the name, never blocking on a pipe planted there, and never
    // becoming a controlling terminal.
    const int opcoes = modo | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int descritor = -1;
    do {
        descritor = ::open(caminho.c_str(), opcoes, 0644);
    } while (descritor < 0 && errno == EINTR);
    return descritor;
}

} // namespace

std::unique_ptr<TravaDeExecucao> ObterTravaDeExecucao(const std::string& pastaDaAplicacao, const std::string& dono,
                                                      SituacaoDaTrava& situacao)
{
    situacao = {};
    if (pastaDaAplicacao.empty()) {
        situacao.motivo = "pasta da aplicação não informada";
        return nullptr;
    }
    std::string caminho = pastaDaAplicacao;
    if (caminho.back() != '/') {
        caminho += '/';
    }
    caminho += kArquivoDaTravaDeExecucao;

    // Writable where it can be (a lock over NFS needs it); read-only for another user of the
    // folder, who meets the same lock all the same.
    bool gravavel = true;
    int descritor = Abrir(caminho, O_RDWR);
    if (descritor < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        gravavel = false;
        descritor = Abrir(caminho, O_RDONLY);
    }
    if (descritor < 0) {
        const int numero = errno;
        struct stat estado {};
        if (numero == ELOOP) {
            situacao.motivo = "há um vínculo no lugar do arquivo da trava";
        } else if (numero == EISDIR) {
            situacao.motivo = "há uma pasta no lugar do arquivo da trava";
        } else if ((numero == EACCES || numero == EPERM) && ::lstat(caminho.c_str(), &estado) == 0 &&
                   estado.st_uid != ::geteuid()) {
            situacao.motivo = "o arquivo da trava é de outro usuário, que não permite lê-lo (" + Motivo(numero) + ")";
        } else {
            situacao.motivo = "o arquivo da trava não pôde ser aberto (" + Motivo(numero) + ")";
        }
        return nullptr;
    }
    struct stat estado {};
    if (::fstat(descritor, &estado) != 0 || !S_ISREG(estado.st_mode)) {
        situacao.motivo = S_ISFIFO(estado.st_mode) ? "há um pipe (FIFO) no lugar do arquivo da trava"
                                                   : "o arquivo da trava não é um arquivo comum";
        ::close(descritor);
        return nullptr;
    }
    int resultado = -1;
    do {
        resultado = ::flock(descritor, LOCK_EX | LOCK_NB);
    } while (resultado != 0 && errno == EINTR);
    if (resultado != 0) {
        const int numero = errno;
        situacao.ocupada = numero == EWOULDBLOCK;
        if (situacao.ocupada) {
            situacao.dono = LerNota(descritor);
        } else {
            situacao.motivo = "o arquivo da trava não pôde ser travado (" + Motivo(numero) + ")";
        }
        ::close(descritor);
        return nullptr;
    }
    // A note that cannot be written only leaves the holder unnamed.
    const bool anotada = gravavel && !dono.empty() && Anotar(descritor, dono);
    return std::make_unique<TravaDeExecucaoNaPasta>(descritor, anotada);
}

} // namespace Plataforma
