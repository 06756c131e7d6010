#pragma once

#include "support/Mensagens.h"

#include <QString>

#include <cstdio>

// Shows any message box on the terminal and answers it "no": a benchmark run that fails must
// say so, and never wait for a click.
class TApresentadorDeTerminal final : public IApresentadorDeMensagens
{
public:
    int Apresentar(const QString& texto, const QString&, TTipoMensagem tipo) override
    {
        std::fprintf(stderr, "caixa de mensagem: %s\n", qPrintable(texto));
        m_houve = true;
        return RespostaNegativa(tipo);
    }
    bool m_houve = false;
};
