#include "../Plataforma.h"

#include <cerrno>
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

class TravaDeExecucaoNaPasta final : public TravaDeExecucao
{
public:
    explicit TravaDeExecucaoNaPasta(int descritor) : m_descritor(descritor) {}
    ~TravaDeExecucaoNaPasta() override { ::close(m_descritor); }
    TravaDeExecucaoNaPasta(const TravaDeExecucaoNaPasta&) = delete;
    TravaDeExecucaoNaPasta& operator=(const TravaDeExecucaoNaPasta&) = delete;

private:
    int m_descritor;
};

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

std::unique_ptr<TravaDeExecucao> ObterTravaDeExecucao(const std::string& pastaDaAplicacao, bool& ocupada)
{
    ocupada = false;
    if (pastaDaAplicacao.empty()) {
        return nullptr;
    }
    std::string caminho = pastaDaAplicacao;
    if (caminho.back() != '/') {
        caminho += '/';
    }
    caminho += kArquivoDaTravaDeExecucao;

    // Writable where it can be (a lock over NFS needs it); read-only for another user of the
    // folder, who meets the same lock all the same.
    int descritor = Abrir(caminho, O_RDWR);
    if (descritor < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        descritor = Abrir(caminho, O_RDONLY);
    }
    if (descritor < 0) {
        return nullptr;
    }
    struct stat estado {};
    if (::fstat(descritor, &estado) != 0 || !S_ISREG(estado.st_mode)) {
        ::close(descritor);
        return nullptr;
    }
    int resultado = -1;
    do {
        resultado = ::flock(descritor, LOCK_EX | LOCK_NB);
    } while (resultado != 0 && errno == EINTR);
    if (resultado != 0) {
        ocupada = errno == EWOULDBLOCK;
        ::close(descritor);
        return nullptr;
    }
    return std::make_unique<TravaDeExecucaoNaPasta>(descritor);
}

} // namespace Plataforma
