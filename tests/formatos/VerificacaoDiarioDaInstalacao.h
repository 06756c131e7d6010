#pragma once

// What must hold for any installation journal, however damaged or hostile: shared by the fuzzer
// and by the suite, which replays the fuzzer's corpus with it.

#include "formatos/DiarioDaInstalacao.h"

#include <QByteArray>

// False when a journal was taken whose files could lie outside their targets' folders, or which
// does not read back the same once written again.
inline bool VerificarDiarioDaInstalacao(const QByteArray& conteudo)
{
    const std::optional<TDiarioDaInstalacao> diario = TDiarioDaInstalacao::Ler(conteudo);
    if (!diario) {
        return true;
    }
    for (const TDiarioDaInstalacao::TArquivo& arquivo : diario->Arquivos) {
        const QString pasta = arquivo.destino.left(arquivo.destino.lastIndexOf(QLatin1Char('/')) + 1);
        if (!TDiarioDaInstalacao::DestinoValido(arquivo.destino) || !TDiarioDaInstalacao::Novo(arquivo).startsWith(pasta) ||
            TDiarioDaInstalacao::Novo(arquivo).mid(pasta.size()).contains(QLatin1Char('/')) ||
            TDiarioDaInstalacao::Anterior(arquivo).mid(pasta.size()).contains(QLatin1Char('/'))) {
            return false;
        }
    }
    return diario->Serializar() == conteudo;
}
