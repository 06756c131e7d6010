#include "../Plataforma.h"
#include "Comum.h"

#include <tlhelp32.h>

#include <cwchar>
#include <vector>

namespace Plataforma {

using namespace Win32;

namespace {

// Account and domain names are read into buffers of this many characters.
constexpr DWORD kTamanhoDoNome = 512;
// The longest path the system hands out.
constexpr DWORD kTamanhoMaximoDoCaminho = 32768;

} // namespace

std::vector<Processo> ListarProcessos()
{
    std::vector<Processo> processos;
    const Alca foto(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!foto) {
        return processos;
    }
    PROCESSENTRY32W entrada{};
    entrada.dwSize = sizeof entrada;
    for (BOOL ha = Process32FirstW(foto.get(), &entrada); ha; ha = Process32NextW(foto.get(), &entrada)) {
        const std::size_t tamanho = wcsnlen(entrada.szExeFile, std::size(entrada.szExeFile));
        if (tamanho == 0) {
            continue;
        }
        processos.push_back({entrada.th32ProcessID, Utf8(entrada.szExeFile, tamanho)});
    }
    return processos;
}

std::uint32_t IdDoProcessoAtual()
{
    return GetCurrentProcessId();
}

bool EncerrarProcesso(std::uint32_t id, int limiteMs)
{
    if (id == 0 || id == GetCurrentProcessId()) {
        return false;
    }
    const Alca processo(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!processo) {
        return !ProcessoExiste(id);
    }
    TerminateProcess(processo.get(), 1);
    // The image stays locked until the process is really gone.
    return WaitForSingleObject(processo.get(), static_cast<DWORD>(limiteMs < 0 ? 0 : limiteMs)) == WAIT_OBJECT_0;
}

bool ProcessoExiste(std::uint32_t id)
{
    if (id == 0) {
        return false;
    }
    const HANDLE alca = OpenProcess(SYNCHRONIZE, FALSE, id);
    const DWORD erro = GetLastError();
    const Alca processo(alca);
    if (!processo) {
        // Another account's process cannot be opened, but it is there.
        return erro == ERROR_ACCESS_DENIED;
    }
    return WaitForSingleObject(processo.get(), 0) == WAIT_TIMEOUT;
}

bool DonoDoProcesso(std::uint32_t id, std::string& usuario)
{
    usuario.clear();
    // The limited right is enough for the token and, unlike the full one, is granted on an
    // elevated process of the same account, which is still one of the user's instances.
    const Alca processo(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!processo) {
        return false;
    }
    HANDLE alcaDoToken = nullptr;
    if (!OpenProcessToken(processo.get(), TOKEN_QUERY, &alcaDoToken)) {
        return false;
    }
    const Alca token(alcaDoToken);
    DWORD tamanho = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &tamanho);
    if (tamanho == 0) {
        return false;
    }
    // Whole words, so the structure at the start is aligned.
    std::vector<std::uint64_t> dados((tamanho + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (!GetTokenInformation(token.get(), TokenUser, dados.data(), tamanho, &tamanho)) {
        return false;
    }
    const auto* dono = reinterpret_cast<const TOKEN_USER*>(dados.data());
    wchar_t nome[kTamanhoDoNome] = {};
    wchar_t dominio[kTamanhoDoNome] = {};
    DWORD tamanhoDoNome = kTamanhoDoNome;
    DWORD tamanhoDoDominio = kTamanhoDoNome;
    SID_NAME_USE uso{};
    if (!LookupAccountSidW(nullptr, dono->User.Sid, nome, &tamanhoDoNome, dominio, &tamanhoDoDominio, &uso)) {
        return false;
    }
    usuario = Utf8(nome, wcsnlen(nome, kTamanhoDoNome));
    return !usuario.empty();
}

std::string UsuarioAtual()
{
    wchar_t nome[kTamanhoDoNome] = {};
    DWORD tamanho = kTamanhoDoNome;
    if (!GetUserNameW(nome, &tamanho)) {
        return {};
    }
    return Utf8(nome, wcsnlen(nome, kTamanhoDoNome));
}

std::string CaminhoDoExecutavel(std::uint32_t id)
{
    const Alca processo(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!processo) {
        return {};
    }
    std::vector<wchar_t> caminho(MAX_PATH);
    while (true) {
        DWORD tamanho = static_cast<DWORD>(caminho.size());
        if (QueryFullProcessImageNameW(processo.get(), 0, caminho.data(), &tamanho)) {
            return Utf8(caminho.data(), tamanho);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || caminho.size() >= kTamanhoMaximoDoCaminho) {
            return {};
        }
        caminho.resize(caminho.size() * 4);
    }
}

std::string CaminhoDoExecutavelAtual()
{
    std::vector<wchar_t> caminho(MAX_PATH);
    while (true) {
        const DWORD tamanho = GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
        if (tamanho == 0) {
            return {};
        }
        if (tamanho < caminho.size()) {
            return Utf8(caminho.data(), tamanho);
        }
        if (caminho.size() >= kTamanhoMaximoDoCaminho) {
            return {};
        }
        caminho.resize(caminho.size() * 4); // cut short: try again with room
    }
}

} // namespace Plataforma
