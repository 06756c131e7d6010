#include "TransporteHttps.h"

#include "ListaDoModulo.h"
#include "ProgressoDoDownload.h"
#include "TextosDownload.h"
#include "support/Configuracoes.h"
#include "support/EscritaSegura.h"
#include "support/Excecoes.h"
#include "webservices/ConfiguracaoTLS.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <zlib.h>

namespace {

// Errors below 200 happen before or instead of an HTTP answer (connection, name resolution, TLS,
// time-out, a refused or endless redirect); an answer that breaks the protocol is one too.
bool FalhaDeTransporte(QNetworkReply::NetworkError erro)
{
    const int codigo = static_cast<int>(erro);
    return (codigo > 0 && codigo < 200) || erro == QNetworkReply::ProtocolFailure ||
           erro == QNetworkReply::ProtocolUnknownError;
}

QString Juntar(const QString& pasta, const QString& nome)
{
    if (pasta.endsWith(QLatin1Char('/')) || pasta.endsWith(QLatin1Char('\\'))) {
        return pasta + nome;
    }
    return pasta + QLatin1Char('/') + nome;
}

// The body of one answer on its way to the file: as it came, or decompressed on the fly.
struct TRecepcao
{
    explicit TRecepcao(QFile& arquivo) : destino(arquivo) {}
    ~TRecepcao()
    {
        if (comprimido) {
            inflateEnd(&fluxo);
        }
    }
    TRecepcao(const TRecepcao&) = delete;
    TRecepcao& operator=(const TRecepcao&) = delete;

    QFile& destino;
    // What the list publishes; -1 when nobody knows (the program's own update).
    qint64 esperado = -1;
    QString falha;
    int statusRecusado = 0;
    bool iniciada = false;
    bool comprimido = false;
    bool fimDoFluxo = false;
    qint64 recebidos = 0; // as they came over the wire, compressed or not
    qint64 gravados = 0;  // as they went to the file
    QByteArray bloco;
    QByteArray saida;
    z_stream fluxo{};

    void Iniciar(const QByteArray& codificacao, const QVariant& tamanhoAnunciado)
    {
        iniciada = true;
        const QByteArray nome = codificacao.trimmed().toLower();
        if (nome.isEmpty() || nome == "identity") {
            // Another file, an error page sent as 200: known before a byte of it is stored.
            if (esperado >= 0 && tamanhoAnunciado.isValid() && tamanhoAnunciado.toLongLong() != esperado) {
                falha = TamanhoDiferente(tamanhoAnunciado.toLongLong());
            }
            return;
        }
        if (nome != "gzip" && nome != "x-gzip") {
            falha = QStringLiteral("codificação de conteúdo não suportada: %1")
                        .arg(QString::fromLatin1(nome.left(40)));
            return;
        }
        if (inflateInit2(&fluxo, 15 + 16) != Z_OK) {
            falha = QStringLiteral("não foi possível descomprimir o conteúdo");
            return;
        }
        comprimido = true;
        saida.resize(64 * 1024);
    }

    QString TamanhoDiferente(qint64 tamanho) const
    {
        return QStringLiteral("o arquivo recebido tem %1 bytes, e o publicado tem %2").arg(tamanho).arg(esperado);
    }

    void Gravar(const char* dados, qint64 tamanho)
    {
        // A body that inflates past the published size is cut here, long before the disk fills.
        if (esperado >= 0 && tamanho > esperado - gravados) {
            falha = QStringLiteral("o arquivo recebido passa do tamanho publicado (%1 bytes)").arg(esperado);
            return;
        }
        // A short write (a disk filling up) is followed by one for the rest, which then fails and
        // leaves the file's error saying why.
        while (tamanho > 0) {
            const qint64 escritos = destino.write(dados, tamanho);
            if (escritos <= 0) {
                falha = QStringLiteral("não foi possível gravar o arquivo: %1").arg(destino.errorString());
                return;
            }
            dados += escritos;
            tamanho -= escritos;
            gravados += escritos;
        }
    }

