// The program's version where our own reader (and `readelf -n`) finds it on Linux: an ELF note in
// a section of its own. Windows builds carry the same numbers in the version resource (OB.rc).
// Linked as an object into the executable, never from a static library: nothing refers to the
// note, so an archive member holding it would never be pulled in.

#include "formatos/VersaoExecutavel.h"

#include <cstdint>

namespace {

struct NotaElf
{
    std::uint32_t tamanhoDoNome;
    std::uint32_t tamanhoDaDescricao;
    std::uint32_t tipo;
    char nome[8];
    unsigned char descricao[16];
};

static_assert(sizeof(NotaElf::nome) == sizeof Plataforma::NotaDeVersaoElf::kNome);
static_assert(sizeof(NotaElf::descricao) == Plataforma::NotaDeVersaoElf::kTamanhoDaDescricao);
static_assert(sizeof(NotaElf) == 12 + 8 + 16, "the note must have no padding of the compiler's");

// The descriptor is little endian on every machine, so it is spelled out byte by byte.
constexpr unsigned char Baixo(unsigned valor)
{
    return static_cast<unsigned char>(valor & 0xFFu);
}
constexpr unsigned char Alto(unsigned valor)
{
    return static_cast<unsigned char>((valor >> 8) & 0xFFu);
}

#define ORBITEL_NUMEROS_DA_VERSAO                                                                            \
    Baixo(ORBITEL_VERSAO_PRINCIPAL), Alto(ORBITEL_VERSAO_PRINCIPAL), Baixo(ORBITEL_VERSAO_SECUNDARIA),       \
        Alto(ORBITEL_VERSAO_SECUNDARIA), Baixo(ORBITEL_VERSAO_LANCAMENTO), Alto(ORBITEL_VERSAO_LANCAMENTO),  \
        Baixo(ORBITEL_VERSAO_COMPILACAO), Alto(ORBITEL_VERSAO_COMPILACAO)

[[gnu::section(".note.orbitel.versao"), gnu::used, gnu::aligned(4)]] constexpr NotaElf kNotaDeVersao = {
    sizeof(NotaElf::nome),
    sizeof(NotaElf::descricao),
    Plataforma::NotaDeVersaoElf::kTipo,
    {'O', 'r', 'b', 'i', 't', 'e', 'l', '\0'},
    // file version, then product version: the same numbers for this program
    {ORBITEL_NUMEROS_DA_VERSAO, ORBITEL_NUMEROS_DA_VERSAO},
};

constexpr bool MesmoNome(const char (&a)[8], const char (&b)[8])
{
    for (int i = 0; i < 8; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}
static_assert(MesmoNome(kNotaDeVersao.nome, Plataforma::NotaDeVersaoElf::kNome));

} // namespace
