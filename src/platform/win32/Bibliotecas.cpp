#include "../Plataforma.h"
#include "Comum.h"

#include <windows.h>

namespace Plataforma {

using namespace Win32;

void* CarregarBiblioteca(const std::string& caminho)
{
    // Only the library's own folder and System32 are searched for what it needs: a DLL planted
    // in the current folder or on PATH is never picked up.
    const std::wstring largo = ComBarrasInvertidas(Largo(caminho));
    if (largo.size() < 3 || (largo[1] != L':' && largo.rfind(L"\\\\", 0) != 0)) {
        return nullptr;
    }
    return LoadLibraryExW(largo.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* FuncaoDaBiblioteca(void* biblioteca, const char* nome)
{
    if (biblioteca == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(biblioteca), nome));
}

void DescarregarBiblioteca(void* biblioteca)
{
    if (biblioteca != nullptr) {
        FreeLibrary(static_cast<HMODULE>(biblioteca));
    }
}

} // namespace Plataforma
