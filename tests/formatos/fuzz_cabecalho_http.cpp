// libFuzzer entry for the head and the chunked body of an answer from the file repository:
// whatever a hostile server or something on the way sends, with ASan and UBSan watching.
#include "VerificacaoCabecalhoHttp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const QByteArray conteudo(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    if (!VerificarRespostaHttp(conteudo)) {
        __builtin_trap();
    }
    return 0;
}
