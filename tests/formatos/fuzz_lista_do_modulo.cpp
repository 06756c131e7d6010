// libFuzzer entry for the module file lists of the repository: any bytes, as a file that came
// over the network, with ASan and UBSan watching.
#include "VerificacaoListaDoModulo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const QByteArray conteudo(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    if (!VerificarListaDoModulo(conteudo)) {
        __builtin_trap();
    }
    return 0;
}
