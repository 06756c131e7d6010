#include "Console.h"

#include "NucleoDoConsole.h"
#include "SaidaDoConsole.h"

#include "database/BackupBancoDeDados.h"
#include "platform/Plataforma.h"
#include "support/Log.h"
#include "support/Relogio.h"

#include <QDir>
#include <QFileInfo>

using namespace TNucleoDoConsole;

int TConsole::Backup(const TOpcoesDoConsole& opcoes)
{
    TExecucaoNaPasta execucaoNaPasta;
    ObterPasta(execucaoNaPasta);
    const bool doDia = opcoes.argumentos.isEmpty();
    const QString destino = doDia ? TBackupBancoDeDados::PastaDeBackup() + TBackupBancoDeDados::NomeDoArquivo(TRelogio::Agora().date())
                                  : QFileInfo(opcoes.argumentos.first()).absoluteFilePath();
    TSinalDeInterrupcao interromper{false};
    TBackupBancoDeDados::TResultado resultado = TBackupBancoDeDados::TResultado::Falhou;
    QString motivo;
    Registrar(QStringLiteral("backup em %1").arg(QDir::toNativeSeparators(destino)));
    ExecutarVigiando(
        [&] {
            if (doDia) {
                QDir().mkpath(TBackupBancoDeDados::PastaDeBackup());
                resultado = TBackupBancoDeDados::Executar(interromper, &motivo);
                return;
            }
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
        return TCodigoDeSaida::kSucesso;
    case TBackupBancoDeDados::TResultado::JaFeitoHoje:
        if (doDia) {
            m_saida.Linha(QStringLiteral("O backup de hoje já existe: %1 (%2).").arg(caminho, Tamanho(QFileInfo(destino).size())));
            return TCodigoDeSaida::kSucesso;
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
