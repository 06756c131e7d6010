/*
 * Makes the day's database backup, writes a backup to a named archive, or tests restoring the
 * latest one. The work runs under ExecutarVigiando, which raises a local interruption signal on
 * Ctrl-C, and leaves its outcome in local variables. Once the worker has ended, a switch turns
 * that outcome into a printed line and an exit code, or into a TFimDoComando. A finished backup
 * then goes through InformarCopia, where a failed second copy gets an exit code of its own.
 */
#include "Console.h"

#include "NucleoDoConsole.h"
#include "SaidaDoConsole.h"

#include "database/BackupBancoDeDados.h"
#include "database/TesteDeRestauracao.h"
#include "platform/Plataforma.h"
#include "support/Log.h"
#include "support/Relogio.h"

#include <QDir>
#include <QFileInfo>

using namespace TNucleoDoConsole;

namespace {

// Runs the restore test on a worker thread and returns only when it is approved; the other results
// throw. The caller must already hold the folder.
int TestarRestauracao(TSaidaDoConsole& saida)
{
    TSinalDeInterrupcao interromper{false};
    TTesteDeRestauracao::TResultado resultado = TTesteDeRestauracao::TResultado::Reprovado;
    QString resumo;
    const QString zip = TTesteDeRestauracao::ArquivoMaisRecente();
    Registrar(QStringLiteral("teste de restauração de %1").arg(QDir::toNativeSeparators(zip)));
    // Capturing locals by reference works because ExecutarVigiando does not return before the
    // worker has finished.
    ExecutarVigiando([&] { resultado = TTesteDeRestauracao::Executar(interromper, &resumo); }, [&interromper] { interromper = true; });
    switch (resultado) {
    case TTesteDeRestauracao::TResultado::Aprovado:
        saida.Linha(QStringLiteral("Teste de restauração de %1: %2").arg(QDir::toNativeSeparators(zip), resumo));
        Registrar(QStringLiteral("teste de restauração aprovado"));
        return TCodigoDeSaida::kSucesso;
    case TTesteDeRestauracao::TResultado::Interrompido:
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, T(TTextosConsole::kInterrompido)};
    case TTesteDeRestauracao::TResultado::Reprovado:
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, T(TTextosBackup::kTesteFalhou).arg(resumo)};
    // In these cases the test gave no verdict, so the summary is shown alone, without the "test
    // failed" wording used for Reprovado.
    case TTesteDeRestauracao::TResultado::SemBackup:
    case TTesteDeRestauracao::TResultado::SemConexao:
    case TTesteDeRestauracao::TResultado::NaoAplicavel:
        break;
    }
    throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, resumo};
}

// The day's archive is good by now; only its copy decides what is left to say.
int InformarCopia(TSaidaDoConsole& saida, const TResultadoDaCopia& copia)
{
    const QString destino = QDir::toNativeSeparators(copia.Destino);
    switch (copia.Situacao) {
    // With the copy turned off there is nothing to report, and the backup alone decides the exit
    // code.
    case TResultadoDaCopia::TSituacao::Desligada:
        return TCodigoDeSaida::kSucesso;
    case TResultadoDaCopia::TSituacao::Copiada:
        saida.Linha(QStringLiteral("Cópia em outro local gravada e conferida em %1.").arg(destino));
        return TCodigoDeSaida::kSucesso;
    case TResultadoDaCopia::TSituacao::JaEstava:
        saida.Linha(QStringLiteral("A cópia em outro local já está em %1 e confere.").arg(destino));
        return TCodigoDeSaida::kSucesso;
    case TResultadoDaCopia::TSituacao::Interrompida:
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, T(TTextosConsole::kInterrompido)};
    case TResultadoDaCopia::TSituacao::Falhou:
        break;
    }
    // Exit code 7 instead of 1 lets a script tell a missing second copy from a missing backup.
    throw TFimDoComando{TCodigoDeSaida::kCopiaFalhou,
                        QStringLiteral("A cópia em outro local (%1) falhou: %2").arg(destino, copia.Motivo)};
}

} // namespace

