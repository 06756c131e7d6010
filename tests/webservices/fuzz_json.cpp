// The web API's answers are outside input: every message must read any text without crashing,
// and write itself back afterwards.
#include "escrita/Excecoes.h"
#include "webservices/Mensagens.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    try {
        TAutenticacaoRetorno retorno;
        retorno.SetAsJson(texto);
        static_cast<void>(retorno.GetAsJson());
    } catch (const EErro&) {
    }
    try {
        TRetornaVersoes versoes;
        versoes.SetAsJson(texto);
        static_cast<void>(versoes.GetAsJson());
    } catch (const EErro&) {
    }
    try {
        TRetornaVersaoOrbitel versao;
        versao.SetAsJson(texto);
    } catch (const EErro&) {
    }
    return 0;
}
