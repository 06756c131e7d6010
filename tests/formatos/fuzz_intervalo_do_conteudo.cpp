// libFuzzer entry for the Content-Range of a partial answer: any bytes a server or a proxy on the
// way sends, with ASan and UBSan watching.
#include "VerificacaoIntervaloDoConteudo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const QByteArray conteudo(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    if (!VerificarIntervaloDoConteudo(conteudo)) {
        __builtin_trap();
    }
    return 0;
}