    void Receber(const char* dados, qint64 tamanho)
    {
        recebidos += tamanho;
        if (!comprimido) {
            Gravar(dados, tamanho);
            return;
        }
        fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados));
        fluxo.avail_in = static_cast<uInt>(tamanho);
        while (falha.isEmpty()) {
            if (fimDoFluxo) {
                if (fluxo.avail_in == 0) {
                    return;
                }
                // Another gzip member follows.
                inflateReset(&fluxo);
                fimDoFluxo = false;
            }
            fluxo.next_out = reinterpret_cast<Bytef*>(saida.data());
            fluxo.avail_out = static_cast<uInt>(saida.size());
            const int resultado = inflate(&fluxo, Z_NO_FLUSH);
            if (resultado != Z_OK && resultado != Z_STREAM_END && resultado != Z_BUF_ERROR) {
                falha = QStringLiteral("o conteúdo comprimido está danificado");
                return;
            }
            const qint64 produzidos = saida.size() - static_cast<qint64>(fluxo.avail_out);
            if (produzidos > 0) {
                Gravar(saida.constData(), produzidos);
            }
            if (resultado == Z_STREAM_END) {
                fimDoFluxo = true;
                continue;
            }
            if (resultado == Z_BUF_ERROR || (fluxo.avail_in == 0 && fluxo.avail_out != 0)) {
                return;
            }
        }
    }

    // Empty when the body arrived whole.
    QString Concluir() const
    {
        if (comprimido && !fimDoFluxo) {
            return QStringLiteral("o conteúdo comprimido terminou antes do fim");
        }
        if (esperado >= 0 && gravados != esperado) {
            return TamanhoDiferente(gravados);
        }
        return {};
    }
};

EErro ErroDeDownload(const QString& nome, const QString& motivo, const QString& pastaRemota,
                     TTipoDeFalha tipo = TTipoDeFalha::Servidor)
{
    return EErro(QString::fromUtf16(TTextosDownload::kErroAoBaixar) + nome + QStringLiteral("\r\n") +
                     QString::fromUtf16(TTextosDownload::kMotivo) + motivo + QStringLiteral("\r\n") +
                     QString::fromUtf16(TTextosDownload::kCaminho) + pastaRemota,
                 tipo);
}

} // namespace

TTransporteHttps::TTransporteHttps(IProgressoDoDownload* AProgresso) : FProgresso(AProgresso) {}

TTransporteHttps::~TTransporteHttps()
{
    DestruirConexao();
}

void TTransporteHttps::CriarConexao()
{
    FPathServidor = QStringLiteral("https://") + TConfiguracoes::RepositorioHost() +
                    QString::fromUtf16(TTextosDownload::kCaminhoBase);
    FConexaoCriada = true;
    FTlsPronto = false;
}

void TTransporteHttps::CriarConexaoSemPath()
{
    FPathServidor.clear();
    FConexaoCriada = true;
    FTlsPronto = false;
}

void TTransporteHttps::DestruirConexao()
{
    FecharConexao();
    FConexaoCriada = false;
    FPathServidor.clear();
}

void TTransporteHttps::FecharConexao()
{
    if (!FCliente) {
        return;
    }
    if (FCliente->thread() == QThread::currentThread()) {
        FCliente.reset();
    } else {
        // Made on a thread that downloaded earlier: it goes with that thread's next events.
        FCliente.release()->deleteLater();
    }
}

