#pragma once

// The version numbers an executable carries, read from its bytes alone: a Windows program (PE32
// or PE32+) from the fixed part of its version resource, our own Linux program (ELF) from the
// note ".note.orbitel.versao". Standard C++ only and no file access of its own (the caller hands
// it a source of bytes), so both backends share it.
//
// The bytes may come from anywhere (a download, a damaged installation, a file someone put in
// the folder): nothing in them is trusted. Whatever does not add up answers "no version".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Plataforma {

// Four 16-bit numbers, as Windows shows them: principal.secundaria.lancamento.compilacao.
struct NumerosDeVersao
{
    std::uint16_t principal = 0;
    std::uint16_t secundaria = 0;
    std::uint16_t lancamento = 0;
    std::uint16_t compilacao = 0;

    friend bool operator==(const NumerosDeVersao&, const NumerosDeVersao&) = default;
};

struct VersaoDoExecutavel
{
    NumerosDeVersao arquivo;
    NumerosDeVersao produto;

    friend bool operator==(const VersaoDoExecutavel&, const VersaoDoExecutavel&) = default;
};

// The identity of the ELF note that carries the version of our Linux program. The descriptor is
// eight little-endian 16-bit numbers: the file version, then the product version.
namespace NotaDeVersaoElf {
inline constexpr char kSecao[] = ".note.orbitel.versao";
inline constexpr char kNome[] = "Orbitel"; // the stored name includes the terminating zero
inline constexpr std::uint32_t kTipo = 1;
inline constexpr std::uint32_t kTamanhoDaDescricao = 16;
} // namespace NotaDeVersaoElf

// Where the reader takes the bytes from: a range at a time, as it needs them. Reading a large
// file then costs its headers, tables and version resource, not the whole file.
class FonteDeBytes
{
public:
    virtual ~FonteDeBytes() = default;
    virtual std::uint64_t Tamanho() const = 0;
    // Copies [inicio, inicio + quantos) into `destino`; false when they cannot all be read (the
    // file shrank meanwhile, a read error), and the answer is then "no version".
    virtual bool Ler(std::uint64_t inicio, void* destino, std::size_t quantos) = 0;
};

// Empty when the bytes are not a PE or ELF file, carry no version, or contradict themselves
// anywhere on the way to it.
std::optional<VersaoDoExecutavel> LerVersaoDoExecutavel(FonteDeBytes& fonte);
// `dados` may be null only with `tamanho` 0.
std::optional<VersaoDoExecutavel> LerVersaoDoExecutavel(const unsigned char* dados, std::size_t tamanho);
std::optional<VersaoDoExecutavel> LerVersaoDoExecutavel(const std::vector<unsigned char>& dados);

} // namespace Plataforma