int TConsole::Backup(const TOpcoesDoConsole& opcoes)
{
    TExecucaoNaPasta execucaoNaPasta;
    ObterPasta(execucaoNaPasta);
    // The test takes no arguments, so an archive named together with it is ignored.
    if (opcoes.testar) {
        return TestarRestauracao(m_saida);
    }
    const bool doDia = opcoes.argumentos.isEmpty();
    // A relative name is resolved against the current directory, so messages and log show the full
    // path. For the day's backup this path serves only the messages and the log; Executar is not
    // given it.
    const QString destino = doDia ? TBackupBancoDeDados::PastaDeBackup() + TBackupBancoDeDados::NomeDoArquivo(TRelogio::Agora().date())
                                  : QFileInfo(opcoes.argumentos.first()).absoluteFilePath();
    TSinalDeInterrupcao interromper{false};
    // Falhou is the starting value on purpose: the handlers for EFalhaDoBackup and EErro fill in
    // only the reason and rely on it to reach the failure exit.
    TBackupBancoDeDados::TResultado resultado = TBackupBancoDeDados::TResultado::Falhou;
    QString motivo;
    TResultadoDaCopia copia;
    Registrar(QStringLiteral("backup em %1").arg(QDir::toNativeSeparators(destino)));
    ExecutarVigiando(
        [&] {
            if (doDia) {
                QDir().mkpath(TBackupBancoDeDados::PastaDeBackup());
                resultado = TBackupBancoDeDados::Executar(interromper, &motivo, &copia);
                return;
            }
            // These errors are turned into a result inside the worker. Other exceptions are
            // carried back by ExecutarVigiando and end the command from there.
            try {
                // A named archive never thins the folder it lands in: the days to keep are for the
                // backup folder's own archives.
                Plataforma::ExecutarAbaixoDoNormal([&] {
                    resultado = TBackupBancoDeDados::FazerBackupBancoDeDados(
                        QString::number(TBackupBancoDeDados::kMaximoDeCopias), destino, interromper);
                });
            } catch (const EInterrompido&) {
                resultado = TBackupBancoDeDados::TResultado::Interrompido;
            } catch (const EFalhaDoBackup& falha) {
                // The user sees only the message; the detail goes to the log.
                motivo = falha.Mensagem();
                TLog::SalvarSemFalhar(T(TTextosBackup::kPrefixoDoLog) + motivo + QLatin1Char(' ') + falha.Detalhe());
            } catch (const EErro& erro) {
                motivo = erro.Mensagem();
                TLog::SalvarSemFalhar(T(TTextosBackup::kPrefixoDoLog) + motivo);
            }
        },
        [&interromper] { interromper = true; });

    const QString caminho = QDir::toNativeSeparators(destino);
    switch (resultado) {
    case TBackupBancoDeDados::TResultado::Feito:
        m_saida.Linha(QStringLiteral("Backup gravado em %1 (%2).").arg(caminho, Tamanho(QFileInfo(destino).size())));
        Registrar(QStringLiteral("backup concluído"));
        return InformarCopia(m_saida, copia);
    // The same result means two things. For the day's backup the work is already done, so it
    // succeeds and still reports the copy; for a named archive it means the requested file was not
    // written, which is a failure.
    case TBackupBancoDeDados::TResultado::JaFeitoHoje:
        if (doDia) {
            m_saida.Linha(QStringLiteral("O backup de hoje já existe: %1 (%2).").arg(caminho, Tamanho(QFileInfo(destino).size())));
            return InformarCopia(m_saida, copia);
        }
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, QStringLiteral("O arquivo %1 já existe; nada foi gravado.").arg(caminho)};
    case TBackupBancoDeDados::TResultado::SemConexao:
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, T(TTextosConsole::kSemBancoDeDados)};
    case TBackupBancoDeDados::TResultado::Interrompido:
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, T(TTextosConsole::kInterrompido)};
    case TBackupBancoDeDados::TResultado::Falhou:
        break;
    }
    throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, QStringLiteral("O backup falhou: %1").arg(motivo)};
}
