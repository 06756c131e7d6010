// libFuzzer entry for the executable version reader: any bytes at all, with ASan and UBSan
// watching every read.

#include "platform/VersaoExecutavel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const auto versao = Plataforma::LerVersaoDoExecutavel(dados, tamanho);
    // A version read from a file shorter than any valid header would be a bug in itself.
    if (versao && tamanho < 64) {
        __builtin_trap();
    }
    return 0;
}
