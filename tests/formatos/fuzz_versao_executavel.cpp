// libFuzzer entry for the executable version reader: any bytes at all, with ASan and UBSan
// watching every read. Each input is read twice: whole, and from a source that stops giving bytes
// part of the way (a file cut short while it is read), which may only lose the version, never
// change it.

#include "formatos/VersaoExecutavel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class FonteQueFalha final : public Plataforma::FonteDeBytes
{
public:
    FonteQueFalha(const std::uint8_t* dados, std::size_t tamanho, std::size_t leiturasBoas)
        : m_dados(dados), m_tamanho(tamanho), m_leiturasBoas(leiturasBoas)
    {
    }

    std::uint64_t Tamanho() const override { return m_tamanho; }

    bool Ler(std::uint64_t inicio, void* destino, std::size_t quantos) override
    {
        if (m_leiturasBoas == 0 || inicio > m_tamanho || quantos > m_tamanho - inicio) {
            return false;
        }
        --m_leiturasBoas;
        std::memcpy(destino, m_dados + inicio, quantos);
        return true;
    }

private:
    const std::uint8_t* m_dados;
    std::size_t m_tamanho;
    std::size_t m_leiturasBoas;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const auto versao = Plataforma::LerVersaoDoExecutavel(dados, tamanho);
    // A version read from a file shorter than any valid header would be a bug in itself.
    if (versao && tamanho < 64) {
        __builtin_trap();
    }
    FonteQueFalha cortada(dados, tamanho, tamanho % 97);
    const auto parcial = Plataforma::LerVersaoDoExecutavel(cortada);
    if (parcial && !(versao && *parcial == *versao)) {
        __builtin_trap();
    }
    return 0;
}
