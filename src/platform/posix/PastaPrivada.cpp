#include "../Plataforma.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// $TMPDIR may be a folder every local account writes to (/tmp). Whoever knows the application's
// path can tell the names of its folders there, so the checks are made on the descriptor of what
// was actually opened, never on a name looked up again later.

namespace Plataforma {

namespace {

std::string Motivo(int numero)
{
    return std::strerror(numero);
}

int AbrirSemInterrupcao(const char* caminho, int opcoes, mode_t modo = 0)
{
    int descritor = -1;
    do {
        descritor = ::open(caminho, opcoes, modo);
    } while (descritor < 0 && errno == EINTR);
    return descritor;
}

std::string PastaDe(const std::string& caminho)
{
    std::string semBarra = caminho;
    while (semBarra.size() > 1 && semBarra.back() == '/') {
        semBarra.pop_back();
    }
    const std::size_t barra = semBarra.rfind('/');
    if (barra == std::string::npos) {
        return ".";
    }
    return barra == 0 ? std::string("/") : semBarra.substr(0, barra);
}

} // namespace

EstadoDaPastaPrivada PrepararPastaPrivada(const std::string& pasta, std::string& erro)
{
    erro.clear();
    if (pasta.empty()) {
        erro = "caminho vazio";
        return EstadoDaPastaPrivada::NaoCriada;
    }
    // Without the sticky bit, anyone who may write to the parent may rename this folder away
    // after it was checked and put one of theirs under its name.
    struct stat pai {};
    if (::stat(PastaDe(pasta).c_str(), &pai) != 0) {
        erro = Motivo(errno);
        return EstadoDaPastaPrivada::NaoCriada;
    }
    if ((pai.st_uid != 0 && pai.st_uid != ::geteuid()) || ((pai.st_mode & 022) != 0 && (pai.st_mode & S_ISVTX) == 0)) {
        return EstadoDaPastaPrivada::PaiInseguro;
    }

    if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) {
        erro = Motivo(errno);
        return EstadoDaPastaPrivada::NaoCriada;
    }
    const int descritor = AbrirSemInterrupcao(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descritor < 0) {
        const int numero = errno;
        struct stat estado {};
        if (::lstat(pasta.c_str(), &estado) == 0) {
            if (S_ISLNK(estado.st_mode)) {
                return EstadoDaPastaPrivada::Vinculo;
            }
            if (!S_ISDIR(estado.st_mode)) {
                return EstadoDaPastaPrivada::NaoEPasta;
            }
        }
        erro = Motivo(numero);
        return EstadoDaPastaPrivada::NaoCriada;
    }
    struct stat estado {};
    EstadoDaPastaPrivada resultado = EstadoDaPastaPrivada::Pronta;
    if (::fstat(descritor, &estado) != 0) {
        erro = Motivo(errno);
        resultado = EstadoDaPastaPrivada::NaoCriada;
    } else if (estado.st_uid != ::geteuid()) {
        resultado = EstadoDaPastaPrivada::DeOutroUsuario;
    } else if ((estado.st_mode & 022) != 0) {
        // Whatever others put there while they could is indistinguishable from ours.
        resultado = EstadoDaPastaPrivada::AbertaAOutros;
    } else if ((estado.st_mode & 077) != 0 && ::fchmod(descritor, 0700) != 0) {
        erro = Motivo(errno);
        resultado = EstadoDaPastaPrivada::NaoCriada;
    }
    ::close(descritor);
    return resultado;
}

int AbrirArquivoParaGravar(const std::string& caminho, bool truncar, std::string& erro)
{
    erro.clear();
    // Truncation waits for the check: O_TRUNC would empty whatever stood there before it is
    // known to be a regular file.
    const int descritor =
        AbrirSemInterrupcao(caminho.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (descritor < 0) {
        erro = errno == ELOOP ? std::string("há um vínculo no lugar do arquivo") : Motivo(errno);
        return -1;
    }
    struct stat estado {};
    if (::fstat(descritor, &estado) != 0 || !S_ISREG(estado.st_mode)) {
        erro = "não é um arquivo comum";
        ::close(descritor);
        return -1;
    }
    // Writes to a regular file never return EAGAIN, but the flag is meant for the open alone.
    const int opcoes = ::fcntl(descritor, F_GETFL);
    if (opcoes < 0 || ::fcntl(descritor, F_SETFL, opcoes & ~O_NONBLOCK) != 0 ||
        (truncar && ::ftruncate(descritor, 0) != 0)) {
        erro = Motivo(errno);
        ::close(descritor);
        return -1;
    }
    return descritor;
}

DonoDoArquivo LerDonoDoArquivo(const std::string& caminho, std::string& erro)
{
    erro.clear();
    struct stat estado {};
    if (::lstat(caminho.c_str(), &estado) != 0) {
        erro = std::strerror(errno);
        return DonoDoArquivo::Desconhecido;
    }
    return estado.st_uid == ::geteuid() ? DonoDoArquivo::EstaConta : DonoDoArquivo::OutraConta;
}

} // namespace Plataforma
