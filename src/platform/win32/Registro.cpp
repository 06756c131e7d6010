/*
 * Reads and writes the registry for two purposes: the current user's list of programs started at
 * logon, and lookups of texts and names in the local machine's 32-bit view. Text reads share
 * LerTexto and listings share Nomes, and both open their key through Chave, which closes it on
 * leaving scope. Failed reads come back as empty text or an empty list, and only some of the
 * public functions also report the failure.
 */
#include "../Plataforma.h"
#include "Comum.h"

#include <cwchar>
#include <vector>

namespace Plataforma {

using namespace Win32;

namespace {

constexpr wchar_t kChaveDeInicio[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Longest key name and longest value name the registry allows, plus the terminator.
constexpr DWORD kTamanhoDoNomeDeChave = 256;
constexpr DWORD kTamanhoDoNomeDeValor = 16384;

// Owns one open registry key. Abrir or Criar should run once per object, because a second success
// would overwrite the first handle without closing it.
class Chave
{
public:
    Chave() = default;
    ~Chave()
    {
        if (m_chave != nullptr) {
            RegCloseKey(m_chave);
        }
    }
    Chave(const Chave&) = delete;
    Chave& operator=(const Chave&) = delete;

    bool Abrir(HKEY raiz, const std::wstring& caminho, REGSAM acesso)
    {
        return RegOpenKeyExW(raiz, caminho.c_str(), 0, acesso, &m_chave) == ERROR_SUCCESS;
    }
    // Opens the key when it already exists and creates it otherwise, so existing values are kept.
    bool Criar(HKEY raiz, const std::wstring& caminho, REGSAM acesso)
    {
        return RegCreateKeyExW(raiz, caminho.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, acesso, nullptr,
                               &m_chave, nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return m_chave; }

private:
    HKEY m_chave = nullptr;
};

bool Texto(DWORD tipo)
{
    return tipo == REG_SZ || tipo == REG_EXPAND_SZ;
}

// Reads a text value as stored; variables in a REG_EXPAND_SZ are not expanded. visao is added to
// the access rights to pick a registry view, with 0 meaning the process's default. On false, texto
// is empty.
bool LerTexto(HKEY raiz, const std::wstring& caminho, const std::wstring& nome, REGSAM visao,
              std::wstring& texto)
{
    texto.clear();
    Chave chave;
    if (!chave.Abrir(raiz, caminho, KEY_QUERY_VALUE | visao)) {
        return false;
    }
    DWORD tipo = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(chave.get(), nome.c_str(), nullptr, &tipo, nullptr, &bytes) != ERROR_SUCCESS ||
        !Texto(tipo)) {
        return false;
    }
    // The value may change between the two reads; a few rounds settle it.
    for (int tentativa = 0; tentativa < 4; ++tentativa) {
        // One character more than the bytes need: a value stored without its terminator still
        // reads as a terminated string.
        std::vector<wchar_t> dados(bytes / sizeof(wchar_t) + 2, L'\0');
        // The last character is held back from the call and stays zero. For "abc" stored with its
        // terminator, 8 bytes give 6 characters, of which 5 (10 bytes) are offered.
        DWORD lidos = static_cast<DWORD>((dados.size() - 1) * sizeof(wchar_t));
        const LSTATUS estado = RegQueryValueExW(chave.get(), nome.c_str(), nullptr, &tipo,
                                                reinterpret_cast<BYTE*>(dados.data()), &lidos);
        if (estado == ERROR_MORE_DATA) {
            // The value grew since it was measured; the call has put the size now needed in lidos,
            // and the next round allocates from that.
            bytes = lidos;
            continue;
        }
        // The type is checked again because the value may have been replaced by a non-text one
        // since the first query.
        if (estado != ERROR_SUCCESS || !Texto(tipo)) {
            return false;
        }
        const std::size_t caracteres = lidos / sizeof(wchar_t);
        // The text ends at the first terminator or at the data's end, whichever comes first: 8
        // bytes are 4 characters, and "abc" keeps 3.
        texto.assign(dados.data(), wcsnlen(dados.data(), caracteres));
        return true;
    }
    return false;
}

// Lists a key's subkey names or its value names. A key that cannot be opened gives the same empty
// list as a key with nothing in it.
std::vector<std::string> Nomes(const std::string& caminho, bool subchaves)
{
    std::vector<std::string> nomes;
    Chave chave;
    if (!chave.Abrir(HKEY_LOCAL_MACHINE, Largo(caminho),
                     (subchaves ? KEY_ENUMERATE_SUB_KEYS : KEY_QUERY_VALUE) | KEY_WOW64_32KEY)) {
        return nomes;
    }
    std::vector<wchar_t> nome(subchaves ? kTamanhoDoNomeDeChave : kTamanhoDoNomeDeValor);
    for (DWORD indice = 0;; ++indice) {
        // Reset every round, because the call replaces the buffer's capacity with the length of
        // the name it found, without the terminator.
        DWORD tamanho = static_cast<DWORD>(nome.size());
        const LSTATUS estado = subchaves ? RegEnumKeyExW(chave.get(), indice, nome.data(), &tamanho, nullptr,
                                                         nullptr, nullptr, nullptr)
                                         : RegEnumValueW(chave.get(), indice, nome.data(), &tamanho, nullptr,
                                                         nullptr, nullptr, nullptr);
        if (estado != ERROR_SUCCESS) {
            break; // the end, or the key went away meanwhile
        }
        nomes.push_back(Utf8(nome.data(), tamanho));
    }
    return nomes;
}

} // namespace

// A missing value, one that is not text and an empty one all read as empty here.
std::string LerInicioAoEntrar(const std::string& nome)
{
    std::wstring comando;
    LerTexto(HKEY_CURRENT_USER, kChaveDeInicio, Largo(nome), 0, comando);
    return Utf8(comando);
}

// Gives the exact text that GarantirInicioAoEntrar stores, so it can be compared with what
// LerInicioAoEntrar returns: C:/a b/c.exe becomes "C:\a b\c.exe", quotes included.
std::string ComandoDeInicioAoEntrar(const std::string& programa)
{
    // Quoted, so a path with blanks cannot be read as a shorter program plus arguments; in the
    // system's own spelling, as the toolkit may hand the path over with '/'.
    return "\"" + Utf8(ComBarrasInvertidas(Largo(programa))) + "\"";
}

// Safe to repeat: when the stored command already matches, nothing is written and the answer is
// true.
bool GarantirInicioAoEntrar(const std::string& nome, const std::string& programa)
{
    const std::wstring comando = Largo(ComandoDeInicioAoEntrar(programa));
    const std::wstring nomeLargo = Largo(nome);
    std::wstring atual;
    // Compared exactly: the same text is left alone, any other spelling is replaced.
    if (LerTexto(HKEY_CURRENT_USER, kChaveDeInicio, nomeLargo, 0, atual) && atual == comando) {
        return true;
    }
    Chave chave;
    if (!chave.Criar(HKEY_CURRENT_USER, kChaveDeInicio, KEY_SET_VALUE)) {
        return false;
    }
    // The registry expects the size in bytes with the terminator included: a quoted C:\a.exe has
    // 10 characters, so 22 bytes are written.
    const auto bytes = static_cast<DWORD>((comando.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(chave.get(), nomeLargo.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(comando.c_str()), bytes) == ERROR_SUCCESS;
}

// texto is replaced even on failure, then by an empty text; the return value tells a missing value
// from an empty one.
bool LerTextoDoRegistroLocal(const std::string& chave, const std::string& nome, std::string& texto)
{
    std::wstring valor;
    const bool lido = LerTexto(HKEY_LOCAL_MACHINE, Largo(chave), Largo(nome), KEY_WOW64_32KEY, valor);
    texto = Utf8(valor);
    return lido;
}

std::vector<std::string> SubchavesDoRegistroLocal(const std::string& chave)
{
    return Nomes(chave, true);
}

// A key's unnamed default value, when set, appears in the list as an empty name.
std::vector<std::string> ValoresDoRegistroLocal(const std::string& chave)
{
    return Nomes(chave, false);
}

} // namespace Plataforma
