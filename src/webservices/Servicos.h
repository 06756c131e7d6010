#pragma once

#include "Mensagens.h"
#include "Requisicao.h"

#include <memory>

namespace TTextosServicos {
inline constexpr auto kNaoAutenticado = u"Usuário não autenticado. Verifique!";
inline constexpr auto kErroNoServidor =
    u"Ocorreu um erro ao buscar os dados no servidor. Por favor, tente novamente em alguns minutos.";
} // namespace TTextosServicos

// Service objects are made for one call and freed right after; the caller owns what a call
// returns.
class TWebServiceAutenticacao
{
public:
    TWebServiceAutenticacao();
    virtual ~TWebServiceAutenticacao();

    // Raises EErro with one of the texts above, or the JSON mapper's conversion error.
    std::unique_ptr<TAutenticacaoRetorno> Login(const QString& ADados);

private:
    std::unique_ptr<TRequisicao> FRequest;
};

class TWebServiceRetornaVersoes
{
public:
    TWebServiceRetornaVersoes();
    virtual ~TWebServiceRetornaVersoes();

    // A failed query gives an empty object; only a malformed answer raises.
    std::unique_ptr<TRetornaVersoes> Retornar(const QString& AEmpresa);
    std::unique_ptr<TRetornaVersoes> RetornarVersoesEspecificas(const QString& AEmpresa, const QString& ACliente);
    std::unique_ptr<TRetornaVersaoOrbitel> RetornarVersaoOrbitel();

private:
    std::unique_ptr<TRequisicao> FRequest;
};
