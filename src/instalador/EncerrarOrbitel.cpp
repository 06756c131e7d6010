// EncerrarOrbitel.exe: what the installer and the uninstaller carry to end the Orbitel of a folder
// before they touch its files, whatever version is installed there, and to start it again after.
//
//   EncerrarOrbitel <pasta> <espera-ms>
//       asks every OB.exe of the folder to end through its own "Sair" and waits, at most
//       espera-ms, for it and for every ob-console run of the folder (those hold the folder's run
//       lock and end by themselves). Exit codes: kNenhumEmExecucao, kEncerradoReiniciar,
//       kEncerradoConsole, kNaoTerminou, kNaoTerminouReiniciar, kUso (below).
//   EncerrarOrbitel --iniciar <programa>
//       starts the program as the user of the desktop, never with the installer's administrator
//       rights: kIniciado, kNaoIniciado.
//   EncerrarOrbitel --firewall-adicionar <programa>  |  --firewall-remover <programa>
//       the firewall's authorisation of the program, named "Orbitel" as the program names it:
//       kIniciado (done), kNaoIniciado (not done; an installation goes on without it).
//
// Win32 and the platform layer only, linked with a static runtime: it runs from the installer's
// temporary folder, where no DLL of ours is.

#include "platform/Plataforma.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

