#include "../Plataforma.h"
#include "Comum.h"

#include <objbase.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <vector>

namespace Plataforma {

using namespace Win32;

namespace {

bool TerminaComSemCaixa(const std::wstring& texto, const std::wstring& fim)
{
    return texto.size() >= fim.size() &&
           CompareStringOrdinal(texto.c_str() + (texto.size() - fim.size()), static_cast<int>(fim.size()),
                                fim.c_str(), static_cast<int>(fim.size()), TRUE) == CSTR_EQUAL;
}

bool ArquivoDeLote(const std::wstring& programa)
{
    return TerminaComSemCaixa(programa, L".bat") || TerminaComSemCaixa(programa, L".cmd");
}

std::wstring InterpretadorDeComandos()
{
    // From the system folder, not from %ComSpec%, which anyone can point elsewhere.
    wchar_t pasta[MAX_PATH] = {};
    const UINT tamanho = GetSystemDirectoryW(pasta, MAX_PATH);
    if (tamanho == 0 || tamanho >= MAX_PATH) {
        return {};
    }
    return std::wstring(pasta, tamanho) + L"\\cmd.exe";
}

// One argument quoted so that the Windows command-line parser gives it back unchanged.
std::wstring ArgumentoCitado(const std::wstring& argumento)
{
    if (!argumento.empty() && argumento.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argumento;
    }
    std::wstring citado = L"\"";
    std::size_t barras = 0;
    for (const wchar_t c : argumento) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled, and one more escapes the quote itself.
            citado.append(barras * 2 + 1, L'\\');
        } else {
            citado.append(barras, L'\\');
        }
        citado.push_back(c);
        barras = 0;
    }
    // The closing quote must not be escaped by the backslashes that end the argument.
    citado.append(barras * 2, L'\\');
    citado.push_back(L'"');
    return citado;
}

// A program path never holds a quote, so quoting it whole is always exact.
std::wstring ProgramaCitado(const std::wstring& programa)
{
    return L"\"" + programa + L"\"";
}

bool CriarProcesso(const std::wstring& aplicacao, const std::wstring& linha, const std::wstring& pasta,
                   DWORD opcoes, int modoJanela, PROCESS_INFORMATION& processo)
{
    // CreateProcessW may write into the command line.
    std::vector<wchar_t> linhaGravavel(linha.begin(), linha.end());
    linhaGravavel.push_back(L'\0');
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    inicio.dwFlags = STARTF_USESHOWWINDOW;
    inicio.wShowWindow = static_cast<WORD>(modoJanela);
    processo = {};
    return CreateProcessW(aplicacao.c_str(), linhaGravavel.data(), nullptr, nullptr, FALSE, opcoes, nullptr,
                          pasta.empty() ? nullptr : pasta.c_str(), &inicio, &processo) != FALSE;
}

} // namespace

std::string NomeDoComputador()
{
    wchar_t nome[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD tamanho = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(nome, &tamanho)) {
        return {};
    }
    return Utf8(nome, tamanho);
}

int TipoDoDrive(const std::string& caminho)
{
    // The drive is the path's first character, whatever follows: a network path asks for a
    // drive named "\" and hears there is no such root.
    const std::wstring largo = Largo(caminho);
    if (largo.empty()) {
        return static_cast<int>(TipoDeDrive::SemRaiz);
    }
    const wchar_t raiz[] = {largo.front(), L':', L'\\', L'\0'};
    return static_cast<int>(GetDriveTypeW(raiz));
}

bool InstanteDaHoraLocal(int ano, int mes, int dia, int hora, int minuto, int segundo, int milissegundo,
                         std::int64_t& msDesdeEpoca)
{
    if (ano < 1601 || ano > 30827) {
        return false;
    }
    // The system's own zone and that year's rules, not the C runtime's local time, which follows a
    // TZ variable of the environment when one is set and keeps one set of rules for every year.
    TIME_ZONE_INFORMATION zona{};
    if (!GetTimeZoneInformationForYear(static_cast<USHORT>(ano), nullptr, &zona)) {
        return false;
    }
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(ano);
    local.wMonth = static_cast<WORD>(mes);
    local.wDay = static_cast<WORD>(dia);
    local.wHour = static_cast<WORD>(hora);
    local.wMinute = static_cast<WORD>(minuto);
    local.wSecond = static_cast<WORD>(segundo);
    local.wMilliseconds = static_cast<WORD>(milissegundo);
    SYSTEMTIME utc{};
    FILETIME instante{};
    if (!TzSpecificLocalTimeToSystemTime(&zona, &local, &utc) || !SystemTimeToFileTime(&utc, &instante)) {
        return false;
    }
    // FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC.
    constexpr std::int64_t kDe1601A1970 = 116444736000000000;
    const std::int64_t intervalos =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(instante.dwHighDateTime) << 32) | instante.dwLowDateTime);
    msDesdeEpoca = (intervalos - kDe1601A1970) / 10000;
    return true;
}

