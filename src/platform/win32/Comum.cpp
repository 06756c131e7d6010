#include "Comum.h"

#include "../Plataforma.h"

#include <algorithm>
#include <climits>

namespace Plataforma::Win32 {

bool Retido(DWORD codigo)
{
    return codigo == ERROR_SHARING_VIOLATION || codigo == ERROR_LOCK_VIOLATION;
}

bool RepetirEnquantoRetido(const std::function<bool()>& tentativa)
{
    DWORD pausaMs = 20;
    const ULONGLONG inicio = GetTickCount64();
    for (;;) {
        if (tentativa()) {
            return true;
        }
        const DWORD codigo = GetLastError();
        if (!Retido(codigo) || GetTickCount64() - inicio >= static_cast<ULONGLONG>(kEsperaPorArquivoEmUsoMs)) {
            SetLastError(codigo);
            return false;
        }
        Sleep(pausaMs);
        pausaMs = std::min<DWORD>(pausaMs * 2, 250);
    }
}

std::wstring Largo(const std::string& utf8)
{
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int tamanho = static_cast<int>(utf8.size());
    // With an explicit length no terminator is counted: "é" is 2 bytes in and 1 wide character
    // out.
    const int largura = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), tamanho, nullptr, 0);
    if (largura <= 0) {
        return {};
    }
    std::wstring texto(static_cast<std::size_t>(largura), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), tamanho, texto.data(), largura);
    return texto;
}

std::string Utf8(const wchar_t* texto, std::size_t tamanho)
{
    if (texto == nullptr || tamanho == 0 || tamanho > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int largura = static_cast<int>(tamanho);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, texto, largura, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string resultado(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, texto, largura, resultado.data(), bytes, nullptr, nullptr);
    return resultado;
}

std::wstring ComBarrasInvertidas(std::wstring caminho)
{
    for (wchar_t& c : caminho) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return caminho;
}

// Gives "C:\x" for "C:\x\a.exe", "C:\" for "C:\a.exe", and an empty string for a bare "a.exe".
std::wstring PastaDo(const std::wstring& caminho)
{
    const auto separador = caminho.find_last_of(L"\\/");
    if (separador == std::wstring::npos) {
        return {};
    }
    // "C:" alone would mean the drive's current folder, not its root.
    if (separador == 0 || caminho[separador - 1] == L':') {
        return caminho.substr(0, separador + 1);
    }
    return caminho.substr(0, separador);
}

namespace {

// "C:/x/" and "C:\x" both become "C:\x"; a path made only of separators becomes empty.
std::wstring FormaDeComparacao(const std::wstring& caminho)
{
    std::wstring forma = ComBarrasInvertidas(caminho);
    while (!forma.empty() && forma.back() == L'\\') {
        forma.pop_back();
    }
    return forma;
}

} // namespace

bool MesmaPasta(const std::wstring& a, const std::wstring& b)
{
    const std::wstring x = FormaDeComparacao(a);
    const std::wstring y = FormaDeComparacao(b);
    // An empty form names no folder, so two empty paths do not count as the same one.
    if (x.empty() || y.empty()) {
        return false;
    }
    // The file system's own rule: ordinal, case folded the way NTFS folds it.
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                                TRUE) == CSTR_EQUAL;
}

// True means a 32-bit process on 64-bit Windows; nullopt means the question could not be answered,
// which callers must keep apart from false.
std::optional<bool> ProcessoAtualEmWow64()
{
    // Looked up rather than linked: a kernel32 without it must not keep the program from
    // starting.
    using Consulta = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC endereco = kernel != nullptr ? GetProcAddress(kernel, "IsWow64Process") : nullptr;
    if (endereco == nullptr) {
        return std::nullopt;
    }
    // Through the generic function type, the one conversion the compiler accepts silently.
    const auto consulta = reinterpret_cast<Consulta>(reinterpret_cast<void (*)()>(endereco));
    BOOL emWow64 = FALSE;
    if (!consulta(GetCurrentProcess(), &emWow64)) {
        return std::nullopt;
    }
    return emWow64 != FALSE;
}

} // namespace Plataforma::Win32