namespace {

enum Saida : int {
    kNenhumEmExecucao = 0,   // no Orbitel of the folder was running
    kEncerradoReiniciar = 1, // all ended, and an OB.exe was among them: start it again afterwards
    kEncerradoConsole = 2,   // all ended, only console runs were under way: nothing to start again
    kNaoTerminou = 3,        // something of the folder still runs once the wait is over
    kNaoTerminouReiniciar = 4, // the same, but an OB.exe that was running did end: start it again
    kUso = 64,
    kIniciado = 0,
    kNaoIniciado = 5,
};

constexpr int kEsperaMaximaMs = 600000;
constexpr DWORD kPausaMs = 100;
// An instance still starting has no listener yet: it is asked again at this interval.
constexpr ULONGLONG kNovoPedidoMs = 1000;

std::string Utf8(const std::wstring& texto)
{
    if (texto.empty()) {
        return {};
    }
    const int tamanho = WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0, nullptr, nullptr);
    std::string resultado(static_cast<std::size_t>(std::max(tamanho, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), resultado.data(), tamanho, nullptr, nullptr);
    return resultado;
}

std::wstring Largo(const std::string& texto)
{
    if (texto.empty()) {
        return {};
    }
    const int tamanho = MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
    std::wstring resultado(static_cast<std::size_t>(std::max(tamanho, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), resultado.data(), tamanho);
    return resultado;
}

std::wstring Maiusculas(std::wstring texto)
{
    for (wchar_t& c : texto) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return texto;
}

// The folder in one spelling: full, long names (the uninstaller may be handed the 8.3 form of
// the folder), backslashes, upper case, no trailing separator.
std::wstring FormaDaPasta(std::wstring pasta)
{
    std::replace(pasta.begin(), pasta.end(), L'/', L'\\');
    std::wstring completo(32768, L'\0');
    DWORD tamanho = GetFullPathNameW(pasta.c_str(), 32768, completo.data(), nullptr);
    if (tamanho > 0 && tamanho < 32768) {
        pasta.assign(completo.data(), tamanho);
    }
    tamanho = GetLongPathNameW(pasta.c_str(), completo.data(), 32768);
    if (tamanho > 0 && tamanho < 32768) {
        pasta.assign(completo.data(), tamanho);
    }
    while (pasta.size() > 3 && pasta.back() == L'\\') {
        pasta.pop_back();
    }
    return Maiusculas(pasta);
}

// The program itself, under its name or the self-update's second names (OB.exe_OLD while the
// new one starts, OB.exe_NOVO), or the console. The maker's systems run from the same folder and
// are none of ours.
enum class Tipo { Nenhum, Janela, Console };

Tipo TipoDoExecutavel(const std::wstring& nome)
{
    const std::wstring forma = Maiusculas(nome);
    if (forma == L"OB.EXE" || forma.rfind(L"OB.EXE_", 0) == 0) {
        return Tipo::Janela;
    }
    if (forma == L"OB-CONSOLE.EXE") {
        return Tipo::Console;
    }
    return Tipo::Nenhum;
}

struct Encontrado
{
    std::uint32_t id;
    Tipo tipo;
};

// Processes of ours whose executable lies in `pasta`. One whose path cannot be read (another
// user's, without the rights to ask) cannot be told apart and is left out.
std::vector<Encontrado> ProcessosDaPasta(const std::wstring& pasta)
{
    std::vector<Encontrado> encontrados;
    const std::uint32_t proprio = Plataforma::IdDoProcessoAtual();
    for (const Plataforma::Processo& processo : Plataforma::ListarProcessos()) {
        const Tipo tipo = TipoDoExecutavel(Largo(processo.arquivo));
        if (tipo == Tipo::Nenhum || processo.id == proprio) {
            continue;
        }
        const std::wstring caminho = Largo(Plataforma::CaminhoDoExecutavel(processo.id));
        const std::size_t barra = caminho.find_last_of(L"\\/");
        if (barra == std::wstring::npos || FormaDaPasta(caminho.substr(0, barra)) != pasta) {
            continue;
        }
        encontrados.push_back({processo.id, tipo});
    }
    return encontrados;
}

// Each process found is followed by a handle of its own, so its end is its end: a process on its
// way out may already be missing from the list, or no longer tell its path, while its files are
// still mapped. Without the right to open it (another user's), its identifier is asked instead.
class Seguidos
{
public:
    ~Seguidos()
    {
        for (const auto& item : m_alcas) {
            if (item.second != nullptr) {
                CloseHandle(item.second);
            }
        }
    }

    // True when it was not followed yet.
    bool Seguir(std::uint32_t id, bool janela)
    {
        if (m_alcas.count(id) != 0) {
            return false;
        }
        m_alcas[id] = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (janela) {
            m_janelas.push_back(id);
        }
        return true;
    }

    // Whether an OB.exe that was running has ended.
    bool AlgumaJanelaEncerrada() const
    {
        for (const std::uint32_t id : m_janelas) {
            const HANDLE alca = m_alcas.at(id);
            if (alca != nullptr ? WaitForSingleObject(alca, 0) != WAIT_TIMEOUT : !Plataforma::ProcessoExiste(id)) {
                return true;
            }
        }
        return false;
    }

    bool AlgumVivo() const
    {
        for (const auto& [id, alca] : m_alcas) {
            if (alca != nullptr ? WaitForSingleObject(alca, 0) == WAIT_TIMEOUT : Plataforma::ProcessoExiste(id)) {
                return true;
            }
        }
        return false;
    }

    bool Vazio() const { return m_alcas.empty(); }

private:
    std::map<std::uint32_t, HANDLE> m_alcas;
    std::vector<std::uint32_t> m_janelas;
};

int Encerrar(const std::wstring& pastaDada, int esperaMs)
{
    const std::wstring pasta = FormaDaPasta(pastaDada);
    const std::string pastaUtf8 = Utf8(pastaDada);
    bool haviaJanela = false;
    Seguidos seguidos;
    const ULONGLONG prazo = GetTickCount64() + static_cast<ULONGLONG>(esperaMs);
    ULONGLONG ultimoPedido = 0;
    for (;;) {
        bool novaJanela = false;
        for (const Encontrado& encontrado : ProcessosDaPasta(pasta)) {
            const bool novo = seguidos.Seguir(encontrado.id, encontrado.tipo == Tipo::Janela);
            if (encontrado.tipo == Tipo::Janela) {
                haviaJanela = true;
                novaJanela = novaJanela || novo;
            }
        }
        if (!seguidos.AlgumVivo()) {
            break;
        }
        const ULONGLONG agora = GetTickCount64();
        if (haviaJanela && (novaJanela || agora - ultimoPedido >= kNovoPedidoMs)) {
            Plataforma::PedirEncerramentoAOutrasInstancias(pastaUtf8);
            ultimoPedido = agora;
        }
        if (agora >= prazo) {
            return seguidos.AlgumaJanelaEncerrada() ? kNaoTerminouReiniciar : kNaoTerminou;
        }
        Sleep(kPausaMs);
    }
    if (seguidos.Vazio()) {
        return kNenhumEmExecucao;
    }
    return haviaJanela ? kEncerradoReiniciar : kEncerradoConsole;
}

// What the process's own token is, for the start after an upgrade.
enum class Conta { Comum, Elevada, Sistema };

Conta ContaAtual()
{
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
        return Conta::Elevada;
    }
    Conta conta = Conta::Comum;
    TOKEN_ELEVATION elevacao{};
    DWORD tamanho = 0;
    if (GetTokenInformation(token, TokenElevation, &elevacao, sizeof elevacao, &tamanho) == FALSE || elevacao.TokenIsElevated != 0) {
        conta = Conta::Elevada;
    }
    alignas(TOKEN_USER) unsigned char dados[256] = {};
    if (GetTokenInformation(token, TokenUser, dados, sizeof dados, &tamanho) != FALSE &&
        IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(dados)->User.Sid, WinLocalSystemSid) != FALSE) {
        conta = Conta::Sistema;
    }
    CloseHandle(token);
    return conta;
}

