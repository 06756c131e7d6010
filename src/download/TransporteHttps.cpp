#include "TransporteHttps.h"

#include "ClienteHttp.h"
#include "formatos/IntervaloDoConteudo.h"

#include "formatos/ListaDoModulo.h"
#include "formatos/RegistroDeRetomada.h"
#include "ProgressoDoDownload.h"
#include "TextosDownload.h"
#include "escrita/CaminhoNativo.h"
#include "support/Configuracoes.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"
#include "platform/Plataforma.h"
#include "webservices/ConfiguracaoTLS.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <zlib.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

void FecharDescritor(int descritor)
{
#ifdef Q_OS_WIN
    _close(descritor);
#else
    ::close(descritor);
#endif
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

    void Iniciar(const QByteArray& codificacao, std::optional<qint64> tamanhoAnunciado)
    {
        iniciada = true;
        const QByteArray nome = codificacao.trimmed().toLower();
        if (nome.isEmpty() || nome == "identity") {
            // Another file, an error page sent as 200: known before a byte of it is stored.
            if (esperado >= 0 && tamanhoAnunciado && *tamanhoAnunciado != esperado) {
                falha = TamanhoDiferente(*tamanhoAnunciado);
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

QString TextoDaPausa(int tentativa, int tentativas, int pausaMs)
{
    return QString::fromUtf16(TTextosDownload::kTentandoDeNovo)
        .arg(tentativa)
        .arg(tentativas)
        .arg(std::max(1, (pausaMs + 999) / 1000));
}

} // namespace

// One file on its way, over as many attempts as it takes. Everything here runs on the downloading
// thread, inside the transport's wait, called from the network client's signals: nothing may
// throw out of it, so every failure becomes the transfer's state.
class TTransferencia
{
public:
    enum class TEstado { Transferindo, EmPausa, Concluida, Falhou };

    TTransferencia(TTransporteHttps& transporte, TArquivoRemoto arquivo, QUrl endereco)
        : arquivo(std::move(arquivo)), endereco(std::move(endereco)), m_transporte(transporte)
    {
        m_pausa.setSingleShot(true);
        QObject::connect(&m_pausa, &QTimer::timeout, &m_pausa, [this] {
            if (m_transporte.FMostrada == this && m_transporte.FProgresso != nullptr) {
                m_transporte.FProgresso->NomeArquivo(QString::fromUtf16(TTextosDownload::kRotuloArquivo) + this->arquivo.Nome);
            }
            ComecarSemFalhar();
        });
    }
    ~TTransferencia() { Encerrar(); }
    TTransferencia(const TTransferencia&) = delete;
    TTransferencia& operator=(const TTransferencia&) = delete;

    const TArquivoRemoto arquivo;
    const QUrl endereco;
    TEstado estado = TEstado::Transferindo;
    QString falha;
    TTipoDeFalha tipo = TTipoDeFalha::Servidor;
    bool erroDoArquivo = false; // the local file's own error, raised as it is
    qint64 posicao = 0;
    qint64 total = 0;
    QString rotuloDaPausa;

    bool Terminada() const { return estado == TEstado::Concluida || estado == TEstado::Falhou; }

    EErro Erro() const
    {
        if (erroDoArquivo) {
            return EErro(falha, tipo);
        }
        return ErroDeDownload(arquivo.Nome, falha, arquivo.PastaRemota, tipo);
    }

    // One attempt. Raises EErro when the local file cannot be opened.
    void Comecar();

    // Ends the attempt under way, quietly: nothing is reported any more. A resumable part that
    // arrived so far is kept for the next time.
    void Encerrar()
    {
        m_pausa.stop();
        m_vigia.stop();
        if (m_resposta == nullptr) {
            return;
        }
        TRespostaHttp* resposta = std::exchange(m_resposta, nullptr);
        Calar(*resposta);
        resposta->Abortar();
        m_transporte.Descartar(resposta);
        GuardarParaRetomar();
        m_escrita.reset();
        m_parcial.close();
    }

private:
    QString Final() const { return Juntar(arquivo.Pasta, arquivo.Nome); }
    QString Parcial() const { return Juntar(arquivo.Pasta, QLatin1Char('.') + arquivo.Nome + QStringLiteral(".parcial")); }
    QString Retomada() const { return Juntar(arquivo.Pasta, QLatin1Char('.') + arquivo.Nome + QStringLiteral(".retomada")); }
    QFile& Destino() { return arquivo.Retomavel ? m_parcial : m_escrita->Arquivo(); }

    void ComecarSemFalhar()
    {
        try {
            Comecar();
        } catch (const EErro& erro) {
            Terminar(TEstado::Falhou, erro.Mensagem(), erro.Tipo(), true);
        } catch (const std::exception& erro) {
            Terminar(TEstado::Falhou, QString::fromLocal8Bit(erro.what()), TTipoDeFalha::Geral, true);
        }
    }

    void Terminar(TEstado novo, const QString& motivo = {}, TTipoDeFalha tipoDaFalha = TTipoDeFalha::Servidor,
                  bool doArquivo = false)
    {
        estado = novo;
        falha = motivo;
        tipo = tipoDaFalha;
        erroDoArquivo = doArquivo;
        m_transporte.AoMudar(*this);
    }

    void AbrirParcial(bool continuar);
    // A run makes its downloads durable in one batch; a lone download waits for its own file.
    TEscritaSegura::Descarga Descarga() const
    {
        return m_transporte.FDescargaEmLote ? TEscritaSegura::Descarga::EmLote : TEscritaSegura::Descarga::AoConfirmar;
    }
    static void Calar(TRespostaHttp& resposta)
    {
        resposta.aoCabecalho = nullptr;
        resposta.aoCorpo = nullptr;
        resposta.aoProgresso = nullptr;
        resposta.aoTerminar = nullptr;
    }
    void AoCabecalho();
    void AoCorpo(const char* dados, qint64 tamanho);
    void AoTerminar();
    // Empty when the body arrived whole; `repetir` says whether another attempt may fare better.
    QString Avaliar(bool& repetir);
    void Confirmar();
    // Makes what arrived durable and records it, so a later attempt asks only for the rest.
    void GuardarParaRetomar();
    void Esquecer()
    {
        m_parcial.close();
        QFile::remove(Retomada());
        QFile::remove(Parcial());
    }

    TTransporteHttps& m_transporte;
    int m_novasTentativas = 0;
    TRespostaHttp* m_resposta = nullptr;
    std::unique_ptr<TEscritaSegura> m_escrita;
    TEscritaSegura::TArquivoGravado m_parcial;
    std::unique_ptr<TRecepcao> m_recepcao;
    QTimer m_vigia;
    QTimer m_pausa;
    QElapsedTimer m_silencio;
    QElapsedTimer m_janela; // started by the first bytes of the body
    qint64 m_inicioDaJanela = 0;
    qint64 m_recebidosNaRede = 0;
    QString m_falhaDoVigia;
    qint64 m_inicio = 0;          // bytes of the part already there when this attempt began
    QByteArray m_validadorPedido; // If-Range sent; empty when the whole file was asked for
    QByteArray m_validador;       // of the body arriving, when it can be resumed
    bool m_recomecar = false;     // the answer does not continue the part: the whole file, at once
};

void TTransferencia::AbrirParcial(bool continuar)
{
    m_parcial.close();
    m_parcial.setFileName(Parcial());
    m_parcial.Reiniciar(Descarga());
    // Never through a link or onto a pipe planted at the part's name: the part is written in place.
    std::string erro;
    const int descritor = Plataforma::AbrirArquivoParaGravar(CaminhoParaPlataforma(Parcial()), !continuar, erro);
    const bool aberto = descritor >= 0 && m_parcial.open(descritor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
    if (descritor >= 0 && !aberto) {
        FecharDescritor(descritor);
    }
    if (!aberto || (continuar && (!m_parcial.resize(m_inicio) || !m_parcial.seek(m_inicio)))) {
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                        .arg(QDir::toNativeSeparators(Parcial()),
                             aberto ? m_parcial.errorString() : QString::fromStdString(erro)));
    }
}

void TTransferencia::Comecar()
{
    estado = TEstado::Transferindo;
    m_recomecar = false;
    m_falhaDoVigia.clear();
    m_inicio = 0;
    m_validadorPedido.clear();
    m_validador.clear();
    posicao = 0;
    total = 0;

    TClienteHttp& cliente = m_transporte.Cliente();
    // Asked for by name, a compressed body reaches us as sent, with its announced length, and is
    // decompressed here, where a cut stream is told from a whole one.
    std::vector<std::pair<QByteArray, QByteArray>> cabecalhos{{"User-Agent", "Orbitel"}};
    QByteArray codificacoes = "gzip";
    if (arquivo.Retomavel) {
        const std::optional<TRetomada> retomada = LerRetomada(Retomada(), endereco);
        // Gone before a byte is appended: a crash from here on leaves a part that is never resumed.
        QFile::remove(Retomada());
        const qint64 existente = QFileInfo(Parcial()).size();
        if (retomada && existente >= retomada->bytes && (arquivo.Tamanho < 0 || retomada->bytes < arquivo.Tamanho)) {
            m_inicio = retomada->bytes;
            m_validadorPedido = retomada->validador;
            AbrirParcial(true);
            cabecalhos.emplace_back("Range", "bytes=" + QByteArray::number(m_inicio) + '-');
            cabecalhos.emplace_back("If-Range", m_validadorPedido);
            // A compressed part could not be continued.
            codificacoes = "identity";
        } else {
            AbrirParcial(false);
        }
    } else {
        m_escrita = std::make_unique<TEscritaSegura>(Final());
        m_escrita->DefinirDescarga(Descarga());
        m_escrita->Abrir();
    }
    posicao = m_inicio;

    m_recepcao = std::make_unique<TRecepcao>(Destino());
    m_recepcao->esperado = arquivo.Tamanho;
    m_recepcao->gravados = m_inicio;

    cabecalhos.emplace_back("Accept-Encoding", codificacoes);
    m_resposta = cliente.Get(endereco, std::move(cabecalhos), TTransporteHttps::kMaximoDeRedirecionamentos);

    // The transfer's own watch: silence ends it, and so does a body that trickles in too slowly
    // to ever end (a time-out of silence alone never fires while a byte comes now and then).
    const qint64 limiteMs = qint64(TConfiguracoes::RepositorioTempoLimiteSegundos()) * 1000;
    m_silencio.start();
    m_janela.invalidate();
    m_inicioDaJanela = 0;
    m_recebidosNaRede = 0;
    m_vigia.disconnect();
    m_vigia.setInterval(static_cast<int>(std::clamp<qint64>(limiteMs / 4, 50, 1000)));
    QObject::connect(&m_vigia, &QTimer::timeout, &m_vigia, [this, limiteMs] {
        if (m_silencio.elapsed() >= limiteMs) {
            m_falhaDoVigia = QStringLiteral("o servidor não respondeu dentro do tempo limite de %1 s").arg(limiteMs / 1000);
        } else if (m_janela.isValid() && m_janela.elapsed() >= limiteMs) {
            if (m_recebidosNaRede - m_inicioDaJanela < TTransporteHttps::kProgressoMinimoPorJanela) {
                m_falhaDoVigia = QStringLiteral("a transferência ficou lenta demais: %1 bytes em %2 s")
                                     .arg(m_recebidosNaRede - m_inicioDaJanela)
                                     .arg(m_janela.elapsed() / 1000);
            } else {
                m_janela.restart();
                m_inicioDaJanela = m_recebidosNaRede;
            }
        }
        if (!m_falhaDoVigia.isEmpty() && m_resposta != nullptr) {
            m_vigia.stop();
            m_resposta->Abortar();
        }
    });
    m_vigia.start();

    // Nothing thrown here may reach the event loop: whatever escapes ends the transfer instead.
    m_resposta->aoCabecalho = [this] {
        try {
            AoCabecalho();
        } catch (const std::exception& erro) {
            m_recepcao->falha = QString::fromLocal8Bit(erro.what());
            m_resposta->Abortar();
        }
    };
    m_resposta->aoCorpo = [this](const char* dados, qint64 tamanho) {
        try {
            AoCorpo(dados, tamanho);
        } catch (const std::exception& erro) {
            m_recepcao->falha = QString::fromLocal8Bit(erro.what());
            m_resposta->Abortar();
        }
    };
    m_resposta->aoProgresso = [this](qint64 recebidos, qint64 tamanho) {
        if (recebidos > m_recebidosNaRede) {
            if (m_transporte.FProgresso != nullptr) {
                m_transporte.FProgresso->RecebidosDaRede(recebidos - m_recebidosNaRede);
            }
            m_recebidosNaRede = recebidos;
            m_silencio.restart();
            if (!m_janela.isValid()) {
                m_janela.start();
            }
        }
        posicao = m_inicio + recebidos;
        total = tamanho > 0 ? m_inicio + tamanho : 0;
        if (m_transporte.FMostrada == this) {
            m_transporte.AtualizarProgresso(posicao, total);
        }
    };
    m_resposta->aoTerminar = [this] {
        try {
            AoTerminar();
        } catch (const std::exception& erro) {
            Encerrar();
            Terminar(TEstado::Falhou, QString::fromLocal8Bit(erro.what()), TTipoDeFalha::Geral, true);
        }
    };
    m_resposta->Enviar();
}

void TTransferencia::AoCabecalho()
{
    TRecepcao& recepcao = *m_recepcao;
    TRespostaHttp* resposta = m_resposta;
    const int status = resposta->Status();
    const QByteArray codificacao = resposta->Cabecalho("content-encoding").trimmed().toLower();
    const bool identidade = codificacao.isEmpty() || codificacao == "identity";
    if (!m_validadorPedido.isEmpty() && status == 206) {
        // Only the very rest of the very file the part came from continues it. A cache or
        // proxy on the way may drop If-Range and answer the Range alone with the rest of a
        // newer file: the answer must name the validator sent.
        const std::optional<TIntervalo> intervalo = LerIntervalo(resposta->Cabecalho("content-range"));
        const QByteArray validador = resposta->Cabecalho(m_validadorPedido.startsWith('"') ? "etag" : "last-modified").trimmed();
        if (!identidade || !intervalo || intervalo->inicio != m_inicio || intervalo->fim != intervalo->total - 1 ||
            (arquivo.Tamanho >= 0 && intervalo->total != arquivo.Tamanho) || validador != m_validadorPedido) {
            m_recomecar = true;
            resposta->Abortar();
            return;
        }
        m_validador = m_validadorPedido;
        recepcao.Iniciar(QByteArray(), std::nullopt);
    } else if (status < 200 || status > 299) {
        // Nothing of an error page or an unfollowed redirect is ever stored as the file; a short
        // one goes past, keeping the connection, a long one is not waited for.
        recepcao.statusRecusado = status;
        const std::optional<qint64> tamanho = resposta->TamanhoAnunciado();
        if (!tamanho || *tamanho > 64 * 1024) {
            resposta->Abortar();
        }
        return;
    } else {
        if (m_inicio > 0) {
            // The server sent the whole file (it ignores ranges, or the file changed): the part
            // goes, and this body takes its place.
            m_inicio = 0;
            recepcao.gravados = 0;
            if (!m_parcial.resize(0) || !m_parcial.seek(0)) {
                recepcao.falha = QStringLiteral("não foi possível gravar o arquivo: %1").arg(m_parcial.errorString());
            }
        }
        m_validadorPedido.clear();
        if (arquivo.Retomavel && identidade) {
            const QByteArray etag = resposta->Cabecalho("etag").trimmed();
            // A weak tag may not be sent in If-Range; the date is the other validator.
            m_validador = !etag.isEmpty() && !etag.startsWith("W/") ? etag : resposta->Cabecalho("last-modified").trimmed();
        }
        recepcao.Iniciar(codificacao, resposta->TamanhoAnunciado());
    }
    // A file that cannot be written, or the wrong one, ends the transfer here.
    if (!recepcao.falha.isEmpty()) {
        resposta->Abortar();
    }
}

void TTransferencia::AoCorpo(const char* dados, qint64 tamanho)
{
    TRecepcao& recepcao = *m_recepcao;
    if (!recepcao.falha.isEmpty() || recepcao.statusRecusado != 0 || m_recomecar) {
        return;
    }
    recepcao.Receber(dados, tamanho);
    if (!recepcao.falha.isEmpty()) {
        m_resposta->Abortar();
    }
}

QString TTransferencia::Avaliar(bool& repetir)
{
    repetir = false;
    const TRespostaHttp& resposta = *m_resposta;
    const TRecepcao& recepcao = *m_recepcao;
    const auto recusado = [&resposta, &repetir](int codigo) {
        repetir = codigo >= 500 && codigo <= 599;
        return QStringLiteral("o servidor respondeu %1 %2").arg(codigo).arg(QString::fromLatin1(resposta.Frase())).trimmed();
    };
    if (!m_falhaDoVigia.isEmpty()) {
        repetir = true;
        return m_falhaDoVigia;
    }
    if (!recepcao.falha.isEmpty()) {
        return recepcao.falha;
    }
    if (recepcao.statusRecusado != 0) {
        return recusado(recepcao.statusRecusado);
    }
    if (resposta.Falha() != TFalhaDeRede::Nenhuma) {
        repetir = FalhaPassageira(resposta.Falha());
        return resposta.TextoDaFalha();
    }
    if (!resposta.TemCabecalho()) {
        return QStringLiteral("a resposta não é HTTP");
    }
    if (resposta.Status() < 200 || resposta.Status() > 299) {
        return recusado(resposta.Status());
    }
    const QString fim = recepcao.Concluir();
    // A compressed body cut short, with no length announced to tell.
    repetir = recepcao.comprimido && !recepcao.fimDoFluxo;
    return fim;
}

void TTransferencia::AoTerminar()
{
    m_vigia.stop();
    bool repetir = false;
    const bool recomecar = m_recomecar || (!m_validadorPedido.isEmpty() && m_resposta->Status() == 416);
    QString motivo = recomecar ? QString() : Avaliar(repetir);
    const bool gravacao = Destino().error() != QFileDevice::NoError;

    TRespostaHttp* resposta = std::exchange(m_resposta, nullptr);
    Calar(*resposta);
    m_transporte.Descartar(resposta);

    if (m_transporte.FInterrompido) {
        GuardarParaRetomar();
        m_escrita.reset();
        Terminar(TEstado::Falhou, QStringLiteral("interrompido"));
        return;
    }
    if (recomecar) {
        // Not a failure: the part cannot be continued, so the whole file is asked for.
        Esquecer();
        ComecarSemFalhar();
        return;
    }
    if (motivo.isEmpty()) {
        Confirmar();
        return;
    }
    const int tentativas = TConfiguracoes::RepositorioNovasTentativas();
    if (repetir && !gravacao && m_novasTentativas < tentativas) {
        GuardarParaRetomar();
        m_escrita.reset();
        const int pausaMs = TConfiguracoes::RepositorioPausaEntreTentativasMs() * (1 << (2 * m_novasTentativas));
        ++m_novasTentativas;
        rotuloDaPausa = TextoDaPausa(m_novasTentativas, tentativas, pausaMs);
        estado = TEstado::EmPausa;
        if (m_transporte.FMostrada == this && m_transporte.FProgresso != nullptr) {
            m_transporte.FProgresso->NomeArquivo(QString::fromUtf16(TTextosDownload::kRotuloArquivo) + arquivo.Nome +
                                                 QStringLiteral(" - ") + rotuloDaPausa);
        }
        m_pausa.start(pausaMs);
        return;
    }
    if (repetir && !gravacao) {
        // Kept for the next run, which asks only for the rest.
        GuardarParaRetomar();
    } else if (arquivo.Retomavel) {
        Esquecer();
    }
    m_escrita.reset();
    // A file this machine could not write (a full disk) is no fault of the server's.
    Terminar(TEstado::Falhou, motivo, gravacao ? TTipoDeFalha::Geral : TTipoDeFalha::Servidor);
}

void TTransferencia::Confirmar()
{
    try {
        if (!arquivo.Retomavel) {
            m_escrita->Confirmar();
            m_escrita.reset();
        } else {
            const bool gravado = Descarga() == TEscritaSegura::Descarga::EmLote ? m_parcial.IniciarDescargaDoResto()
                                                                                : TEscritaSegura::Duravel(m_parcial);
            if (!gravado) {
                throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                .arg(QDir::toNativeSeparators(Final()), m_parcial.errorString()));
            }
            m_parcial.close();
            // rename(2) and MoveFileEx replace the entry itself, as a safe write does.
            std::string motivo;
            if (Plataforma::ColocarNoLugar(CaminhoParaPlataforma(Parcial()), CaminhoParaPlataforma(Final()), motivo) !=
                Plataforma::Colocacao::Feita) {
                throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                .arg(QDir::toNativeSeparators(Final()), QString::fromStdString(motivo)));
            }
        }
    } catch (const EErro& erro) {
        Terminar(TEstado::Falhou, erro.Mensagem(), erro.Tipo(), true);
        return;
    }
    Terminar(TEstado::Concluida);
}

void TTransferencia::GuardarParaRetomar()
{
    if (!arquivo.Retomavel || !m_parcial.isOpen()) {
        return;
    }
    const qint64 bytes = m_recepcao ? m_recepcao->gravados : 0;
    const bool retomavel = !m_validador.isEmpty() && m_recepcao && !m_recepcao->comprimido && bytes > 0 &&
                           m_parcial.error() == QFileDevice::NoError;
    if (!retomavel || !TEscritaSegura::Duravel(m_parcial)) {
        // Nothing could continue it.
        Esquecer();
        return;
    }
    m_parcial.close();
    try {
        TEscritaSegura::Gravar(Retomada(), TextoDaRetomada(endereco, {m_validador, bytes}));
    } catch (const EErro&) {
        // Without its record the part is simply fetched again.
    }
}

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
    if (FCliente->Thread() == QThread::currentThread()) {
        // The answers use the client's connections.
        Cancelar();
    }
    // Made on a thread that downloaded earlier, its sockets go with that thread's next events.
    FCliente.reset();
}

