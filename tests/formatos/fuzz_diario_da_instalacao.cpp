// libFuzzer entry for the installation journal: whatever a damaged disk or another user left at
// its name, with ASan and UBSan watching.
#include "VerificacaoDiarioDaInstalacao.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const QByteArray conteudo(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    if (!VerificarDiarioDaInstalacao(conteudo)) {
        __builtin_trap();
    }
    return 0;
}