bool IniciarComEsteToken(const std::wstring& programa, std::wstring linha, const std::wstring& pasta)
{
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, FALSE, 0, nullptr, pasta.c_str(), &inicio, &info) == FALSE) {
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// The desktop's shell runs as the signed-in user, unelevated: a copy of its token starts the
// program as that user would from the Start menu.
bool IniciarComoODaAreaDeTrabalho(const std::wstring& programa, std::wstring linha, const std::wstring& pasta)
{
    const HWND shell = GetShellWindow();
    DWORD idDoShell = 0;
    if (shell == nullptr || GetWindowThreadProcessId(shell, &idDoShell) == 0 || idDoShell == 0) {
        return false;
    }
    HANDLE processo = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, idDoShell);
    if (processo == nullptr) {
        return false;
    }
    HANDLE token = nullptr;
    const bool aberto = OpenProcessToken(processo, TOKEN_DUPLICATE, &token) != FALSE;
    CloseHandle(processo);
    if (!aberto) {
        return false;
    }
    HANDLE primario = nullptr;
    const bool duplicado = DuplicateTokenEx(token, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                                       TOKEN_ADJUST_SESSIONID,
                                            nullptr, SecurityImpersonation, TokenPrimary, &primario) != FALSE;
    CloseHandle(token);
    if (!duplicado) {
        return false;
    }
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION info{};
    const bool iniciado = CreateProcessWithTokenW(primario, 0, programa.c_str(), linha.data(), 0, nullptr, pasta.c_str(), &inicio, &info) != FALSE;
    CloseHandle(primario);
    if (iniciado) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    return iniciado;
}

int Iniciar(const std::wstring& programa)
{
    const std::size_t barra = programa.find_last_of(L"\\/");
    if (barra == std::wstring::npos) {
        return kUso;
    }
    const std::wstring pasta = programa.substr(0, barra);
    const std::wstring linha = L"\"" + programa + L"\"";
    switch (ContaAtual()) {
    case Conta::Comum:
        return IniciarComEsteToken(programa, linha, pasta) ? kIniciado : kNaoIniciado;
    case Conta::Sistema:
        // A deployment tool's installation: no user to start it as here; the log-on entry
        // starts it when the user signs in.
        return kNaoIniciado;
    case Conta::Elevada:
        break;
    }
    // Never as the administrator when the desktop's user can be had: the program would write
    // the administrator's own settings (the log-on entry) and run with rights it must not have.
    // A session without a shell window has no unelevated user to borrow from (Wine has none
    // either, and its processes are all elevated): there it starts as this process.
    if (GetShellWindow() == nullptr) {
        return IniciarComEsteToken(programa, linha, pasta) ? kIniciado : kNaoIniciado;
    }
    return IniciarComoODaAreaDeTrabalho(programa, linha, pasta) ? kIniciado : kNaoIniciado;
}

bool LerEspera(const std::wstring& texto, int& espera)
{
    if (texto.empty() || texto.size() > 7 || !std::all_of(texto.begin(), texto.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return false;
    }
    espera = std::min(std::stoi(texto), kEsperaMaximaMs);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"--iniciar") {
        return Iniciar(argv[2]);
    }
    if (argc == 3 && (std::wstring(argv[1]) == L"--firewall-adicionar" || std::wstring(argv[1]) == L"--firewall-remover")) {
        std::string erro;
        const bool feito = std::wstring(argv[1]) == L"--firewall-adicionar" ? Plataforma::AdicionarAoFirewall("Orbitel", Utf8(argv[2]), erro)
                                                                              : Plataforma::RemoverDoFirewall(Utf8(argv[2]), erro);
        return feito ? kIniciado : kNaoIniciado;
    }
    int espera = 0;
    if (argc != 3 || argv[1][0] == L'\0' || !LerEspera(argv[2], espera)) {
        return kUso;
    }
    return Encerrar(argv[1], espera);
}
