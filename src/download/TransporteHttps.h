#pragma once

#include <QMutex>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class IProgressoDoDownload;
class QFile;
class TClienteHttp;
class TRespostaHttp;
class QEventLoop;
class TTransferencia;

// One file to fetch: <Pasta>/<Nome> from the remote folder, with the size its list publishes
// (-1 when none does). A resumable transfer that breaks off keeps what arrived beside the final
// name, and the next attempt asks only for the rest.
struct TArquivoRemoto
{
    QString Pasta;
    QString PastaRemota;
    QString Nome;
    qint64 Tamanho = -1;
    bool Retomavel = false;
};

// Fetches files of the maker's repository over HTTPS into local folders. One client, and so one
// kept-alive connection, serves every file until the connection is closed; each body goes to
// disk as it is read from the connection, and takes its final name only once it arrived whole.
//
// A transfer that fails on the network (refused or dropped connection, time-out, an answer 5xx)
// is tried again after a pause, a few times (the [Repositorio] settings); an answer 4xx, a
// certificate that does not verify or a body that is not the published file fails at once.
//
// Used synchronously on the calling thread. Calling order: CriarConexao (or
// CriarConexaoSemPath), any number of DownloadArquivos, DestruirConexao. The network client
// itself is made by the first download, on the thread that downloads, which need not be the one
// that created the transport; FecharConexao releases it on that thread.
class TTransporteHttps
{
public:
    static constexpr int kMaximoDeRedirecionamentos = 15;
    // Less than this over a whole time-out window is a transfer that would never end: a few
    // hundred bytes a second at the default 36 s, far below any customer's link.
    static constexpr qint64 kProgressoMinimoPorJanela = 8 * 1024;
    // Small files on a distant server spend most of their time waiting for the first byte: a few
    // at once hide that wait, each on a kept-alive connection of its own.
    static constexpr int kTransferenciasSimultaneas = 4;

    explicit TTransporteHttps(IProgressoDoDownload* AProgresso = nullptr);
    ~TTransporteHttps();
    TTransporteHttps(const TTransporteHttps&) = delete;
    TTransporteHttps& operator=(const TTransporteHttps&) = delete;

    // Remote folders are relative to https://<[Repositorio] Host>/orbitel/orbitel/.
    void CriarConexao();
    // Remote folders are complete https addresses.
    void CriarConexaoSemPath();
    void DestruirConexao();
    // Ends the connection of the calling thread's client; the next download opens a new one.
    void FecharConexao();

    // Stores <ACaminhoParaSalvarArquivo>/<ANomeArquivo>, creating the folder. A transfer that
    // fails raises EErro with the three-line download error and leaves whatever was at the final
    // name untouched; a local file that cannot be written raises the file's own error. After
    // Interromper it raises EAbortoSilencioso. With ATamanhoEsperado (the size a list publishes),
    // a body of any other size, compressed or not, is a failed transfer.
    void DownloadArquivos(const QString& ACaminhoParaSalvarArquivo, const QString& ACaminhoDoArquivoRepositorio,
                          const QString& ANomeArquivo, qint64 ATamanhoEsperado = -1);
    void DownloadArquivos(const TArquivoRemoto& AArquivo);

    // Several transfers at once: Iniciar starts one (the caller keeps at most
    // kTransferenciasSimultaneas under way) and returns its number; Aguardar waits for it, shows
    // its progress meanwhile, and raises what DownloadArquivos would have raised. Cancelar ends
    // every transfer not yet awaited (after a failure that stops the rest).
    int Iniciar(const TArquivoRemoto& AArquivo);
    void Aguardar(int ATransferencia);
    void Cancelar();
    int EmAndamento() const { return static_cast<int>(FTransferencias.size()); }

    // From any thread: the transfer under way ends at once, and so does every later one.
    void Interromper();
    bool Interrompido() const { return FInterrompido; }

    const QString& PathServidor() const { return FPathServidor; }

    // Each file takes its name without waiting for the disk; whoever downloads makes the batch
    // durable before anything takes the files as current (TGravacaoEmLote).
    void DefinirDescargaEmLote(bool emLote) { FDescargaEmLote = emLote; }

private:
    friend class TTransferencia;

    TClienteHttp& Cliente();
    QUrl Endereco(const QString& pastaRemota, const QString& nome) const;
    void AtualizarProgresso(qint64 recebidos, qint64 total);
    // Called by a transfer on every change of its state, on the downloading thread.
    void AoMudar(TTransferencia& transferencia);
    void Descartar(TRespostaHttp* resposta);
    void ApagarDescartadas();

    IProgressoDoDownload* FProgresso;
    std::unique_ptr<TClienteHttp> FCliente;
    QString FPathServidor;
    bool FConexaoCriada = false;
    QSslConfiguration FTls;
    bool FTlsPronto = false;
    bool FDescargaEmLote = false;

    std::map<int, std::unique_ptr<TTransferencia>> FTransferencias;
    int FProximaTransferencia = 1;
    TTransferencia* FMostrada = nullptr; // the one whose progress is shown
    std::vector<TRespostaHttp*> FDescartadas; // deleted outside their own signals

    std::atomic<bool> FInterrompido{false};
    QMutex FTrava;
    QEventLoop* FEspera = nullptr;           // guarded by FTrava
};
