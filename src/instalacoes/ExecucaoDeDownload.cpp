/*
 * Builds the question asked before slow updates: selected lines are cut down to module codes,
 * checked against the version list, turned into display names and joined into one text. The
 * functions keep no state between calls, so the version list and the table must be filled
 * beforehand; with a null list no module counts as slow and the result is empty.
 */
#include "ExecucaoDeDownload.h"

bool EhAtualizacaoDemorada(const TRetornaVersoes* versoes, const QString& codigo)
{
    if (versoes == nullptr) {
        return false;
    }
    for (const auto& item : versoes->Dados()) {
        if (item.Modulo == codigo) {
            return item.AtualizacaoDemorada;
        }
    }
    return false;
}

QString NomeDoSistema(const TTabelaInstalacoes& tabela, const QString& codigo)
{
    for (const TRegistroInstalacao& registro : tabela.Registros()) {
        if (registro.SiglaSistema == codigo) {
            return registro.NomeSistema;
        }
    }
    return codigo;
}

QStringList SistemasDeAtualizacaoDemorada(const QStringList& selecionados, const TRetornaVersoes* versoes,
                                          const TTabelaInstalacoes& tabela)
{
    QStringList nomes;
    for (const QString& linha : selecionados) {
        // "ABC=S" gives "ABC"; a line without '=' comes through whole and is looked up as a code.
        const QString codigo = linha.section(QLatin1Char('='), 0, 0);
        if (EhAtualizacaoDemorada(versoes, codigo)) {
            nomes << NomeDoSistema(tabela, codigo);
        }
    }
    return nomes;
}

QString PerguntaDeAtualizacaoDemorada(const QStringList& nomes)
{
    // The names as a list's text: one per line, without the break after the last.
    return QString::fromUtf16(TTextosExecucao::kInicioDemorada) + nomes.join(QStringLiteral("\r\n")).trimmed() +
           QStringLiteral("\r\n\r\n") + QString::fromUtf16(TTextosExecucao::kFimDemorada);
}
