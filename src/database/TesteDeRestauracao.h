#pragma once

#include "BancoFirebird.h"
#include "BackupBancoDeDados.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A backup is only known good once it has been restored: the newest archive goes back into a
// temporary database on the server, which is opened, held to the rows counted when the backup
// was made, and dropped. The one entry point of a run is Executar; it belongs on a worker task
// of its own, under the folder's run lock, never beside a backup (TRotinaDeBackup sees to both).
class TTesteDeRestauracao
{
public:
    TTesteDeRestauracao() = delete;

    static constexpr int kDiasEntreTestes = 7;

    enum class TResultado {
        Aprovado,
        Reprovado,
        SemBackup,
        SemConexao,
        // The database lives on another machine's server, which cannot read the archive here.
        NaoAplicavel,
        Interrompido,
    };

    // The rows counted before and after the day's archive was written, kept beside the backup
    // settings for that archive alone (name and size). A table whose rows changed meanwhile is
    // only held to being there. Never raises: without counts the test still restores and opens.
    static void GravarContagem(const QString& AZip, const std::optional<TContagemDeLinhas>& AAntes,
                               const std::optional<TContagemDeLinhas>& ADepois) noexcept;
    static QString ArquivoDeContagem();

    // The newest of the day's archives in the backup folder; empty when there is none.
    static QString ArquivoMaisRecente();
    // Where the test puts the backup file and the restored database, beside the loose backup file
    // (a folder the server of this machine can write). Nothing stays there after a test.
    static QString BackupTemporario();
    static QString BancoTemporario();

    // The weekly test is due: never made, or made a week ago or more.
    static bool Devido(const TEstadoDoBackup& AEstado, const QDateTime& AAgora);

    // One test. `AResumo` receives what was found, or why it failed. The outcome goes to the
    // state file and a failure's reason to the log. Never raises.
    static TResultado Executar(const TSinalDeInterrupcao& interromper, QString* AResumo = nullptr) noexcept;
};
