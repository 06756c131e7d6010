// The other program of the Windows tests. By its first argument:
//   (none)                              writes its working folder to aberto.txt there
//   escrever <saída> <ms> [args...]     sleeps, then writes its working folder and each argument
//                                       on a line of its own
//   aguardar <liberação> <saída> [args...]  the same once the release file exists
//   ouvir <sinais>     another instance: the listener, plus a visible main window; each request
//                      to show itself adds a line to <sinais>\exibir; its login window counts as
//                      visible while <sinais>\login exists
//   travar <sinais>    a hung instance: the listener, and then it stops handling messages
//   janelas <sinais>   visible windows that are not an instance's: one captioned in lower case,
//                      one without caption
// The last three write <sinais>\pronto once set up. None lives longer than two minutes.
#include "Apoio.h"
#include "platform/Plataforma.h"

#include <memory>
#include <string>
#include <vector>

using namespace Apoio;

namespace {

constexpr UINT kVidaMaximaMs = 120000;

std::string PastaAtual()
{
    return Texto(fs::current_path());
}

int EscreverSaida(const fs::path& saida, const std::vector<std::string>& argumentos)
{
    std::string conteudo = PastaAtual() + '\n';
    for (const std::string& argumento : argumentos) {
        conteudo += argumento + '\n';
    }
    return Escrever(saida, conteudo) ? 0 : 1;
}

HWND JanelaVisivel(const wchar_t* titulo)
{
    static bool registrada = false;
    const HINSTANCE modulo = GetModuleHandleW(nullptr);
    if (!registrada) {
        WNDCLASSEXW classe{};
        classe.cbSize = sizeof classe;
        classe.lpfnWndProc = DefWindowProcW;
        classe.hInstance = modulo;
        classe.lpszClassName = L"AuxiliarDeTeste";
        registrada = RegisterClassExW(&classe) != 0;
    }
    const HWND janela = CreateWindowExW(0, L"AuxiliarDeTeste", titulo, WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                        nullptr, nullptr, modulo, nullptr);
    if (janela != nullptr) {
        ShowWindow(janela, SW_SHOWNOACTIVATE);
    }
    return janela;
}

void TratarMensagens()
{
    SetTimer(nullptr, 0, kVidaMaximaMs, nullptr);
    MSG mensagem{};
    while (GetMessageW(&mensagem, nullptr, 0, 0) > 0) {
        if (mensagem.hwnd == nullptr && mensagem.message == WM_TIMER) {
            break;
        }
        TranslateMessage(&mensagem);
        DispatchMessageW(&mensagem);
    }
}

std::unique_ptr<Plataforma::OuvinteDeInstancia> Ouvinte(const fs::path& sinais)
{
    const std::string pasta =
        Texto(fs::path(Plataforma::Win32::Largo(Plataforma::CaminhoDoExecutavelAtual())).parent_path());
    auto exibir = [sinais] {
        const fs::path arquivo = sinais / L"exibir";
        Escrever(arquivo, Ler(arquivo) + "exibir\n");
    };
    auto login = [sinais] { return fs::exists(sinais / L"login"); };
    auto ouvinte = Plataforma::CriarOuvinteDeInstancia(pasta, {exibir, login});
    if (ouvinte->Iniciar() != Plataforma::OuvinteDeInstancia::Inicio::Exclusivo) {
        return nullptr;
    }
    return ouvinte;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::string> argumentos;
    for (int i = 1; i < argc; ++i) {
        argumentos.push_back(Plataforma::Win32::Utf8(argv[i], std::char_traits<wchar_t>::length(argv[i])));
    }
    if (argumentos.empty()) {
        return EscreverSaida(fs::current_path() / L"aberto.txt", {});
    }
    const std::string modo = argumentos[0];
    if (modo == "escrever" && argumentos.size() >= 3) {
        Sleep(static_cast<DWORD>(std::stoul(argumentos[2])));
        return EscreverSaida(Caminho(argumentos[1]), {argumentos.begin() + 3, argumentos.end()});
    }
    if (modo == "aguardar" && argumentos.size() >= 3) {
        const fs::path liberacao = Caminho(argumentos[1]);
        if (!AguardarAte([&] { return fs::exists(liberacao); }, 60000)) {
            return 3;
        }
        return EscreverSaida(Caminho(argumentos[2]), {argumentos.begin() + 3, argumentos.end()});
    }
    if (argumentos.size() != 2) {
        return 2;
    }
    const fs::path sinais = Caminho(argumentos[1]);
    if (modo == "ouvir" || modo == "travar") {
        auto ouvinte = Ouvinte(sinais);
        if (ouvinte == nullptr) {
            return 4;
        }
        if (modo == "travar") {
            Escrever(sinais / L"pronto", "");
            Sleep(kVidaMaximaMs);
            return 0;
        }
        if (JanelaVisivel(L"Orbitel Principal") == nullptr) {
            return 5;
        }
        Escrever(sinais / L"pronto", "");
        TratarMensagens();
        return 0;
    }
    if (modo == "janelas") {
        if (JanelaVisivel(L"orbitel minúsculo") == nullptr || JanelaVisivel(L"") == nullptr) {
            return 5;
        }
        Escrever(sinais / L"pronto", "");
        TratarMensagens();
        return 0;
    }
    return 2;
}
