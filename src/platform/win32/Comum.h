#pragma once

// Pieces shared by the Windows backend's files. Internal: the rest of the program sees only
// Plataforma.h. Texts cross the interface as UTF-8 and every Win32 call takes UTF-16.

#include <windows.h>

#include <optional>
#include <string>

namespace Plataforma::Win32 {

std::wstring Largo(const std::string& utf8);
std::string Utf8(const wchar_t* texto, std::size_t tamanho);
inline std::string Utf8(const std::wstring& texto)
{
    return Utf8(texto.data(), texto.size());
}

// The path with '/' turned into '\', which not every call (the shell's, cmd's) accepts.
std::wstring ComBarrasInvertidas(std::wstring caminho);

// The folder part of a path, as a working folder: "C:\a" for "C:\a\b.exe", "C:\" for
// "C:\b.exe"; empty for a bare file name.
std::wstring PastaDo(const std::wstring& caminho);

// Whether two paths name the same folder, ignoring case, the kind of separator and a trailing
// separator. An empty path matches nothing.
bool MesmaPasta(const std::wstring& a, const std::wstring& b);

// Whether this process runs under WOW64; no value when the system cannot say.
std::optional<bool> ProcessoAtualEmWow64();

// A kernel handle closed when the holder goes away. Both "no handle" spellings count as none.
class Alca
{
public:
    explicit Alca(HANDLE alca = nullptr) : m_alca(alca == INVALID_HANDLE_VALUE ? nullptr : alca) {}
    ~Alca()
    {
        if (m_alca != nullptr) {
            CloseHandle(m_alca);
        }
    }
    Alca(const Alca&) = delete;
    Alca& operator=(const Alca&) = delete;

    HANDLE get() const { return m_alca; }
    explicit operator bool() const { return m_alca != nullptr; }

private:
    HANDLE m_alca;
};

} // namespace Plataforma::Win32
