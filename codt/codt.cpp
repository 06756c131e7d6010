// Stand-in for the maker's text-coding library. Two functions on short strings (a length byte,
// then up to 255 bytes of Windows-1252 text; the output buffer holds 256 bytes):
//   CodificaTexto   codes a text of printable characters with no blank at either end into a
//                   text of the same length, also printable, without line breaks and without a
//                   blank at either end;
//   DecodificaTexto undoes it.
// The coding is keyed: the key is made on first use and kept in a file that only the user can
// read, outside the application folder, so a copied settings file alone gives nothing away.
// Input outside that alphabet, or a key that cannot be had, gives an empty output.
//
// Standard C++ only (with the few system calls the key file needs), so it builds with MinGW.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define CODT_EXPORTA extern "C" __declspec(dllexport)
#if defined(_WIN32) && !defined(_WIN64)
#define CODT_CHAMADA __stdcall
#else
#define CODT_CHAMADA
#endif
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define CODT_EXPORTA extern "C" __attribute__((visibility("default")))
#define CODT_CHAMADA
#endif

namespace {

using TChave = std::array<std::uint64_t, 4>;

// Printable Windows-1252: 0x20-0x7E and 0x80-0xFF less the five bytes the code page leaves
// undefined. The ends of a text use the same set without the blank.
struct TAlfabeto
{
    std::array<unsigned char, 256> simbolos{};
    std::array<int, 256> indice{};
    int tamanho = 0;

