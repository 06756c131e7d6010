// orbitel_importacoes_pe [--maquina i386|amd64] PASTA
//   Checks that a Windows folder runs by itself: every DLL that an .exe or .dll anywhere in it
//   imports (plain and delay-load imports) is either at the top of the folder, where Windows
//   looks first, or a DLL that every Windows has. With --maquina, every PE must also be built for
//   that machine. Lists what is wrong and exits 1; exits 0 when the folder is whole.
// orbitel_importacoes_pe --manifesto PROGRAMA
//   Writes the program's embedded manifest (the one Windows reads when it starts the process) to
//   standard output; exits 1 when it has none.
// orbitel_importacoes_pe --versao PROGRAMA
//   Writes the file and product versions of the program's version resource ("a.b.c.d a.b.c.d"),
//   read by the program's own reader; exits 1 when it has none.
//
// The files are ours, but a damaged one must be reported, never read past its end.

#include "formatos/VersaoExecutavel.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Windows compares file names without regard to case, so extensions, imports and folder contents
// all pass through here. The lambda takes unsigned char because tolower is undefined for negative
// values other than EOF.
std::string Minusculas(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The DLLs of Windows itself that a MinGW and Qt program imports; api-ms-win-* and ext-ms-*
// (the API sets) are the system's by definition.
bool DoSistema(const std::string& dll)
{
    // Entries must be in lower case: the lookup is exact and Ler hands over names already lowered.
    // A name added here is accepted even when the folder lacks it.
    static const std::set<std::string> sistema{
        "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d3d11.dll", "d3d9.dll",
        "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll",
        "msvcrt.dll", "mpr.dll", "ncrypt.dll", "netapi32.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
        "secur32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "shcore.dll", "user32.dll", "userenv.dll",
        "uxtheme.dll", "version.dll", "winmm.dll", "winspool.drv", "wintrust.dll", "ws2_32.dll", "wtsapi32.dll",
        "authz.dll", "dnsapi.dll", "wininet.dll", "winhttp.dll", "rpcrt4.dll", "psapi.dll", "cfgmgr32.dll"};
    return sistema.count(dll) > 0 || dll.rfind("api-ms-win-", 0) == 0 || dll.rfind("ext-ms-", 0) == 0;
}

// Holds a whole file in memory and gives access through two bounds-checked readers, which answer
// with an empty optional where the data runs out.
class Arquivo
{
public:
    explicit Arquivo(std::vector<unsigned char> d) : m_dados(std::move(d)) {}

    std::optional<std::uint32_t> U(std::uint64_t pos, int bytes) const
    {
        // Subtracts rather than adding pos and bytes, so a huge position cannot wrap round; the
        // first test keeps the subtraction from going below zero. In a 10-byte file, 4 bytes at
        // position 8 fail, since 4 > 2.
        if (pos > m_dados.size() || std::uint64_t(bytes) > m_dados.size() - pos) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        // Little-endian: going from the last byte down, 4D 5A gives 0x5A and then 0x5A4D.
        for (int i = bytes - 1; i >= 0; --i) {
            v = (v << 8) | m_dados[pos + std::uint64_t(i)];
        }
        return v;
    }

    // Reads up to a zero byte. Text that meets the end of the file first, or runs past the length
    // limit, gives empty instead of a partial name.
    std::optional<std::string> Texto(std::uint64_t pos) const
    {
        std::string s;
        for (; pos < m_dados.size(); ++pos) {
            if (m_dados[pos] == 0) {
                return s;
            }
            if (s.size() > 260) {
                return std::nullopt;
            }
            s.push_back(char(m_dados[pos]));
        }
        return std::nullopt;
    }

private:
    std::vector<unsigned char> m_dados;
};

// A section's address in memory, the larger of its memory and file sizes, its position in the file
// and the bytes stored there.
struct Secao
{
    std::uint32_t endereco, tamanho, posicao, bruto;
};

struct Pe
{
    std::uint16_t maquina = 0;
    std::vector<std::string> importacoes;
    std::optional<std::string> manifesto;
};

constexpr std::uint32_t kTipoManifesto = 24;     // RT_MANIFEST
constexpr std::uint32_t kManifestoDoProcesso = 1; // CREATEPROCESS_MANIFEST_RESOURCE_ID
constexpr std::uint32_t kMaiorManifesto = 1u << 20;

// Empty when the file is not a PE or its import tables do not add up.
std::optional<Pe> Ler(const Arquivo& a)
{
    const auto mz = a.U(0, 2);
    const auto lfanew = a.U(0x3C, 4);
    if (!mz || *mz != 0x5A4D || !lfanew || a.U(*lfanew, 4) != 0x00004550u) {
        return std::nullopt;
    }
    const std::uint64_t coff = *lfanew + 4ull;
    const auto maquina = a.U(coff, 2);
    const auto nSecoes = a.U(coff + 2, 2);
    const auto tamOpcional = a.U(coff + 16, 2);
    const std::uint64_t opcional = coff + 20;
    const auto magico = a.U(opcional, 2);
    if (!maquina || !nSecoes || !tamOpcional || !magico || (*magico != 0x10B && *magico != 0x20B)) {
        return std::nullopt;
    }
    const bool de64 = *magico == 0x20B;
    const auto nDiretorios = a.U(opcional + (de64 ? 108 : 92), 4);
    const std::uint64_t diretorios = opcional + (de64 ? 112 : 96);
    if (!nDiretorios) {
        return std::nullopt;
    }
    std::vector<Secao> secoes;
    for (std::uint32_t i = 0; i < *nSecoes; ++i) {
        const std::uint64_t s = opcional + *tamOpcional + i * 40ull;
        const auto vtam = a.U(s + 8, 4), end = a.U(s + 12, 4), bruto = a.U(s + 16, 4), pos = a.U(s + 20, 4);
        if (!vtam || !end || !bruto || !pos) {
            return std::nullopt;
        }
        secoes.push_back({*end, std::max(*vtam, *bruto), *pos, *bruto});
    }
    const auto posicao = [&](std::uint32_t rva) -> std::optional<std::uint64_t> {
        for (const Secao& s : secoes) {
            if (rva >= s.endereco && rva - s.endereco < s.tamanho && rva - s.endereco < s.bruto) {
                return std::uint64_t(s.posicao) + (rva - s.endereco);
            }
        }
        return std::nullopt;
    };

    Pe pe;
    pe.maquina = std::uint16_t(*maquina);
    // Directory 1: imports (20-byte descriptors, name at +12); 13: delay-load imports (32-byte
    // descriptors, name at +4). Both end with a descriptor of zeros.
    for (const auto& [indice, tamanho, campo] : {std::tuple{1u, 20u, 12u}, std::tuple{13u, 32u, 4u}}) {
        if (indice >= *nDiretorios) {
            continue;
        }
        const auto rva = a.U(diretorios + indice * 8ull, 4);
        if (!rva) {
            return std::nullopt;
        }
        if (*rva == 0) {
            continue;
        }
        const auto inicio = posicao(*rva);
        if (!inicio) {
            return std::nullopt;
        }
        for (std::uint64_t d = *inicio;; d += tamanho) {
            const auto nome = a.U(d + campo, 4);
            if (!nome) {
                return std::nullopt;
            }
            if (*nome == 0) {
                break;
            }
            const auto posNome = posicao(*nome);
            const auto texto = posNome ? a.Texto(*posNome) : std::nullopt;
            if (!texto || pe.importacoes.size() > 4096) {
                return std::nullopt;
            }
            pe.importacoes.push_back(Minusculas(*texto));
        }
    }

    // Directory 2: resources, a tree of type, name and language. Offsets inside the tree are
    // from its start, the high bit marking a subdirectory; the leaf gives the data's RVA. A tree
    // that does not add up reads as no manifest: the imports above stand on their own.
    if (2 < *nDiretorios) {
        const auto rva = a.U(diretorios + 2 * 8ull, 4);
        const auto raiz = rva && *rva != 0 ? posicao(*rva) : std::nullopt;
        // The entry with that id in the directory at offset `diretorio`: what it points at.
        const auto entrada = [&](std::uint32_t diretorio, std::optional<std::uint32_t> id) -> std::optional<std::uint32_t> {
            const std::uint64_t d = *raiz + diretorio;
            const auto nomeadas = a.U(d + 12, 2), numeradas = a.U(d + 14, 2);
            if (!nomeadas || !numeradas) {
                return std::nullopt;
            }
            for (std::uint32_t i = 0; i < *nomeadas + *numeradas; ++i) {
                const auto nome = a.U(d + 16 + i * 8ull, 4), alvo = a.U(d + 20 + i * 8ull, 4);
                if (!nome || !alvo) {
                    return std::nullopt;
                }
                if (!id || ((*nome & 0x80000000u) == 0 && *nome == *id)) {
                    return *alvo;
                }
            }
            return std::nullopt;
        };
        const auto tipo = raiz ? entrada(0, kTipoManifesto) : std::nullopt;
        const auto nome = tipo && (*tipo & 0x80000000u) ? entrada(*tipo & 0x7FFFFFFFu, kManifestoDoProcesso) : std::nullopt;
        const auto lingua = nome && (*nome & 0x80000000u) ? entrada(*nome & 0x7FFFFFFFu, std::nullopt) : std::nullopt;
        if (lingua && (*lingua & 0x80000000u) == 0) {
            const auto dadosRva = a.U(*raiz + *lingua, 4), tamanho = a.U(*raiz + *lingua + 4, 4);
            const auto inicio = dadosRva ? posicao(*dadosRva) : std::nullopt;
            if (inicio && tamanho && *tamanho > 0 && *tamanho <= kMaiorManifesto && a.U(*inicio + *tamanho - 1, 1)) {
                std::string texto;
                for (std::uint32_t i = 0; i < *tamanho; ++i) {
                    texto.push_back(char(*a.U(*inicio + i, 1)));
                }
                pe.manifesto = std::move(texto);
            }
        }
    }
    return pe;
}

int MostrarManifesto(const fs::path& programa)
{
    std::ifstream entrada(programa, std::ios::binary);
    const auto pe = Ler(Arquivo({std::istreambuf_iterator<char>(entrada), {}}));
    if (!pe) {
        std::fprintf(stderr, "%s: not a readable PE file\n", programa.string().c_str());
        return 1;
    }
    if (!pe->manifesto) {
        std::fprintf(stderr, "%s: no manifest (resource 1 of type RT_MANIFEST)\n", programa.string().c_str());
        return 1;
    }
    std::fwrite(pe->manifesto->data(), 1, pe->manifesto->size(), stdout);
    return 0;
}

int MostrarVersao(const fs::path& programa)
{
    std::ifstream entrada(programa, std::ios::binary);
    const std::vector<unsigned char> dados{std::istreambuf_iterator<char>(entrada), {}};
    const auto versao = Plataforma::LerVersaoDoExecutavel(dados);
    if (!versao) {
        std::fprintf(stderr, "%s: no version resource\n", programa.string().c_str());
        return 1;
    }
    const auto texto = [](const Plataforma::NumerosDeVersao& n) {
        return std::to_string(n.principal) + '.' + std::to_string(n.secundaria) + '.' + std::to_string(n.lancamento) + '.' +
               std::to_string(n.compilacao);
    };
    std::printf("%s %s\n", texto(versao->arquivo).c_str(), texto(versao->produto).c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--manifesto") {
        return MostrarManifesto(args[1]);
    }
    if (args.size() == 2 && args[0] == "--versao") {
        return MostrarVersao(args[1]);
    }
    std::optional<std::uint16_t> maquinaEsperada;
    if (args.size() == 3 && args[0] == "--maquina") {
        maquinaEsperada = args[1] == "i386" ? 0x14C : args[1] == "amd64" ? 0x8664 : 0;
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 1 || !fs::is_directory(args[0]) || maquinaEsperada == std::uint16_t(0)) {
        std::fprintf(stderr, "usage: orbitel_importacoes_pe [--maquina i386|amd64] FOLDER\n"
                             "       orbitel_importacoes_pe --manifesto PROGRAM\n"
                             "       orbitel_importacoes_pe --versao PROGRAM\n");
        return 2;
    }
    const fs::path pasta = args[0];
    std::set<std::string> presentes;
    for (const auto& e : fs::directory_iterator(pasta)) {
        if (e.is_regular_file()) {
            presentes.insert(Minusculas(e.path().filename().string()));
        }
    }

    int falhas = 0, lidos = 0;
    for (const auto& e : fs::recursive_directory_iterator(pasta)) {
        const std::string extensao = Minusculas(e.path().extension().string());
        if (!e.is_regular_file() || (extensao != ".exe" && extensao != ".dll")) {
            continue;
        }
        std::ifstream entrada(e.path(), std::ios::binary);
        const auto pe = Ler(Arquivo({std::istreambuf_iterator<char>(entrada), {}}));
        const std::string nome = fs::relative(e.path(), pasta).generic_string();
        if (!pe) {
            std::printf("%s: not a readable PE file\n", nome.c_str());
            ++falhas;
            continue;
        }
        ++lidos;
        if (maquinaEsperada && pe->maquina != *maquinaEsperada) {
            std::printf("%s: built for machine 0x%x\n", nome.c_str(), unsigned(pe->maquina));
            ++falhas;
        }
        for (const std::string& dll : pe->importacoes) {
            if (!presentes.count(dll) && !DoSistema(dll)) {
                std::printf("%s: imports %s, which is neither in the folder nor part of Windows\n", nome.c_str(),
                            dll.c_str());
                ++falhas;
            }
        }
    }
    if (lidos == 0) {
        std::printf("%s: no Windows program or library in it\n", pasta.string().c_str());
        return 1;
    }
    std::printf("%d PE files, %d problems\n", lidos, falhas);
    return falhas == 0 ? 0 : 1;
}
