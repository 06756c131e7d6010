// EncerrarOrbitel.exe: what the installer and the uninstaller carry to end the Orbitel of a folder
// before they touch its files, whatever version is installed there, and to start it again after.
//
//   EncerrarOrbitel <pasta> <espera-ms>
//       asks every OB.exe of the folder to end through its own "Sair" and waits, at most
//       espera-ms, for it and for every ob-console run of the folder (those hold the folder's run
//       lock and end by themselves). Exit codes: kNenhumEmExecucao, kEncerradoReiniciar,
//       kEncerradoConsole, kNaoTerminou, kUso (below).
//   EncerrarOrbitel --iniciar <programa>
//       starts the program as the user of the desktop, never with the installer's administrator
//       rights: kIniciado, kNaoIniciado.
//
// Win32 and the platform layer only, linked with a static runtime: it runs from the installer's
// temporary folder, where no DLL of ours is.

#include "platform/Plataforma.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

enum Saida : int {
    kNenhumEmExecucao = 0,   // no Orbitel of the folder was running
    kEncerradoReiniciar = 1, // all ended, and an OB.exe was among them: start it again afterwards
    kEncerradoConsole = 2,   // all ended, only console runs were under way: nothing to start again
    kNaoTerminou = 3,        // something of the folder still runs once the wait is over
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

// The folder in one spelling: backslashes, upper case, no trailing separator.
std::wstring FormaDaPasta(std::wstring pasta)
{
    std::replace(pasta.begin(), pasta.end(), L'/', L'\\');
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

int Encerrar(const std::wstring& pastaDada, int esperaMs)
{
    const std::wstring pasta = FormaDaPasta(pastaDada);
    const std::string pastaUtf8 = Utf8(pastaDada);
    bool haviaJanela = false;
    bool haviaAlgum = false;
    std::set<std::uint32_t> pedidos;
    const ULONGLONG prazo = GetTickCount64() + static_cast<ULONGLONG>(esperaMs);
    ULONGLONG ultimoPedido = 0;
    for (;;) {
        const std::vector<Encontrado> vivos = ProcessosDaPasta(pasta);
        if (vivos.empty()) {
            break;
        }
        haviaAlgum = true;
        bool novaJanela = false;
        for (const Encontrado& vivo : vivos) {
            if (vivo.tipo == Tipo::Janela) {
                haviaJanela = true;
                novaJanela = novaJanela || pedidos.insert(vivo.id).second;
            }
        }
        const ULONGLONG agora = GetTickCount64();
        if (haviaJanela && (novaJanela || agora - ultimoPedido >= kNovoPedidoMs)) {
            Plataforma::PedirEncerramentoAOutrasInstancias(pastaUtf8);
            ultimoPedido = agora;
        }
        if (agora >= prazo) {
            return kNaoTerminou;
        }
        Sleep(kPausaMs);
    }
    if (!haviaAlgum) {
        return kNenhumEmExecucao;
    }
    return haviaJanela ? kEncerradoReiniciar : kEncerradoConsole;
}

bool Elevado()
{
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
        return false;
    }
    TOKEN_ELEVATION elevacao{};
    DWORD tamanho = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &elevacao, sizeof elevacao, &tamanho) != FALSE;
    CloseHandle(token);
    return ok && elevacao.TokenIsElevated != 0;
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
    std::wstring linha = L"\"" + programa + L"\"";
    if (Elevado()) {
        // Never as the administrator: the program would write the administrator's own settings
        // (the log-on entry) and its files with the rights of an elevated process. Without the
        // desktop's user it is not started: the log-on entry starts it at the next sign-in.
        return IniciarComoODaAreaDeTrabalho(programa, linha, pasta) ? kIniciado : kNaoIniciado;
    }
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, FALSE, 0, nullptr, pasta.c_str(), &inicio, &info) == FALSE) {
        return kNaoIniciado;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return kIniciado;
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
    int espera = 0;
    if (argc != 3 || argv[1][0] == L'\0' || !LerEspera(argv[2], espera)) {
        return kUso;
    }
    return Encerrar(argv[1], espera);
}