void TTransporteHttps::Interromper()
{
    FInterrompido = true;
    QMutexLocker trava(&FTrava);
    if (FEspera != nullptr) {
        // The wait ends (also a pause between attempts), and with it every transfer under way.
        QMetaObject::invokeMethod(FEspera, &QEventLoop::quit, Qt::QueuedConnection);
    }
}

void TTransporteHttps::Descartar(TRespostaHttp* resposta)
{
    FDescartadas.push_back(resposta);
}

void TTransporteHttps::ApagarDescartadas()
{
    for (TRespostaHttp* resposta : std::exchange(FDescartadas, {})) {
        delete resposta;
    }
    if (FCliente) {
        FCliente->ApagarEncerradas();
    }
}

void TTransporteHttps::AoMudar(TTransferencia& transferencia)
{
    if (!transferencia.Terminada()) {
        return;
    }
    QMutexLocker trava(&FTrava);
    if (FEspera != nullptr && FMostrada == &transferencia) {
        FEspera->quit();
    }
}

TClienteHttp& TTransporteHttps::Cliente()
{
    if (FCliente && FCliente->Thread() != QThread::currentThread()) {
        FecharConexao();
    }
    if (!FTlsPronto) {
        FTls = ConfiguracaoTLS(true);
        FTlsPronto = true;
        if (FCliente) {
            FCliente->DefinirTls(FTls);
        }
    }
    if (!FCliente) {
        FCliente = std::make_unique<TClienteHttp>(FTls);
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
    DownloadArquivos(TArquivoRemoto{ACaminhoParaSalvarArquivo, ACaminhoDoArquivoRepositorio, ANomeArquivo,
                                    ATamanhoEsperado, false});
}

void TTransporteHttps::DownloadArquivos(const TArquivoRemoto& AArquivo)
{
    const int numero = Iniciar(AArquivo);
    FMostrada = FTransferencias.at(numero).get();
    if (FProgresso != nullptr) {
        FProgresso->Posicao(0);
    }
    Aguardar(numero);
}

int TTransporteHttps::Iniciar(const TArquivoRemoto& AArquivo)
{
    if (FInterrompido) {
        throw EAbortoSilencioso();
    }
    if (!FConexaoCriada) {
        throw ErroDeDownload(AArquivo.Nome, QStringLiteral("a conexão com o repositório não foi criada"),
                             AArquivo.PastaRemota, TTipoDeFalha::Geral);
    }
    if (!TListaDoModulo::NomeSimples(AArquivo.Nome)) {
        throw ErroDeDownload(AArquivo.Nome, QStringLiteral("nome de arquivo inválido"), AArquivo.PastaRemota,
                             TTipoDeFalha::Geral);
    }
    const QUrl endereco = Endereco(AArquivo.PastaRemota, AArquivo.Nome);
    if (!endereco.isValid() || endereco.scheme() != QStringLiteral("https") || endereco.host().isEmpty()) {
        throw ErroDeDownload(AArquivo.Nome, QStringLiteral("endereço inválido: %1").arg(endereco.toDisplayString()),
                             AArquivo.PastaRemota, TTipoDeFalha::Geral);
    }
    if (!QDir().mkpath(AArquivo.Pasta)) {
        throw EErro(QStringLiteral("Não foi possível criar a pasta %1.").arg(QDir::toNativeSeparators(AArquivo.Pasta)));
    }
    auto transferencia = std::make_unique<TTransferencia>(*this, AArquivo, endereco);
    transferencia->Comecar();
    const int numero = FProximaTransferencia++;
    FTransferencias.emplace(numero, std::move(transferencia));
    return numero;
}

void TTransporteHttps::Aguardar(int ATransferencia)
{
    const auto encontrada = FTransferencias.find(ATransferencia);
    if (encontrada == FTransferencias.end()) {
        return;
    }
    TTransferencia& transferencia = *encontrada->second;
    if (FMostrada != &transferencia) {
        FMostrada = &transferencia;
        if (FProgresso != nullptr) {
            FProgresso->Posicao(transferencia.posicao);
            if (transferencia.total > 0) {
                FProgresso->Maximo(transferencia.total);
            }
            if (transferencia.estado == TTransferencia::TEstado::EmPausa) {
                FProgresso->NomeArquivo(QString::fromUtf16(TTextosDownload::kRotuloArquivo) + transferencia.arquivo.Nome +
                                        QStringLiteral(" - ") + transferencia.rotuloDaPausa);
            }
        }
    }
    QEventLoop espera;
    {
        QMutexLocker trava(&FTrava);
        FEspera = &espera;
    }
    while (!transferencia.Terminada() && !FInterrompido) {
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    }
    {
        QMutexLocker trava(&FTrava);
        FEspera = nullptr;
    }
    ApagarDescartadas();
    if (FInterrompido) {
        Cancelar();
        throw EAbortoSilencioso();
    }
    const std::unique_ptr<TTransferencia> terminada = std::move(encontrada->second);
    FTransferencias.erase(encontrada);
    FMostrada = nullptr;
    if (terminada->estado == TTransferencia::TEstado::Falhou) {
        throw terminada->Erro();
    }
}

void TTransporteHttps::Cancelar()
{
    FMostrada = nullptr;
    FTransferencias.clear();
    ApagarDescartadas();
}

void TTransporteHttps::AtualizarProgresso(qint64 recebidos, qint64 total)
{
    if (FProgresso != nullptr) {
        FProgresso->Posicao(recebidos);
        FProgresso->Maximo(total > 0 ? total : 0);
    }
}
