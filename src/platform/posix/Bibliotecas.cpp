#include "../Plataforma.h"

#include <dlfcn.h>

namespace Plataforma {

void* CarregarBiblioteca(const std::string& caminho)
{
    // dlopen searches only when the name has no slash.
    if (caminho.empty() || caminho.front() != '/') {
        return nullptr;
    }
    return dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FuncaoDaBiblioteca(void* biblioteca, const char* nome)
{
    return biblioteca == nullptr ? nullptr : dlsym(biblioteca, nome);
}

void DescarregarBiblioteca(void* biblioteca)
{
    if (biblioteca != nullptr) {
        dlclose(biblioteca);
    }
}

} // namespace Plataforma
