#pragma once

#include "Historico.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace TTextosInstalacao {
inline constexpr auto kSistemasAbertos = u"Você possui sistemas abertos.\r\nFeche todos os sistemas antes de iniciar a instalação.";
inline constexpr auto kErroSistemasAbertos = u"Erro de sistemas em aberto";
inline constexpr auto kPrefixoDaJanela = u"Vantora ";
inline constexpr auto kDiscoFixo = u"Disco fixo";
} // namespace TTextosInstalacao

// What one run installs: only the files its own lists named, each from the place it was staged
// to the place it goes; whatever else lies in the download folder (a failed run's files kept for
// reuse) is never installed.
struct TPlanoDeInstalacao
{
    struct TArquivo
    {
        QString origem;  // in the download folder
        QString destino; // its final place
    };

    QString PastaTemp;
    // The run's module codes, in the run's order.
    QStringList Modulos;
    std::vector<TArquivo> Arquivos;
    // Code -> the version the maker publishes for the customer; a module of the run that has one
    // must read it once installed, or nothing is installed.
    QHash<QString, QString> VersoesPublicadas;
};

// What the installation step asks of the machine; tests give their own.
struct TMaquinaDaInstalacao
{
    // Full paths of the executables of the maker's programs that are open in `pasta` (the
    // application folder, with its trailing separator): on Windows, those owning a resizable
    // window whose caption starts with the brand and a blank; elsewhere, the current user's
    // processes whose executable lies in that folder.
    std::function<QStringList(const QString& pasta)> ProgramasAbertos;
    // The database server installation, run on ordinary customer machines. It lives with the
    // database code, which builds on this library, so whoever composes a run hands it in.
    std::function<void()> InstalarBancoDeDados;

    static TMaquinaDaInstalacao Real(std::function<void()> instalarBancoDeDados);
};

// Puts a finished download in place: refuses while a program of the run is open, checks that
// every module will read its published version, puts the planned files in place all or nothing,
// records the history, runs the installers and deletes the download folder. Runs on the download
// task. Raises EErro; the run reports it.
class TEtapaDeInstalacao
{
public:
    TEtapaDeInstalacao(TPlanoDeInstalacao plano, TMaquinaDaInstalacao maquina);

    void Executar();

    void VerificarSistemasAbertos();
    // Raises EErro naming the first module whose executable would still read older than its
    // published version.
    void VerificarVersoes() const;
    // Each module's record as it stands before the copy; written only once the copy succeeded.
    std::vector<THistorico> PrepararHistorico() const;
    void RegistrarHistorico(const std::vector<THistorico>& registros) const;
    // Puts the files in place and, once they are, writes `registros`; a batch cut short by the
    // death of the process is finished (or undone) by RecuperarInstalacaoInterrompida.
    void CopiarArquivosBaixados(const std::vector<THistorico>& registros = {});
    void ExecutarInstaladores();
    void ApagarPastaTemporaria();

    // Finishes the batch of an installation that died among its renames, history included, or,
    // when a file of it is missing, puts every old file back; `pastaTemp` (the download folder
    // of this application folder) goes once the batch is finished. Must run under the folder's
    // run lock, before anything judges a module current. True when there was a batch to
    // recover. Raises EErro when the batch can be neither finished nor undone (the journal
    // stays for the next run).
    static bool RecuperarInstalacaoInterrompida(const QString& pastaTemp);
    // Module code -> the version it had before an installation that is still pending (another
    // run is under way, or it could not be recovered); empty when none is.
    static QHash<QString, QString> VersoesAntesDaInstalacaoInterrompida();

    // The open programs that belong to the run: application folder + code + ".exe", case ignored.
    QStringList SistemasAbertosDaExecucao() const;

    // Called by CopiarArquivosBaixados after each file it set beside its target ("preparado") and
    // after each that took its target's name ("colocado"), with how many have so far, and once
    // the history was written ("historico", with the number of records). Tests stop a run there.
    using TObservadorDaCopia = std::function<void(const char* passo, std::size_t feitos)>;
    static TObservadorDaCopia& ObservadorDaCopia();

private:
    // The staged copy of a module's executable, when the run installs one; empty otherwise.
    QString ExecutavelPreparado(const QString& modulo) const;

    TPlanoDeInstalacao m_plano;
    TMaquinaDaInstalacao m_maquina;
};