void TTransporteHttps::Interromper()
{
    FInterrompido = true;
    QMutexLocker trava(&FTrava);
    if (FRespostaAtual != nullptr) {
        QMetaObject::invokeMethod(FRespostaAtual, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

QNetworkAccessManager& TTransporteHttps::Cliente()
{
    if (FCliente && FCliente->thread() != QThread::currentThread()) {
        FecharConexao();
    }
    if (!FCliente) {
        FCliente = std::make_unique<QNetworkAccessManager>();
        FCliente->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    if (!FTlsPronto) {
        FTls = ConfiguracaoTLS();
        FTlsPronto = true;
    }
    return *FCliente;
}

QUrl TTransporteHttps::Endereco(const QString& pastaRemota, const QString& nome) const
{
    if (FPathServidor.isEmpty()) {
        // A complete address of our own: only the file name is added.
        QUrl endereco(pastaRemota, QUrl::StrictMode);
        endereco.setPath(endereco.path(QUrl::FullyDecoded) + QLatin1Char('/') + nome, QUrl::DecodedMode);
        return endereco;
    }
    // Names from the lists go into the path only: whatever they hold ("?", "#", "%") is a
    // character of the name, never a query, a fragment or another host.
    QUrl endereco(FPathServidor, QUrl::StrictMode);
    endereco.setPath(endereco.path(QUrl::FullyDecoded) + pastaRemota + QLatin1Char('/') + nome,
                     QUrl::DecodedMode);
    return endereco;
}

void TTransporteHttps::DownloadArquivos(const QString& ACaminhoParaSalvarArquivo,
                                        const QString& ACaminhoDoArquivoRepositorio,
                                        const QString& ANomeArquivo, qint64 ATamanhoEsperado)
{
    if (FInterrompido) {
        throw EAbortoSilencioso();
    }
    if (!FConexaoCriada) {
        throw ErroDeDownload(ANomeArquivo, QStringLiteral("a conexão com o repositório não foi criada"),
                             ACaminhoDoArquivoRepositorio, TTipoDeFalha::Geral);
    }
    if (!TListaDoModulo::NomeSimples(ANomeArquivo)) {
        throw ErroDeDownload(ANomeArquivo, QStringLiteral("nome de arquivo inválido"),
                             ACaminhoDoArquivoRepositorio, TTipoDeFalha::Geral);
    }
    const QUrl endereco = Endereco(ACaminhoDoArquivoRepositorio, ANomeArquivo);
    if (!endereco.isValid() || endereco.scheme() != QStringLiteral("https") || endereco.host().isEmpty()) {
        throw ErroDeDownload(ANomeArquivo,
                             QStringLiteral("endereço inválido: %1").arg(endereco.toDisplayString()),
                             ACaminhoDoArquivoRepositorio, TTipoDeFalha::Geral);
    }

    if (!QDir().mkpath(ACaminhoParaSalvarArquivo)) {
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1.")
                        .arg(QDir::toNativeSeparators(ACaminhoParaSalvarArquivo)));
    }
    if (FProgresso != nullptr) {
        FProgresso->Posicao(0);
    }

    TEscritaSegura escrita(Juntar(ACaminhoParaSalvarArquivo, ANomeArquivo));
    escrita.DefinirDescarga(FDescargaEmLote ? TEscritaSegura::Descarga::EmLote : TEscritaSegura::Descarga::AoConfirmar);
    escrita.Abrir();
    const QString motivo = Transferir(endereco, escrita.Arquivo(), ATamanhoEsperado);
    if (FInterrompido) {
        throw EAbortoSilencioso();
    }
    if (!motivo.isEmpty()) {
        // A file this machine could not write (a full disk) is no fault of the server's.
        const bool gravacao = escrita.Arquivo().error() != QFileDevice::NoError;
        throw ErroDeDownload(ANomeArquivo, motivo, ACaminhoDoArquivoRepositorio,
                             gravacao ? TTipoDeFalha::Geral : TTipoDeFalha::Servidor);
    }
    escrita.Confirmar();
}

void TTransporteHttps::AtualizarProgresso(qint64 recebidos, qint64 total)
{
    if (FProgresso != nullptr) {
        FProgresso->Posicao(recebidos);
        FProgresso->Maximo(total > 0 ? total : 0);
    }
}

QString TTransporteHttps::Transferir(const QUrl& endereco, QFile& destino, qint64 tamanhoEsperado)
{
    QNetworkAccessManager& cliente = Cliente();
    QNetworkRequest pedido(endereco);
    pedido.setSslConfiguration(FTls);
    pedido.setMaximumRedirectsAllowed(kMaximoDeRedirecionamentos);
    pedido.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    pedido.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orbitel"));
    // Asked for by name, a compressed body reaches us as sent, with its announced length, and is
    // decompressed here: the library's own decompression takes a cut stream for a whole one.
    pedido.setRawHeader("Accept-Encoding", "gzip");

    QNetworkReply* resposta = cliente.get(pedido);
    resposta->setReadBufferSize(kTamanhoDoBuffer);
    {
        QMutexLocker trava(&FTrava);
        FRespostaAtual = resposta;
    }
    if (FInterrompido) {
        resposta->abort();
    }

    TRecepcao recepcao(destino);
    recepcao.esperado = tamanhoEsperado;

    // The transfer's own watch: silence ends it, and so does a body that trickles in too slowly
    // to ever end (a time-out of silence alone never fires while a byte comes now and then).
    const qint64 limiteMs = qint64(TConfiguracoes::RepositorioTempoLimiteSegundos()) * 1000;
    QString falhaDoVigia;
    QElapsedTimer silencio;
    silencio.start();
    QElapsedTimer janela; // started by the first bytes of the body
    qint64 inicioDaJanela = 0;
    qint64 recebidosNaRede = 0;
    QTimer vigia;
    vigia.setInterval(static_cast<int>(std::clamp<qint64>(limiteMs / 4, 50, 1000)));
    QObject::connect(&vigia, &QTimer::timeout, resposta, [&] {
        if (silencio.elapsed() >= limiteMs) {
            falhaDoVigia = QStringLiteral("o servidor não respondeu dentro do tempo limite de %1 s").arg(limiteMs / 1000);
        } else if (janela.isValid() && janela.elapsed() >= limiteMs) {
            if (recebidosNaRede - inicioDaJanela < kProgressoMinimoPorJanela) {
                falhaDoVigia = QStringLiteral("a transferência ficou lenta demais: %1 bytes em %2 s")
                                   .arg(recebidosNaRede - inicioDaJanela)
                                   .arg(janela.elapsed() / 1000);
            } else {
                janela.restart();
                inicioDaJanela = recebidosNaRede;
            }
        }
        if (!falhaDoVigia.isEmpty()) {
            vigia.stop();
            resposta->abort();
        }
    });
    vigia.start();

    const auto ler = [&] {
        if (!recepcao.falha.isEmpty() || recepcao.statusRecusado != 0) {
            resposta->skip(resposta->bytesAvailable());
            return;
        }
        if (!recepcao.iniciada) {
            const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status > 299) {
                // Nothing of an error page or an unfollowed redirect is ever stored as the file.
                recepcao.statusRecusado = status;
            } else {
                recepcao.Iniciar(resposta->rawHeader("Content-Encoding"),
                                 resposta->header(QNetworkRequest::ContentLengthHeader));
            }
        }
        while (recepcao.falha.isEmpty() && recepcao.statusRecusado == 0 && resposta->bytesAvailable() > 0) {
            recepcao.bloco.resize(
                static_cast<qsizetype>(std::min<qint64>(resposta->bytesAvailable(), 256 * 1024)));
            const qint64 lidos = resposta->read(recepcao.bloco.data(), recepcao.bloco.size());
            if (lidos <= 0) {
                break;
            }
            recepcao.Receber(recepcao.bloco.constData(), lidos);
        }
        // An error status ends the reply by itself; a file that cannot be written ends it here.
        if (!recepcao.falha.isEmpty() && resposta->error() == QNetworkReply::NoError) {
            resposta->abort();
        }
    };
    QObject::connect(resposta, &QNetworkReply::readyRead, resposta, ler);
    QObject::connect(resposta, &QNetworkReply::downloadProgress, resposta, [&, this](qint64 recebidos, qint64 total) {
        if (recebidos > recebidosNaRede) {
            recebidosNaRede = recebidos;
            silencio.restart();
            if (!janela.isValid()) {
                janela.start();
            }
        }
        AtualizarProgresso(recebidos, total);
    });

    QEventLoop espera;
    QObject::connect(resposta, &QNetworkReply::finished, &espera, &QEventLoop::quit);
    if (!resposta->isFinished()) {
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    }
    vigia.stop();
    if (resposta->error() == QNetworkReply::NoError) {
        ler();
    }

    const QNetworkReply::NetworkError erro = resposta->error();
    const QString textoDoErro = resposta->errorString();
    const QVariant status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray frase = resposta->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    const QVariant tamanhoAnunciado = resposta->header(QNetworkRequest::ContentLengthHeader);
    {
        QMutexLocker trava(&FTrava);
        FRespostaAtual = nullptr;
    }
    delete resposta;

    const auto recusado = [&frase](int codigo) {
        return QStringLiteral("o servidor respondeu %1 %2")
            .arg(codigo)
            .arg(QString::fromLatin1(frase))
            .trimmed();
    };
    if (!falhaDoVigia.isEmpty()) {
        return falhaDoVigia;
    }
    if (!recepcao.falha.isEmpty()) {
        return recepcao.falha;
    }
    if (recepcao.statusRecusado != 0) {
        return recusado(recepcao.statusRecusado);
    }
    if (FalhaDeTransporte(erro)) {
        return textoDoErro;
    }
    if (!status.isValid()) {
        return erro != QNetworkReply::NoError ? textoDoErro : QStringLiteral("a resposta não é HTTP");
    }
    if (status.toInt() < 200 || status.toInt() > 299) {
        return recusado(status.toInt());
    }
    if (erro != QNetworkReply::NoError) {
        return textoDoErro;
    }
    if (tamanhoAnunciado.isValid() && tamanhoAnunciado.toLongLong() != recepcao.recebidos) {
        return QStringLiteral("a transferência terminou com %1 de %2 bytes")
            .arg(recepcao.recebidos)
            .arg(tamanhoAnunciado.toLongLong());
    }
    return recepcao.Concluir();
}