bool IsWindows64()
{
#if defined(_WIN64)
    return true;
#else
    return ProcessoAtualEmWow64().value_or(false);
#endif
}

bool IniciarEAguardar(const std::string& programa, const std::string& parametros, int modoJanela)
{
    const std::wstring caminho = ComBarrasInvertidas(Largo(programa));
    const std::wstring pasta = PastaDo(caminho);
    if (pasta.empty()) {
        return false;
    }
    const std::wstring argumentos = Largo(parametros);
    std::wstring aplicacao = caminho;
    std::wstring linha = ProgramaCitado(caminho);
    if (!argumentos.empty()) {
        linha += L' ' + argumentos;
    }
    if (ArquivoDeLote(caminho)) {
        // A batch file runs only inside the command interpreter. With /s it strips exactly the
        // outer pair of quotes, so the quoted script path and the parameters reach it intact.
        aplicacao = InterpretadorDeComandos();
        if (aplicacao.empty()) {
            return false;
        }
        linha = ProgramaCitado(aplicacao) + L" /s /c \"" + linha + L"\"";
    }
    PROCESS_INFORMATION processo{};
    if (!CriarProcesso(aplicacao, linha, pasta, CREATE_NEW_CONSOLE, modoJanela, processo)) {
        return false;
    }
    CloseHandle(processo.hThread);
    WaitForSingleObject(processo.hProcess, INFINITE);
    CloseHandle(processo.hProcess);
    return true;
}

bool IniciarDesvinculado(const std::string& programa, const std::vector<std::string>& argumentos, std::uint32_t* id)
{
    const std::wstring caminho = ComBarrasInvertidas(Largo(programa));
    if (caminho.empty()) {
        return false;
    }
    std::wstring linha = ProgramaCitado(caminho);
    for (const std::string& argumento : argumentos) {
        linha += L' ' + ArgumentoCitado(Largo(argumento));
    }
    PROCESS_INFORMATION processo{};
    if (!CriarProcesso(caminho, linha, PastaDo(caminho), DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                       SW_SHOWNORMAL, processo)) {
        return false;
    }
    if (id != nullptr) {
        *id = processo.dwProcessId;
    }
    CloseHandle(processo.hThread);
    CloseHandle(processo.hProcess);
    return true;
}

bool AbrirComOSistema(const std::string& arquivo)
{
    const std::wstring caminho = ComBarrasInvertidas(Largo(arquivo));
    if (caminho.empty()) {
        return false;
    }
    const std::wstring pasta = PastaDo(caminho);
    // The shell may hand the request to extensions that need COM on this thread; it is balanced
    // only when this call is the one that set it up (or joined the same kind).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto resultado = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", caminho.c_str(), nullptr, pasta.empty() ? nullptr : pasta.c_str(), SW_SHOWNORMAL));
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return resultado > 32;
}

