/*
 * Prints the customer's modules with their installed and published versions and a verdict for
 * each. It signs in, loads the version table, turns each record into a row and lets Tabela align
 * the columns.
 */
#include "Console.h"

#include "NucleoDoConsole.h"
#include "SaidaDoConsole.h"

#include "support/Arquivo.h"

using namespace TNucleoDoConsole;

namespace {

// The order of the tests matters: without a published version there is nothing to compare with,
// and the "no version" marker must be caught before it reaches the version comparison.
QString Situacao(const TRegistroInstalacao& registro)
{
    if (registro.VersaoServidor.isEmpty()) {
        return QStringLiteral("Sem versão publicada");
    }
    if (registro.VersaoCliente.trimmed() == T(TArquivo::kSemVersao)) {
        return QStringLiteral("Não instalado");
    }
    return Desatualizado(registro) ? QStringLiteral("Desatualizado") : QStringLiteral("Atualizado");
}

} // namespace

int TConsole::Status(const TOpcoesDoConsole& opcoes)
{
    // The table reads what the folder will hold once an installation cut short is settled; while
    // another run holds the folder, its modules read as they were before it.
    {
        TExecucaoNaPasta execucaoNaPasta;
        // A busy folder is no error here, unlike in the commands that use ObterPasta: the recovery
        // is skipped and the listing goes on. The object lives only in this block, so it is gone
        // before the sign-in.
        if (execucaoNaPasta.Obter()) {
            RecuperarInstalacao();
        }
    }
    const auto cliente = Entrar(opcoes);
    const TTabelaCarregada carregada = CarregarTabela(*cliente);
    std::vector<QStringList> linhas;
    for (const TRegistroInstalacao& registro : carregada.tabela.Registros()) {
        // The cells must keep the order of the headings passed to Tabela below.
        linhas.push_back({registro.SiglaSistema, registro.NomeSistema, registro.VersaoCliente, registro.VersaoServidor,
                          registro.DataLiberacao, Situacao(registro)});
    }
    m_saida.Linha(QStringLiteral("Cliente: %1 (%2)").arg(cliente->Dados().Razsoc, cliente->Dados().Numero));
    for (const QString& linha : Tabela({QStringLiteral("Código"), QStringLiteral("Sistema"), QStringLiteral("Instalada"),
                                        QStringLiteral("Publicada"), QStringLiteral("Liberado em"), QStringLiteral("Situação")},
                                       linhas)) {
        m_saida.Linha(linha);
    }
    return TCodigoDeSaida::kSucesso;
}
