#pragma once

#include "Instalacao.h"
#include "TransporteHttps.h"
#include "escrita/Excecoes.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class IProgressoDoDownload;
class TLeitorDeDataHora;

// What a replacement pass did, for whoever reports it (a window, a console).
struct TResultadoDaReposicao
{
    // Modules whose file list was walked to its end.
    int ModulosVerificados = 0;
    // File lines examined; the names the pass never replaces are not counted.
    int ArquivosVerificados = 0;
    // Final paths downloaded again, in the order they were replaced.
    QStringList Substituidos;
    // The text of the failure that stopped the pass (also in the log); empty when none did.
    QString Falha;
    TTipoDeFalha TipoDaFalha = TTipoDeFalha::Geral;
    // The pass was stopped from outside (Interromper, the program's quit), not by a failure.
    bool Interrompida = false;

    bool Concluida() const { return Falha.isEmpty() && !Interrompida; }
};

// The download engine of one run: for every module of the run it fetches the module's file list
// from the repository, decides file by file what is missing or outdated, downloads those files
// into the run's temporary folder, and then installs them. One engine serves one run; it may be
// created on one thread and run on another.
class TBaixarArquivos
{
public:
    // AModulos: code=flag lines, the flag "S" marking a module the customer has in a version of
    // its own; bare codes are accepted. AProgresso may be null and is not owned.
    TBaixarArquivos(const QString& AEmpresa, const QStringList& AModulos, IProgressoDoDownload* AProgresso);
    TBaixarArquivos(const QString& AEmpresa, const QStringList& AModulos);
    ~TBaixarArquivos();
    TBaixarArquivos(const TBaixarArquivos&) = delete;
    TBaixarArquivos& operator=(const TBaixarArquivos&) = delete;

    // The whole run. Shows its own failures (a box and a log entry) and returns; raises only EErro
    // "Erro ao criar pasta temporaria", without a box.
    void Baixar();

    // How the run installs the database server after the copy; the database code builds on this
    // library, so whoever composes the run hands it in. Without one, no server is installed.
    void DefinirInstaladorDoBancoDeDados(std::function<void()> instalar) { FInstalarBancoDeDados = std::move(instalar); }

    // Code -> the version the maker publishes (what the installations table shows as available).
    // A module of the run that has one is fetched whatever its size and date while its executable
    // reads older, and the run installs nothing unless every such module then reads it.
    void DefinirVersoesPublicadas(QHash<QString, QString> versoes) { FVersoesPublicadas = std::move(versoes); }

    // What a run does once every module was fetched: the installation step, given what this run's
    // lists named. Tests of the downloading alone replace it.
    using TEtapaDeInstalacao = std::function<void(const TPlanoDeInstalacao& plano, const std::function<void()>& instalarBancoDeDados)>;
    static TEtapaDeInstalacao& EtapaDeInstalacao();

    // What every run of this application folder does first, under the folder's run lock: an
    // installation that died among its renames is finished or undone (its download folder is
    // this brand's). Raises EErro when it can be neither.
    static bool RecuperarInstalacaoInterrompida(const QString& AEmpresa);

    // From any thread: the run stops at the transfer or file under way, silently.
    void Interromper();
    bool Interrompido() const { return FHTTP.Interrompido(); }
    // The reason of the failure Baixar showed and logged; empty when it showed none.
    const QString& Falha() const { return FFalha; }
    TTipoDeFalha TipoDaFalha() const { return FTipoDaFalha; }

    // The repair of the application folder for modules that are up to date (AModulos: their
    // codes): every file of their lists that is missing, of another size or older than the
    // published one is downloaded again straight into its final place, a file at a time, each
    // replacing the old one only once it arrived whole. Module executables and the program itself
    // are never touched. Failures do not escape: the first one stops the pass and is logged.
    TResultadoDaReposicao BaixarArquivosDeReposicao();
    // The walk of one module's list for that pass. Raises EErro like ProcessarListaDoModulo.
    void ProcessarListaDeReposicao(const QString& ACodigo, const QStringList& ALinhas);
    // Case-sensitive, as the names stand in the lists.
    static bool ExcluidoDaReposicao(const QString& ANome);

