/*
 * Checks the files of modules already in their published version and replaces those that need it.
 * It holds the folder, recovers an interrupted installation, signs in and loads the table, then
 * runs the engine's repair pass on a worker thread. The pass returns one result holding counts,
 * replaced files and any failure, from which the report and the exit code are drawn.
 */
#include "Console.h"

#include "NucleoDoConsole.h"
#include "ProgressoNoConsole.h"
#include "SaidaDoConsole.h"

#include "download/BaixarArquivos.h"
#include "platform/Plataforma.h"
#include "support/Pastas.h"

#include <QDir>

using namespace TNucleoDoConsole;

int TConsole::Validar(const TOpcoesDoConsole& opcoes)
{
    TExecucaoNaPasta execucaoNaPasta;
    ObterPasta(execucaoNaPasta);
    RecuperarInstalacao();
    const auto cliente = Entrar(opcoes);
    const TTabelaCarregada carregada = CarregarTabela(*cliente);
    // Only modules in the published version: the pass repairs, it never updates.
    const QStringList modulos = carregada.tabela.SistemasAtualizados();
    if (modulos.isEmpty()) {
        m_saida.Linha(T(TTextosConsole::kNadaAValidar));
        return TCodigoDeSaida::kSucesso;
    }
    m_saida.Linha(QStringLiteral("Verificar: %1").arg(modulos.join(QStringLiteral(", "))));
    Registrar(QStringLiteral("validar %1").arg(modulos.join(QLatin1Char(' '))));

    TProgressoNoConsole progresso(m_saida, Plataforma::LarguraDoTerminal());
    TBaixarArquivos motor(T(TMarca::kSigla), modulos, &progresso);
    TResultadoDaReposicao resultado;
    ExecutarVigiando([&] { resultado = motor.BaixarArquivosDeReposicao(); }, [&motor] { motor.Interromper(); });
    m_saida.EncerrarProgresso();

    // Paths are shown relative to the application folder: with /ob as that folder, /ob/bin/x.dll
    // is printed as bin/x.dll.
    for (const QString& substituido : std::as_const(resultado.Substituidos)) {
        const QString relativo = QDir(TPastas::Aplicacao()).relativeFilePath(substituido);
        m_saida.Linha(QStringLiteral("Substituído: %1").arg(QDir::toNativeSeparators(relativo)));
    }
    // The totals come before the checks for interruption and failure, so a pass that stopped
    // halfway still tells what it did.
    m_saida.Linha(QStringLiteral("%1 módulo(s) e %2 arquivo(s) verificados, %3 substituído(s).")
                      .arg(resultado.ModulosVerificados)
                      .arg(resultado.ArquivosVerificados)
                      .arg(resultado.Substituidos.size()));
    // Interruption is tested first, so a pass stopped by Ctrl-C exits with 130 even if it also
    // recorded a failure.
    if (resultado.Interrompida) {
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, QStringLiteral("Verificação interrompida. Nenhum arquivo ficou pela metade.")};
    }
    if (!resultado.Falha.isEmpty()) {
        throw TFimDoComando{CodigoDaFalha(resultado.TipoDaFalha), QStringLiteral("A verificação parou: %1").arg(resultado.Falha)};
    }
    m_saida.Linha(T(TTextosConsole::kVerificacaoConcluida));
    Registrar(QStringLiteral("validar concluído"));
    return TCodigoDeSaida::kSucesso;
}
