// libFuzzer entry for the record a broken-off transfer leaves beside its part: whatever a damaged
// disk or another user left at its name, with ASan and UBSan watching.
#include "VerificacaoRegistroDeRetomada.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const QByteArray conteudo(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    if (!VerificarRegistroDeRetomada(conteudo)) {
        __builtin_trap();
    }
    return 0;
}