bool PodeSerSubstituido(const std::string& arquivo, std::string& erro)
{
    // A running program or a loaded library can be renamed on Windows but not written: asking for
    // write access, sharing everything ourselves, fails exactly where the replacement would.
    const std::wstring caminho = Largo(arquivo);
    const DWORD atributos = GetFileAttributesW(caminho.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0 || (atributos & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return true;
    }
    if ((atributos & FILE_ATTRIBUTE_READONLY) != 0) {
        erro = "o arquivo é somente leitura";
        return false;
    }
    // A scanner looking at the file holds it only for a moment; a running program holds it for
    // good and still fails, once the wait is over.
    const bool gravavel = RepetirEnquantoRetido([&caminho] {
        const Alca alca(CreateFileW(caminho.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        return static_cast<bool>(alca);
    });
    if (gravavel) {
        return true;
    }
    const DWORD codigo = GetLastError();
    switch (codigo) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return true;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        erro = "o arquivo está em uso por um programa aberto";
        return false;
    case ERROR_ACCESS_DENIED:
        erro = "sem permissão para gravar o arquivo";
        return false;
    default:
        erro = "o arquivo não pode ser gravado (erro " + std::to_string(codigo) + ")";
        return false;
    }
}

bool DeletarParaLixeira(const std::string& pasta)
{
    std::wstring caminho = ComBarrasInvertidas(Largo(pasta));
    if (caminho.empty()) {
        return true;
    }
    // The shell would expand wildcards and remove whatever they match.
    if (caminho.find_first_of(L"*?") != std::wstring::npos) {
        return false;
    }
    // The shell wants a full path: a relative one depends on a process-wide current folder.
    const DWORD tamanho = GetFullPathNameW(caminho.c_str(), 0, nullptr, nullptr);
    if (tamanho == 0) {
        return false;
    }
    std::vector<wchar_t> completo(tamanho);
    const DWORD escrito = GetFullPathNameW(caminho.c_str(), tamanho, completo.data(), nullptr);
    if (escrito == 0 || escrito >= tamanho) {
        return false;
    }
    caminho.assign(completo.data(), escrito);
    while (caminho.size() > 3 && caminho.back() == L'\\') {
        caminho.pop_back();
    }
    // A drive's root is never an installation folder: a caller's mistake must not empty a disk.
    if (caminho.size() <= 3 && caminho.size() >= 2 && caminho[1] == L':') {
        return false;
    }

    const auto sumiu = [&caminho] {
        if (GetFileAttributesW(caminho.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return false;
        }
        const DWORD erro = GetLastError();
        return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND;
    };
    if (sumiu()) {
        return true;
    }
    // The list of sources ends with an empty name: the string's own terminator plus one more.
    std::wstring origem = caminho;
    origem.push_back(L'\0');
    SHFILEOPSTRUCTW operacao{};
    operacao.wFunc = FO_DELETE;
    operacao.pFrom = origem.c_str();
    operacao.fFlags =
        static_cast<FILEOP_FLAGS>(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI);
    SHFileOperationW(&operacao);
    return sumiu();
}

bool SaidaPadraoEhTerminal()
{
    DWORD modo = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &modo) != 0;
}

int LarguraDoTerminal()
{
    CONSOLE_SCREEN_BUFFER_INFO informacao{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &informacao) == 0) {
        return 0;
    }
    return informacao.srWindow.Right - informacao.srWindow.Left + 1;
}

void PrepararConsoleUtf8()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool EscreverNoConsole(std::FILE* arquivo, const std::string& utf8)
{
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(arquivo)));
    DWORD modo = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &modo) == 0) {
        return false;
    }
    std::fflush(arquivo);
    std::wstring texto = Largo(utf8);
    const wchar_t* resto = texto.c_str();
    auto faltam = static_cast<DWORD>(texto.size());
    while (faltam > 0) {
        DWORD escritos = 0;
        if (WriteConsoleW(console, resto, faltam, &escritos, nullptr) == 0 || escritos == 0) {
            break; // a console that takes nothing more: the rest is lost, as with a closed pipe
        }
        resto += escritos;
        faltam -= escritos;
    }
    return true;
}

bool DescarregarNoDisco(const std::vector<std::string>& arquivos, std::string& erro)
{
    // Flushing a whole volume needs an administrator; each file is flushed instead. NTFS keeps
    // names in its own journal.
    for (const std::string& arquivo : arquivos) {
        // The run wrote these files a moment ago: a scanner may be looking at them.
        HANDLE bruto = INVALID_HANDLE_VALUE;
        RepetirEnquantoRetido([&] {
            bruto = CreateFileW(Largo(arquivo).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            return bruto != INVALID_HANDLE_VALUE;
        });
        Alca alca(bruto);
        if (!alca || !FlushFileBuffers(alca.get())) {
            const DWORD codigo = GetLastError();
            erro = arquivo + (Retido(codigo) ? ": o arquivo está em uso por um programa aberto" : ": erro " + std::to_string(codigo));
            return false;
        }
    }
    return true;
}

std::string IdentificadorDaInicializacao()
{
    // The moment the system started, to ten seconds: two starts are never that close, and a
    // reading that straddles a boundary only makes kept data look older than it is.
    FILETIME agora{};
    GetSystemTimeAsFileTime(&agora);
    const ULONGLONG centenasDeNs = (ULONGLONG(agora.dwHighDateTime) << 32) | agora.dwLowDateTime;
    const ULONGLONG inicioEmSegundos = centenasDeNs / 10000000ULL - GetTickCount64() / 1000ULL;
    return std::to_string(inicioEmSegundos / 10);
}

void EncerrarProcessoAtual(int estado)
{
    // The C runtime's buffers of the standard streams are all that is still unwritten.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(estado));
}

} // namespace Plataforma