    explicit TAlfabeto(bool comBranco)
    {
        indice.fill(-1);
        for (int b = 0x20; b <= 0xFF; ++b) {
            const bool indefinido = b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
            if (indefinido || (b == 0x20 && !comBranco)) {
                continue;
            }
            indice[static_cast<std::size_t>(b)] = tamanho;
            simbolos[static_cast<std::size_t>(tamanho++)] = static_cast<unsigned char>(b);
        }
    }
};

const TAlfabeto kMeio(true);
const TAlfabeto kPonta(false);

std::uint64_t Misturar(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t Fluxo(const TChave& chave, int tamanho, int posicao, unsigned char anterior)
{
    std::uint64_t h = Misturar(chave[0] ^ static_cast<std::uint64_t>(tamanho));
    h = Misturar(h ^ chave[1] ^ (static_cast<std::uint64_t>(posicao) << 20));
    h = Misturar(h ^ chave[2] ^ (static_cast<std::uint64_t>(anterior) << 8));
    return Misturar(h ^ chave[3]);
}

#ifdef _WIN32
std::wstring ArquivoDaChave()
{
    wchar_t dados[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", dados, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return {};
    }
    std::wstring pasta = std::wstring(dados) + L"\\Orbitel";
    CreateDirectoryW(pasta.c_str(), nullptr);
    return pasta + L"\\codt.chave";
}

bool LerArquivo(const std::wstring& caminho, TChave& chave)
{
    HANDLE h = CreateFileW(caminho.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD lidos = 0;
    const BOOL ok = ReadFile(h, chave.data(), sizeof(TChave), &lidos, nullptr);
    CloseHandle(h);
    return ok && lidos == sizeof(TChave);
}

bool CriarArquivo(const std::wstring& caminho, const TChave& chave)
{
    const std::wstring temporario = caminho + L"." + std::to_wstring(GetCurrentProcessId());
    HANDLE h = CreateFileW(temporario.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD escritos = 0;
    const BOOL ok = WriteFile(h, chave.data(), sizeof(TChave), &escritos, nullptr) && FlushFileBuffers(h);
    CloseHandle(h);
    // Without replacing: when two programs make a key at once, the first one kept wins.
    const bool movido = ok && escritos == sizeof(TChave) && MoveFileExW(temporario.c_str(), caminho.c_str(), 0);
    DeleteFileW(temporario.c_str());
    return movido;
}
#else
std::string ArquivoDaChave()
{
    std::string base;
    if (const char* configuracao = std::getenv("XDG_CONFIG_HOME"); configuracao != nullptr && configuracao[0] == '/') {
        base = configuracao;
    } else if (const char* casa = std::getenv("HOME"); casa != nullptr && casa[0] == '/') {
        base = std::string(casa) + "/.config";
    } else {
        return {};
    }
    mkdir(base.c_str(), 0700);
    const std::string pasta = base + "/orbitel";
    mkdir(pasta.c_str(), 0700);
    return pasta + "/codt.chave";
}

bool LerArquivo(const std::string& caminho, TChave& chave)
{
    const int fd = open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info{};
    // A key others could read, or planted by someone else, is no key.
    const bool seguro = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
    const ssize_t lidos = seguro ? read(fd, chave.data(), sizeof(TChave)) : -1;
    close(fd);
    return lidos == static_cast<ssize_t>(sizeof(TChave));
}

bool CriarArquivo(const std::string& caminho, const TChave& chave)
{
    const std::string temporario = caminho + "." + std::to_string(getpid());
    const int fd = open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool escrito = write(fd, chave.data(), sizeof(TChave)) == static_cast<ssize_t>(sizeof(TChave)) && fsync(fd) == 0;
    close(fd);
    // link() never replaces: when two programs make a key at once, the first one kept wins.
    const bool ligado = escrito && link(temporario.c_str(), caminho.c_str()) == 0;
    unlink(temporario.c_str());
    return ligado;
}
#endif

std::optional<TChave> Chave()
{
    static std::mutex trava;
    const std::lock_guard<std::mutex> guarda(trava);
    const auto caminho = ArquivoDaChave();
    if (caminho.empty()) {
        return std::nullopt;
    }
    TChave chave{};
    if (LerArquivo(caminho, chave)) {
        return chave;
    }
    std::random_device aleatorio;
    for (auto& parte : chave) {
        parte = (static_cast<std::uint64_t>(aleatorio()) << 32) ^ aleatorio();
    }
    CriarArquivo(caminho, chave);
    if (LerArquivo(caminho, chave)) {
        return chave;
    }
    return std::nullopt;
}

void Processar(const unsigned char* entrada, unsigned char* saida, bool codificar)
{
    saida[0] = 0;
    if (entrada == nullptr) {
        return;
    }
    const int tamanho = entrada[0];
    if (tamanho == 0) {
        return;
    }
    const auto chave = Chave();
    if (!chave) {
        return;
    }
    std::array<unsigned char, 256> resultado{};
    unsigned char anteriorCifrado = 0;
    for (int i = 0; i < tamanho; ++i) {
        const TAlfabeto& alfabeto = (i == 0 || i == tamanho - 1) ? kPonta : kMeio;
        const unsigned char simbolo = entrada[1 + i];
        const int indice = alfabeto.indice[simbolo];
        if (indice < 0) {
            return;
        }
        const int passo = static_cast<int>(Fluxo(*chave, tamanho, i, anteriorCifrado) % static_cast<std::uint64_t>(alfabeto.tamanho));
        const int novo = codificar ? (indice + passo) % alfabeto.tamanho : (indice - passo + alfabeto.tamanho) % alfabeto.tamanho;
        resultado[static_cast<std::size_t>(i)] = alfabeto.simbolos[static_cast<std::size_t>(novo)];
        // Each step depends on the coded text so far, which the decoder has too.
        anteriorCifrado = codificar ? resultado[static_cast<std::size_t>(i)] : simbolo;
    }
    std::memcpy(saida + 1, resultado.data(), static_cast<std::size_t>(tamanho));
    saida[0] = static_cast<unsigned char>(tamanho);
}

} // namespace

CODT_EXPORTA void CODT_CHAMADA CodificaTexto(const unsigned char* entrada, unsigned char* saida)
{
    Processar(entrada, saida, true);
}

CODT_EXPORTA void CODT_CHAMADA DecodificaTexto(const unsigned char* entrada, unsigned char* saida)
{
    Processar(entrada, saida, false);
}
