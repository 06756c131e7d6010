/*
 * Patches import table entries so that file calls land in static recorder functions, and gives the
 * test what they noted. The constructor publishes the object through a static pointer and
 * redirects the entries; each recorder reaches the live object through that pointer, stores what
 * it saw and forwards to the saved original address. Creations and the other calls go into
 * separate lists, so their order relative to each other is not kept. One mutex guards the pointer
 * and both lists. Only one object may be alive at a time, because a second would find the entries
 * already redirected and save no originals.
 */
#pragma once

// Windows tests only. Wine keeps no security descriptor on files (it answers with one made from
// the Unix mode), so what a test can check is what the program asks of the system: the calls
// that create files, set their permissions and rename them are pointed, in the import tables of
// the test program and of the libraries that write files for it, at recorders that pass each
// call on. Recording ends with the object.

#include <windows.h>

#include <aclapi.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TChamadasAoSistema
{
public:
    // One call to CreateFileW, noted before it is forwarded, so attempts that fail are listed too.
    struct Criacao
    {
        std::wstring caminho;
        DWORD disposicao = 0;
        bool comDescritor = false; // a descriptor with a DACL of the caller's own
        bool protegido = false;    // SE_DACL_PROTECTED: nothing of the folder inherited
        // Copies of header and mask only: a SID has variable length and does not fit in this fixed
        // structure, so SidStart stays zero here. Header.AceType tells allowed entries from denied
        // ones.
        std::vector<ACCESS_ALLOWED_ACE> entradas;
        // Runs parallel to entradas, index for index; false for entry types other than plain allow
        // and deny.
        std::vector<bool> doUsuario; // each entry names the current user
    };
    struct Chamada
    {
        enum class Tipo { Heranca, OutraSeguranca, Renomeacao, Descarga } tipo;
        std::wstring de, para; // Heranca/OutraSeguranca/Descarga: `de` only
        // The move flags for Renomeacao, the SECURITY_INFORMATION bits for the two security kinds,
        // and 0 for Descarga.
        DWORD opcoes = 0;
    };

    TChamadasAoSistema()
    {
        std::lock_guard trava(Trava());
        Atual() = this;
        // The lock is held through the whole patching, so a recorder entered from another thread
        // waits before it stores anything.
        for (HMODULE modulo : Modulos()) {
            Desviar(modulo, "kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&CreateFileW_), m_createFile);
            Desviar(modulo, "kernel32.dll", "MoveFileExW", reinterpret_cast<void*>(&MoveFileExW_), m_moveFile);
            Desviar(modulo, "kernel32.dll", "FlushFileBuffers", reinterpret_cast<void*>(&FlushFileBuffers_), m_flush);
            Desviar(modulo, "advapi32.dll", "SetNamedSecurityInfoW", reinterpret_cast<void*>(&SetNamedSecurityInfoW_),
                    m_setSecurity);
        }
    }
    ~TChamadasAoSistema()
    {
        std::lock_guard trava(Trava());
        // Puts back the exact value each entry held before, while the pointer to this object is
        // still set.
        for (auto& [endereco, original] : m_desviados) {
            Escrever(endereco, original);
        }
        Atual() = nullptr;
    }
    TChamadasAoSistema(const TChamadasAoSistema&) = delete;
    TChamadasAoSistema& operator=(const TChamadasAoSistema&) = delete;

    // Returns a copy taken under the lock, so the caller can walk it while other threads go on
    // recording.
    std::vector<Criacao> Criacoes() const
    {
        std::lock_guard trava(Trava());
        return m_criacoes;
    }
    std::vector<Chamada> Chamadas() const
    {
        std::lock_guard trava(Trava());
        return m_chamadas;
    }

    // The final names (case ignored) that some file took after its permissions were reset to
    // its folder's inherited ones, in this folder or reset after the rename.
    std::vector<std::wstring> NomesQueHerdaram() const
    {
        std::vector<std::pair<std::wstring, bool>> estado;
        // Finds the path's flag or adds it as false. The reference lasts only until the next call,
        // since adding an item may move the vector's storage.
        auto achar = [&estado](const std::wstring& caminho) -> std::pair<std::wstring, bool>& {
            const std::wstring chave = Chave(caminho);
            for (auto& item : estado) {
                if (item.first == chave) {
                    return item;
                }
            }
            return estado.emplace_back(chave, false);
        };
        // Chamadas takes the lock itself and the mutex is not recursive, so this method must not
        // hold it.
        for (const Chamada& chamada : Chamadas()) {
            if (chamada.tipo == Chamada::Tipo::Heranca) {
                achar(chamada.de).second = true;
            } else if (chamada.tipo == Chamada::Tipo::OutraSeguranca) {
                achar(chamada.de).second = false;
            } else if (chamada.tipo == Chamada::Tipo::Renomeacao) {
                // The flag is copied out before the target is looked up. The old name loses it,
                // and the target takes the source's value even when false, because the renamed
                // file replaces whatever was known of that name.
                const bool herdou = achar(chamada.de).second;
                achar(chamada.de).second = false;
                achar(chamada.para).second = herdou;
            }
        }
        std::vector<std::wstring> nomes;
        for (const auto& [caminho, herdou] : estado) {
            if (herdou) {
                nomes.push_back(caminho);
            }
        }
        return nomes;
    }

    // One spelling per path for comparison: C:/Dir/A.txt and c:\dir\a.txt both give c:\dir\a.txt.
    // Relative paths are not made absolute.
    static std::wstring Chave(std::wstring caminho)
    {
        for (wchar_t& c : caminho) {
            c = c == L'/' ? L'\\' : c;
        }
        CharLowerBuffW(caminho.data(), static_cast<DWORD>(caminho.size()));
        return caminho;
    }

private:
    static std::mutex& Trava()
    {
        static std::mutex trava;
        return trava;
    }
    static TChamadasAoSistema*& Atual()
    {
        static TChamadasAoSistema* atual = nullptr;
        return atual;
    }

    static std::vector<HMODULE> Modulos()
    {
        std::vector<HMODULE> modulos{GetModuleHandleW(nullptr)};
        // Libraries that are not loaded at this moment are passed over. GetModuleHandleW adds no
        // reference, so there is nothing to release.
        for (const wchar_t* nome : {L"Qt6Core.dll", L"Qt6Cored.dll", L"libstdc++-6.dll"}) {
            if (HMODULE modulo = GetModuleHandleW(nome)) {
                modulos.push_back(modulo);
            }
        }
        return modulos;
    }

    void Escrever(void** endereco, void* valor)
    {
        DWORD antiga = 0;
        // Import tables are normally read-only once the module is loaded, so the page is opened
        // for the write and then given its former protection. The last argument may not be null,
        // hence antiga is used again.
        VirtualProtect(endereco, sizeof(void*), PAGE_READWRITE, &antiga);
        *endereco = valor;
        VirtualProtect(endereco, sizeof(void*), antiga, &antiga);
    }

    // Every entry of `funcao` from `dll` (case ignored) in the module's import table.
    void Desviar(HMODULE modulo, const char* dll, const char* funcao, void* novo, void*& original)
    {
        auto* base = reinterpret_cast<unsigned char*>(modulo);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& diretorio = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (diretorio.VirtualAddress == 0) {
            return;
        }
        for (auto* importacao = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + diretorio.VirtualAddress);
             importacao->Name != 0; ++importacao) {
            if (_stricmp(reinterpret_cast<const char*>(base + importacao->Name), dll) != 0 ||
                importacao->OriginalFirstThunk == 0) {
                continue;
            }
            // Two parallel arrays: the first still holds the imported names, while the loader has
            // overwritten the second with the resolved addresses. The name is matched in one and
            // the address replaced at the same index in the other.
            auto* nomes = reinterpret_cast<IMAGE_THUNK_DATA*>(base + importacao->OriginalFirstThunk);
            auto* enderecos = reinterpret_cast<IMAGE_THUNK_DATA*>(base + importacao->FirstThunk);
            for (; nomes->u1.AddressOfData != 0; ++nomes, ++enderecos) {
                // An import by ordinal carries no name to compare.
                if (IMAGE_SNAP_BY_ORDINAL(nomes->u1.Ordinal)) {
                    continue;
                }
                const auto* nome = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + nomes->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(nome->Name), funcao) != 0) {
                    continue;
                }
                auto** endereco = reinterpret_cast<void**>(&enderecos->u1.Function);
                // An entry that already points to the recorder must not be saved as the original,
                // or the recorder would forward to itself without end.
                if (*endereco == novo) {
                    continue;
                }
                // The original is stored before the entry changes, so the recorder has somewhere
                // to forward to from its first call.
                original = *endereco;
                m_desviados.emplace_back(endereco, *endereco);
                Escrever(endereco, novo);
            }
        }
    }

    // For the recorders, which are reached through patched entries and need a live object to find
    // the original address.
    static TChamadasAoSistema& Eu() { return *Atual(); }

    static void Registrar(Chamada chamada)
    {
        std::lock_guard trava(Trava());
        if (Atual() != nullptr) {
            Atual()->m_chamadas.push_back(std::move(chamada));
        }
    }

    // The SID returned points into memoria, so the caller must keep that buffer alive and
    // unchanged while using it.
    static std::optional<PSID> SidDoUsuario(std::vector<unsigned char>& memoria)
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return std::nullopt;
        }
        DWORD tamanho = 0;
        // This first call has no buffer and is expected to fail; it only reports the size needed.
        GetTokenInformation(token, TokenUser, nullptr, 0, &tamanho);
        memoria.resize(tamanho);
        const bool lido = tamanho > 0 && GetTokenInformation(token, TokenUser, memoria.data(), tamanho, &tamanho);
        CloseHandle(token);
        if (!lido) {
            return std::nullopt;
        }
        return reinterpret_cast<TOKEN_USER*>(memoria.data())->User.Sid;
    }

    static HANDLE WINAPI CreateFileW_(LPCWSTR caminho, DWORD acesso, DWORD compartilhamento, LPSECURITY_ATTRIBUTES atributos,
                                      DWORD disposicao, DWORD bandeiras, HANDLE modelo)
    {
        Criacao criacao;
        criacao.caminho = caminho != nullptr ? caminho : L"";
        criacao.disposicao = disposicao;
        BOOL temDacl = FALSE;
        BOOL padrao = FALSE;
        PACL dacl = nullptr;
        // A descriptor with a null DACL still counts as comDescritor, but leaves entradas empty.
        if (atributos != nullptr && atributos->lpSecurityDescriptor != nullptr &&
            GetSecurityDescriptorDacl(atributos->lpSecurityDescriptor, &temDacl, &dacl, &padrao) && temDacl) {
            criacao.comDescritor = true;
            SECURITY_DESCRIPTOR_CONTROL controle = 0;
            DWORD revisao = 0;
            GetSecurityDescriptorControl(atributos->lpSecurityDescriptor, &controle, &revisao);
            criacao.protegido = (controle & SE_DACL_PROTECTED) != 0;
            std::vector<unsigned char> memoria;
            const std::optional<PSID> usuario = SidDoUsuario(memoria);
            for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
                void* entrada = nullptr;
                if (!GetAce(dacl, i, &entrada)) {
                    continue;
                }
                const auto* cabecalho = static_cast<const ACE_HEADER*>(entrada);
                ACCESS_ALLOWED_ACE copia{};
                copia.Header = *cabecalho;
                bool doUsuario = false;
                // Both types share one layout, with the mask followed by the SID, so one cast
                // serves for both. The SID is compared in the original entry, where it is whole.
                if (cabecalho->AceType == ACCESS_ALLOWED_ACE_TYPE || cabecalho->AceType == ACCESS_DENIED_ACE_TYPE) {
                    auto* permitida = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
                    copia.Mask = permitida->Mask;
                    doUsuario = usuario && EqualSid(&permitida->SidStart, *usuario);
                }
                criacao.entradas.push_back(copia);
                criacao.doUsuario.push_back(doUsuario);
            }
        }
        {
            // The block ends the lock before the real call, so other threads are not held up by
            // it. That call comes last, which leaves its own last error for the caller.
            std::lock_guard trava(Trava());
            if (Atual() != nullptr) {
                Atual()->m_criacoes.push_back(criacao);
            }
        }
        return reinterpret_cast<decltype(&CreateFileW)>(Eu().m_createFile)(caminho, acesso, compartilhamento, atributos,
                                                                             disposicao, bandeiras, modelo);
    }

    static BOOL WINAPI MoveFileExW_(LPCWSTR de, LPCWSTR para, DWORD opcoes)
    {
        const BOOL feito = reinterpret_cast<decltype(&MoveFileExW)>(Eu().m_moveFile)(de, para, opcoes);
        // Recording may change the thread's last error, so the value is saved here and restored
        // before returning.
        const DWORD codigo = GetLastError();
        if (feito) {
            Registrar({Chamada::Tipo::Renomeacao, de, para != nullptr ? para : L"", opcoes});
        }
        SetLastError(codigo);
        return feito;
    }

    static BOOL WINAPI FlushFileBuffers_(HANDLE arquivo)
    {
        wchar_t caminho[MAX_PATH * 4] = {};
        const DWORD tamanho = GetFinalPathNameByHandleW(arquivo, caminho, MAX_PATH * 4, FILE_NAME_NORMALIZED);
        // When the buffer is too small the function returns the size required instead of the
        // length written; the name is then left empty, as it is on failure, where the result is 0.
        std::wstring nome(caminho, tamanho < MAX_PATH * 4 ? tamanho : 0);
        // Drops the four-character prefix, so \\?\C:\x\a.tmp is recorded as C:\x\a.tmp and can
        // match paths given to the other calls.
        if (nome.rfind(L"\\\\?\\", 0) == 0) {
            nome.erase(0, 4);
        }
        Registrar({Chamada::Tipo::Descarga, nome, L"", 0});
        return reinterpret_cast<decltype(&FlushFileBuffers)>(Eu().m_flush)(arquivo);
    }

    static DWORD WINAPI SetNamedSecurityInfoW_(LPWSTR caminho, SE_OBJECT_TYPE tipo, SECURITY_INFORMATION informacao,
                                               PSID dono, PSID grupo, PACL dacl, PACL sacl)
    {
        // Inherited and nothing else: an empty DACL that is not protected.
        const bool heranca = tipo == SE_FILE_OBJECT && (informacao & DACL_SECURITY_INFORMATION) != 0 &&
                             (informacao & UNPROTECTED_DACL_SECURITY_INFORMATION) != 0 &&
                             (informacao & PROTECTED_DACL_SECURITY_INFORMATION) == 0 && dacl != nullptr && dacl->AceCount == 0;
        const DWORD codigo =
            reinterpret_cast<decltype(&SetNamedSecurityInfoW)>(Eu().m_setSecurity)(caminho, tipo, informacao, dono, grupo, dacl, sacl);
        // Only changes that succeeded are noted. One that sets just the owner, for instance, is
        // OutraSeguranca and clears the path's flag in NomesQueHerdaram.
        if (codigo == ERROR_SUCCESS) {
            Registrar({heranca ? Chamada::Tipo::Heranca : Chamada::Tipo::OutraSeguranca, caminho, L"", informacao});
        }
        return codigo;
    }

    // Original addresses, kept as void* and cast back to the function's type at each call. One
    // stays null if no patched module imports that function by name.
    void* m_createFile = nullptr;
    void* m_moveFile = nullptr;
    void* m_flush = nullptr;
    void* m_setSecurity = nullptr;
    // Address of each patched entry with its former value, for the destructor to restore.
    std::vector<std::pair<void**, void*>> m_desviados;
    std::vector<Criacao> m_criacoes;
    std::vector<Chamada> m_chamadas;
};
