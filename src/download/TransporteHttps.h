#pragma once

#include <QMutex>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class IProgressoDoDownload;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Fetches files of the maker's repository over HTTPS into local folders. One client, and so one
// kept-alive connection, serves every file until the connection is closed; each body goes to
// disk through a bounded buffer and takes its final name only once it arrived whole.
//
// Used synchronously on the calling thread. Calling order: CriarConexao (or
// CriarConexaoSemPath), any number of DownloadArquivos, DestruirConexao. The network client
// itself is made by the first download, on the thread that downloads, which need not be the one
// that created the transport; FecharConexao releases it on that thread.
class TTransporteHttps
{
public:
    static constexpr int kMaximoDeRedirecionamentos = 15;
    // How much of a body may wait in memory between the network and the disk.
    static constexpr qint64 kTamanhoDoBuffer = 4 * 1024 * 1024;
    // Less than this over a whole time-out window is a transfer that would never end: a few
    // hundred bytes a second at the default 36 s, far below any customer's link.
    static constexpr qint64 kProgressoMinimoPorJanela = 8 * 1024;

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

    // From any thread: the transfer under way ends at once, and so does every later one.
    void Interromper();
    bool Interrompido() const { return FInterrompido; }

    const QString& PathServidor() const { return FPathServidor; }

    // Each file takes its name without waiting for the disk; whoever downloads makes the batch
    // durable before anything takes the files as current (TGravacaoEmLote).
    void DefinirDescargaEmLote(bool emLote) { FDescargaEmLote = emLote; }

private:
    QNetworkAccessManager& Cliente();
    QUrl Endereco(const QString& pastaRemota, const QString& nome) const;
    QString Transferir(const QUrl& endereco, QFile& destino, qint64 tamanhoEsperado);
    void AtualizarProgresso(qint64 recebidos, qint64 total);

    IProgressoDoDownload* FProgresso;
    std::unique_ptr<QNetworkAccessManager> FCliente;
    QString FPathServidor;
    bool FConexaoCriada = false;
    QSslConfiguration FTls;
    bool FTlsPronto = false;
    bool FDescargaEmLote = false;

    std::atomic<bool> FInterrompido{false};
    QMutex FTrava;
    QNetworkReply* FRespostaAtual = nullptr; // guarded by FTrava
};
