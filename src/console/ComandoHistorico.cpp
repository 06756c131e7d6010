/*
 * Prints the download history as an aligned table. It reads only the local history, so it neither
 * signs in nor takes the folder. Rows are copied until the first damaged one or the requested
 * limit, and an empty result is still a success.
 */
#include "Console.h"

#include "NucleoDoConsole.h"
#include "SaidaDoConsole.h"

#include "download/Historico.h"

using namespace TNucleoDoConsole;

int TConsole::Historico(const TOpcoesDoConsole& opcoes)
{
    const QStringList linhasDoArquivo = TArquivoHistorico().CarregarHistorico();
    std::vector<QStringList> linhas;
    // As the window's grid reads the file: a damaged line ends what can be shown.
    for (const TLinhaHistorico& linha : LinhasDaGradeHistorico(linhasDoArquivo)) {
        if (linha[0].isEmpty() && linha[1].isEmpty()) {
            break;
        }
        // Compared before the row is added: with a limit of 2, the third row finds two already
        // stored and ends the loop.
        if (opcoes.limite && static_cast<qsizetype>(linhas.size()) >= *opcoes.limite) {
            break;
        }
        linhas.push_back({linha[0], linha[1], linha[2], linha[3], linha[4]});
    }
    if (linhas.empty()) {
        m_saida.Linha(T(TTextosConsole::kHistoricoVazio));
        return TCodigoDeSaida::kSucesso;
    }
    for (const QString& linha : Tabela({QStringLiteral("Data"), QStringLiteral("Sistema"), QStringLiteral("Tipo"),
                                        QStringLiteral("Versão anterior"), QStringLiteral("Versão baixada")},
                                       linhas)) {
        m_saida.Linha(linha);
    }
    return TCodigoDeSaida::kSucesso;
}
