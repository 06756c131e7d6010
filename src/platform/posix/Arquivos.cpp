#include "platform/Plataforma.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Plataforma {

// A rename keeps the file's mode wherever it lands, and nothing here holds a file against a
// rename: the folder's permissions and scanners are Windows matters.
Colocacao ColocarNoLugar(const std::string& origem, const std::string& destino, std::string& erro,
                         PermissoesAoColocar)
{
    if (std::rename(origem.c_str(), destino.c_str()) == 0) {
        return Colocacao::Feita;
    }
    const int codigo = errno;
    erro = std::strerror(codigo);
    return codigo == EXDEV ? Colocacao::OutroVolume : Colocacao::Falhou;
}

Criacao CriarArquivoDoDono(const std::string& caminho, std::string& erro)
{
    const int descritor = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descritor < 0) {
        const int codigo = errno;
        erro = std::strerror(codigo);
        return codigo == EEXIST ? Criacao::JaExiste : Criacao::Falhou;
    }
    ::close(descritor);
    return Criacao::Criado;
}

} // namespace Plataforma
