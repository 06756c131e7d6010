// A module of the maker's suite, open, for the Windows tests: a real program that owns one
// top-level window and holds its own executable open, as a running module does.
//   modulo_aberto.exe TITULO [sem-borda]
// The window is captioned TITULO and has a sizing border unless "sem-borda" is given. It stays
// until its window is closed (QProcess::terminate posts WM_CLOSE) or the process is ended, and
// ends by itself after two minutes, so a test that dies leaves nothing running for long.
#include <windows.h>

namespace {

constexpr UINT_PTR kRelogioDeFim = 1;
constexpr UINT kPrazoMs = 120000;

LRESULT CALLBACK Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l)
{
    switch (mensagem) {
    case WM_TIMER:
        DestroyWindow(janela);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(janela, mensagem, w, l);
    }
}

} // namespace

int main()
{
    int quantos = 0;
    wchar_t** argumentos = CommandLineToArgvW(GetCommandLineW(), &quantos);
    if (argumentos == nullptr || quantos < 2) {
        return 2;
    }
    const bool semBorda = quantos > 2 && lstrcmpW(argumentos[2], L"sem-borda") == 0;

    WNDCLASSW classe{};
    classe.lpfnWndProc = Procedimento;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.lpszClassName = L"OrbitelModuloDeTeste";
    if (RegisterClassW(&classe) == 0) {
        return 1;
    }
    const DWORD estilo = semBorda ? (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU) : WS_OVERLAPPEDWINDOW;
    HWND janela = CreateWindowExW(0, classe.lpszClassName, argumentos[1], estilo, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200,
                                  nullptr, nullptr, classe.hInstance, nullptr);
    if (janela == nullptr) {
        return 1;
    }
    ShowWindow(janela, SW_SHOWNOACTIVATE);
    SetTimer(janela, kRelogioDeFim, kPrazoMs, nullptr);
    // The test reads this line to know the window exists.
    DWORD escritos = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "aberto\n", 7, &escritos, nullptr);

    MSG mensagem;
    while (GetMessageW(&mensagem, nullptr, 0, 0) > 0) {
        TranslateMessage(&mensagem);
        DispatchMessageW(&mensagem);
    }
    LocalFree(argumentos);
    return 0;
}
