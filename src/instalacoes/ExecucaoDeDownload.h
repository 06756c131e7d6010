#pragma once

#include "Instalacoes.h"

#include <QString>
#include <QStringList>

namespace TTextosExecucao {
inline constexpr auto kNenhumModulo = u"Nenhum módulo selecionado para download. Verifique!";
inline constexpr auto kInicioDemorada = u"ATENÇÃO\r\nOs seguintes sistemas poderão demorar na atualização. \r\n\r\n";
inline constexpr auto kFimDemorada = u"Deseja continuar mesmo assim?";
inline constexpr auto kEncerrandoAoConcluir = u"Download - o Orbitel será encerrado ao final da instalação";
} // namespace TTextosExecucao

// Whether the general version list flags a module's update as slow: the first record of that
// code decides; a code the list does not hold is not slow.
bool EhAtualizacaoDemorada(const TRetornaVersoes* versoes, const QString& codigo);

// The display name of a module: the table's name for its code, or the code itself.
QString NomeDoSistema(const TTabelaInstalacoes& tabela, const QString& codigo);

// The names of the selected modules (code=flag lines) whose update is slow, in list order.
QStringList SistemasDeAtualizacaoDemorada(const QStringList& selecionados, const TRetornaVersoes* versoes,
                                          const TTabelaInstalacoes& tabela);

// The question asked before a run with slow modules.
QString PerguntaDeAtualizacaoDemorada(const QStringList& nomes);