    // Inner steps, also used by the installation and validation steps.

    // FPastaTemp = the user's temporary folder + NomeDaPastaTemporaria, made when missing; what
    // an earlier run left there counts as downloaded.
    void CriarPastaTemporaria();
    // "Instalacao" + brand code + "-" + a digest of the application folder's real path: two
    // installations of one user never share what they download.
    QString NomeDaPastaTemporaria() const;
    // <code>_<brand>.ini from the lists folder of the repository into the application folder.
    void BaixarListaDoModulo(const QString& ACodigo);
    // Every file line after the header: download what PrecisaBaixar asks for. Raises EErro naming
    // the first malformed line.
    void ProcessarListaDoModulo(const QString& ACodigo, const QStringList& ALinhas);
    // L: the file's final place; T: its place in the temporary folder (empty when none); D, S:
    // the published date and size. A copy counts as current only when it has both the published
    // size and a time no older than the publication.
    bool PrecisaBaixar(const QString& L, const QString& T, const QDateTime& D, qint64 S) const;
    // ATamanho: the size the list publishes; a body of any other size fails the transfer.
    void BaixarArquivo(const QString& APasta, const QString& APastaRemota, const QString& ANome, qint64 ATamanho = -1);

    // The files this run's lists named so far that it will install, in list order.
    const std::vector<TPlanoDeInstalacao::TArquivo>& ArquivosDaExecucao() const { return FArquivos; }

    const QString& PastaTemp() const { return FPastaTemp; }
    // The name of a module's list: its code, "_", the brand code and ".ini".
    QString NomeDaLista(const QString& ACodigo) const;

private:
    void ProcessarModulo(const QString& ACodigo, bool reposicao = false);
    // D in milliseconds since the epoch.
    bool PrecisaBaixar(const QString& L, const QString& T, qint64 D, qint64 S) const;
    // The module's executable reads older than its published version.
    bool ExecutavelDesatualizado(const QString& codigo) const;
    void IncluirNaInstalacao(const QString& origem, const QString& destino);
    // The installation into the application folder, after every module was downloaded.
    void Instalar();
    QString PastaRemotaDoArquivo(const QString& pastaRemota, const QString& nome) const;
    static QStringList ListaDeIgnorados();

    // The walk of a list runs ahead of its transfers, a few at once; its labels are shown and
    // its transfers awaited in list order, as if one file went after the other.
    struct TPasso
    {
        QString contador;
        QString nome;
        int transferencia = 0; // 0: nothing to fetch
        QString caminho;
        bool anunciado = false;
    };
    void PercorrerLista(const QString& ACodigo, const QStringList& ALinhas);
    void AbrirPasso(const QString& contador, const QString& nome);
    // Fetches into the run's temporary folder for the line being walked.
    void Buscar(const QString& APasta, const QString& APastaRemota, const QString& ANome, qint64 ATamanho,
                const QString& ACaminho);
    void Avancar();
    void RetirarPrimeiro();
    // Waits for every transfer under way; Esvaziar also for the line being walked.
    void AguardarTransferencias();
    void Esvaziar();
    void CancelarTransferencias();
    static QString ChaveDoCaminho(const QString& caminho);

    QStringList FModulos;
    IProgressoDoDownload* FProgresso = nullptr;
    QString FEmpresa;
    TTransporteHttps FHTTP;
    QString FPastaTemp;
    // Module code (lower case) -> flag, first line of each code.
    QHash<QString, QString> FVersaoEspecifica;
    std::function<void()> FInstalarBancoDeDados;
    QString FFalha;
    TTipoDeFalha FTipoDaFalha = TTipoDeFalha::Geral;
    TResultadoDaReposicao FReposicao;
    QHash<QString, QString> FVersoesPublicadas;
    std::vector<TPlanoDeInstalacao::TArquivo> FArquivos;
    QHash<QString, std::size_t> FIndiceDosArquivos; // final path -> its place in FArquivos
    std::deque<TPasso> FPassos;
    bool FPassoAberto = false; // the last step is the line being walked
    int FEmAndamento = 0;
    QHash<QString, int> FCaminhosEmAndamento;
    bool FFalhaNaTransferencia = false;
};
