#pragma once

#include "OpcoesDoConsole.h"

#include <QString>
#include <QStringList>

class TSaidaDoConsole;

// What scripts test for: each outcome of a command has its own exit code.
namespace TCodigoDeSaida {
inline constexpr int kSucesso = 0;
inline constexpr int kFalhaNaEtapa = 1;
inline constexpr int kUsoIncorreto = 2;
inline constexpr int kLoginRecusado = 3;
inline constexpr int kServidorInacessivel = 4;
inline constexpr int kSistemasAbertos = 5;
inline constexpr int kPastaOcupada = 6;
// The day's backup is good here; only its copy in the second place failed.
inline constexpr int kCopiaFalhou = 7;
inline constexpr int kInterrompido = 130;
} // namespace TCodigoDeSaida

namespace TTextosConsole {
inline constexpr auto kPrograma = u"ob-console";
inline constexpr auto kVariavelDaSenha = u"ORBITEL_SENHA";
inline constexpr auto kSemLogin = u"Nenhum login salvo nesta instalação. Informe --numero e a senha "
                                  u"(--senha ou a variável de ambiente ORBITEL_SENHA).";
inline constexpr auto kSemSenha = u"Senha não informada: use --senha ou a variável de ambiente ORBITEL_SENHA.";
inline constexpr auto kSemVersoes = u"Não foi possível obter as versões publicadas. Verifique a conexão com o servidor "
                                    u"e tente novamente em alguns minutos.";
inline constexpr auto kNadaAAtualizar = u"Nenhum módulo a atualizar: todos estão na versão publicada.";
inline constexpr auto kAtualizacaoConcluida = u"Atualização concluída.";
inline constexpr auto kInterrompido = u"Execução interrompida. Nada foi instalado pela metade.";
inline constexpr auto kAguardandoSistemas = u"Há sistemas abertos nesta pasta: aguardando que sejam fechados (até %1 s)...";
inline constexpr auto kSistemasAbertos = u"Há sistemas abertos nesta pasta. Feche-os e execute de novo, ou use --aguardar.";
inline constexpr auto kNadaAValidar = u"Nenhum módulo na versão publicada: não há o que verificar.";
inline constexpr auto kVerificacaoConcluida = u"Verificação concluída!";
inline constexpr auto kHistoricoVazio = u"Nenhum download registrado.";
inline constexpr auto kSemBancoDeDados = u"Esta instalação não tem banco de dados local (ConfigConexaoDB.ini não encontrado).";
inline constexpr auto kUseAjuda = u"Use \"ob-console --help\" para ver os comandos e as opções.";
} // namespace TTextosConsole

// The console's commands on the logic libraries: status, atualizar, validar, backup, historico.
class TConsole
{
public:
    explicit TConsole(TSaidaDoConsole& saida);

    // Runs the command line (the program's name left out) and answers the exit code. Ctrl-C (and
    // a termination request) ends the command at its next safe point.
    int Executar(const QStringList& argumentos);

    // From a signal handler: only an atomic flag is set; the command looks at it.
    static void SinalizarInterrupcao();

private:
    int Status(const TOpcoesDoConsole& opcoes);
    int Atualizar(const TOpcoesDoConsole& opcoes);
    int Validar(const TOpcoesDoConsole& opcoes);
    int Backup(const TOpcoesDoConsole& opcoes);
    int Historico(const TOpcoesDoConsole& opcoes);

    TSaidaDoConsole& m_saida;
};
