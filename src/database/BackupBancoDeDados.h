#pragma once

#include "Interrupcao.h"
#include "ServicoDeBackupFirebird.h"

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
inline constexpr auto kPastaDaCopia = u"PastaCopiaEmOutroLocal";
inline constexpr auto kArquivoDeContagem = u"ContagemBackupBancoDeDados.ini";
inline constexpr auto kCopiaAtrasada = u"A cópia em outro local não é feita desde %1";
inline constexpr auto kPrefixoDoLogDaCopia = u"Cópia do backup em outro local: ";
inline constexpr auto kPastaDaCopiaInacessivel = u"A pasta da cópia em outro local não foi encontrada ou não está acessível: %1";
inline constexpr auto kCopiaNaoGravada = u"Não foi possível gravar a cópia em outro local: %1";
inline constexpr auto kCopiaSemEspaco = u"Não há espaço livre na pasta da cópia em outro local.";
inline constexpr auto kCopiaNaoConfere = u"A cópia gravada em outro local não confere com o backup.";
inline constexpr auto kCopiaMesmaPasta = u"A cópia em outro local não pode ficar na própria pasta de backups.";
inline constexpr auto kPrefixoDoLogDoTeste = u"Teste de restauração do backup: ";
inline constexpr auto kSemConexaoDoTeste = u"Esta instalação não tem banco de dados local (ConfigConexaoDB.ini não encontrado).";
inline constexpr auto kTesteOcupado = u"Um backup ou um teste de restauração já está em andamento. Tente novamente quando terminar.";
inline constexpr auto kTesteSemBackup = u"Não há backup do banco de dados para testar.";
inline constexpr auto kTesteServidorRemoto = u"O teste de restauração só é feito com o servidor do banco de dados desta máquina.";
inline constexpr auto kTesteSemEspaco = u"Não há espaço livre no disco para o teste de restauração: são necessários %1 MB e há %2 MB livres.";
inline constexpr auto kTesteBackupDanificado = u"O arquivo do backup está danificado: %1";
inline constexpr auto kTesteNaoRestaurou = u"O servidor não conseguiu restaurar o backup: %1";
inline constexpr auto kTesteNaoAbriu = u"O banco restaurado não pôde ser aberto: %1";
inline constexpr auto kTesteTabelasDiferentes = u"O banco restaurado tem %1 tabelas; o backup tinha %2.";
inline constexpr auto kTesteTabelaAusente = u"A tabela %1 não voltou no banco restaurado.";
inline constexpr auto kTesteLinhasDiferentes = u"A tabela %1 voltou com %2 linhas; o backup tinha %3.";
inline constexpr auto kTesteAprovado = u"Os dados voltaram: %1 tabelas, %2 linhas.";
inline constexpr auto kTesteAprovadoSemContagem = u"O banco foi restaurado e aberto: %1 tabelas, %2 linhas (este backup não tem contagem para comparar).";
inline constexpr auto kTesteFalhou = u"O teste de restauração do backup falhou: %1";
} // namespace TTextosBackup

// What the program remembers of its backups, for the Backup page and the overdue notice:
// "EstadoBackupBancoDeDados.ini" beside the backup settings, replaced whole on every change.
struct TResultadoDaCopia
{
    enum class TSituacao { Desligada, Copiada, JaEstava, Falhou, Interrompida };
    TSituacao Situacao = TSituacao::Desligada;
    QString Destino; // the copy's path
    QString Motivo;
};

struct TEstadoDoBackup
{
    QDateTime UltimoSucesso;
    QDateTime UltimaFalha;
    QString MotivoDaFalha;
    // The first failure since the last success: how long backups have been failing, also on a
    // machine where none ever succeeded.
    QDateTime PrimeiraFalha;
    QDateTime UltimoAviso;

    // The copy in the second place, kept as the backup's own outcome is.
    QDateTime UltimaCopia;
    QDateTime UltimaFalhaDaCopia;
    QDateTime PrimeiraFalhaDaCopia;
    QString MotivoDaFalhaDaCopia;
    QDateTime UltimoAvisoDaCopia;

    // The last restore test, whatever its outcome: the next is due a week later.
    QDateTime UltimoTeste;
    bool TesteAprovado = false;
    QString ResultadoDoTeste;

    bool FalhouPorUltimo() const;
    // The runs keep failing and none succeeded for more than two days.
    bool Atrasado(const QDateTime& agora) const;
    bool CopiaFalhouPorUltimo() const;
    // Since when there is no good copy in the second place; as the backup, late after two days.
    QDateTime CopiaDesde() const;
    bool CopiaAtrasada(const QDateTime& agora) const;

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

    // The connection of "ConfigConexaoDB.ini" as the server's services take it; none when this
    // machine has no such file.
    static std::optional<TParametrosDoBackup> ParametrosDaConexao(const TSinalDeInterrupcao& interromper);
    // A server named so that it needs no lookup to be this machine's.
    static bool ServidorDestaMaquina(const QString& servidor);

    // One run (ACopias: days to keep, empty for the setting, which alone enables the clean-up;
    // ADestino: the archive, empty for today's). Raises EErro with the reason of a failure,
    // EInterrompido when `interromper` is set meanwhile.
    static TResultado FazerBackupBancoDeDados(const QString& ACopias, const QString& ADestino,
                                              const TSinalDeInterrupcao& interromper);

    // The run as the timer, or a console, makes it: the outcome goes to the state file and the
    // reason of a failure to the log. Never raises.
    // `motivo`, when given, receives the reason of a failure.
    //
    // After the day's archive is made (or found made), the copy in the second place, when one is
    // set: `copia`, when given, hears how it went.
    static TResultado Executar(const TSinalDeInterrupcao& interromper, QString* motivo = nullptr,
                               TResultadoDaCopia* copia = nullptr) noexcept;
};
