#pragma once

#include "Interrupcao.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace TTextosBackup {
inline constexpr auto kArquivoDeConfiguracao = u"ConfigBackupBancoDeDados.ini";
inline constexpr auto kArquivoDeEstado = u"EstadoBackupBancoDeDados.ini";
inline constexpr auto kSecao = u"BackupBD";
inline constexpr auto kQuantidadeCopias = u"QuantidadeCopias";
inline constexpr auto kPasta = u"Tabelas/Backups/";
inline constexpr auto kArquivoSolto = u"Tabelas/BANCODEDADOS.FIREDAC";
inline constexpr auto kSufixo = u"_BD_AUTO_BACKUP.zip";
inline constexpr auto kServidorPadrao = u"127.0.0.1";
inline constexpr auto kArquivoDeTeste = u"testeGravacao.txt";
inline constexpr auto kTextoDeTeste = u"teste de gravação";
inline constexpr auto kDiretorioNaoEncontrado = u"Diretório não encontrado.";
inline constexpr auto kSemPermissao = u"O usuário não possui permissão de gravação neste diretório especificado.";
inline constexpr auto kQuantidadeInvalida = u"A quantidade de cópias deve ser um número inteiro de 1 a 100.";
inline constexpr auto kSalvo = u"Salvo com sucesso.";
inline constexpr auto kPrefixoDoLog = u"Backup do Banco de Dados: ";
inline constexpr auto kServidorInacessivel = u"O servidor do banco de dados não respondeu.";
inline constexpr auto kLoginRecusado = u"O servidor do banco de dados recusou o usuário ou a senha.";
inline constexpr auto kBancoNaoEncontrado = u"O arquivo do banco de dados não foi encontrado.";
inline constexpr auto kDiscoCheio = u"Não há espaço livre no disco para gravar o backup.";
inline constexpr auto kArquivoNaoGravado = u"Não foi possível gravar o arquivo do backup.";
inline constexpr auto kErroDoServidor = u"O servidor do banco de dados informou um erro ao fazer o backup.";
inline constexpr auto kAtrasado = u"O backup automático do banco de dados não é concluído há mais de 2 dias.";
} // namespace TTextosBackup

// What the program remembers of its backups, for the Backup page and the overdue notice:
// "EstadoBackupBancoDeDados.ini" beside the backup settings, replaced whole on every change.
struct TEstadoDoBackup
{
    QDateTime UltimoSucesso;
    QDateTime UltimaFalha;
    QString MotivoDaFalha;
    // The first failure since the last success: how long backups have been failing, also on a
    // machine where none ever succeeded.
    QDateTime PrimeiraFalha;
    QDateTime UltimoAviso;

    bool FalhouPorUltimo() const;
    // The runs keep failing and none succeeded for more than two days.
    bool Atrasado(const QDateTime& agora) const;

    static QString Caminho();
    static TEstadoDoBackup Carregar();
    // Reads, changes and writes the file as one step for every thread of the program. Raises EErro.
    static void Alterar(const std::function<void(TEstadoDoBackup&)>& alteracao);

private:
    static TEstadoDoBackup CarregarSemTrava();
};

// The daily backup of the local Firebird database into "Tabelas/Backups/dd_mm_yyyy_BD_AUTO_BACKUP.zip".
class TBackupBancoDeDados
{
public:
    TBackupBancoDeDados() = delete;

    static constexpr int kCopiasPadrao = 2;
    static constexpr int kMinimoDeCopias = 1;
    static constexpr int kMaximoDeCopias = 100;
    static constexpr int kDiasAteOAviso = 2;

    enum class TResultado {
        Feito,
        JaFeitoHoje,
        // No "ConfigConexaoDB.ini": this machine has no local database to back up.
        SemConexao,
        Falhou,
        Interrompido,
    };

    static QString PastaDeBackup();
    static QString NomeDoArquivo(const QDate& dia);
    // Where older versions left the server's backup file; its name is the archive's entry name.
    static QString ArquivoSolto();
    static QString ArquivoDeConfiguracao();

    // A run that could not start: a failure, like one of Executar, when a backup was due (the
    // folder has a database and today's archive is not whole). Never raises.
    static void RegistrarExecucaoImpedida(const QString& motivo) noexcept;

    static QString LerConfigBackup(const QString& AChave);
    // Raises EErro when the settings file cannot be written.
    static void GravarQuantidadeCopias(const QString& AValor);
    static bool TestarGravacao(const QString& ADiretorio);

    // A stored number of days as the clean-up reads it: any whole number; none otherwise.
    static std::optional<int> DiasParaManter(const QString& texto);
    // What Save accepts: a whole number of 1 to 100 written with digits only.
    static std::optional<int> QuantidadeParaSalvar(const QString& texto);

    // One run (ACopias: days to keep, empty for the setting, which alone enables the clean-up;
    // ADestino: the archive, empty for today's). Raises EErro with the reason of a failure,
    // EInterrompido when `interromper` is set meanwhile.
    static TResultado FazerBackupBancoDeDados(const QString& ACopias, const QString& ADestino,
                                              const TSinalDeInterrupcao& interromper);

    // The run as the timer, or a console, makes it: the outcome goes to the state file and the
    // reason of a failure to the log. Never raises.
    // `motivo`, when given, receives the reason of a failure.
    static TResultado Executar(const TSinalDeInterrupcao& interromper, QString* motivo = nullptr) noexcept;
};
