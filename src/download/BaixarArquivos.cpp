#include "BaixarArquivos.h"

#include "Instalacao.h"
#include "support/TrabalhosEmAndamento.h"

#include "AmbienteZentraWeb.h"
#include "GravacaoEmLote.h"
#include "formatos/ListaDoModulo.h"
#include "ProgressoDoDownload.h"
#include "TextosDownload.h"
#include "support/Arquivo.h"
#include "formatos/Codificacao1252.h"
#include "support/ComparacaoDeVersoes.h"
#include "support/Configuracoes.h"
#include "support/Encerramento.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"
#include "support/FormatosRegionais.h"
#include "support/Log.h"
#include "support/Mensagens.h"
#include "support/Pastas.h"
#include "platform/Plataforma.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Letters A to Z only, as the ignore list is compared.
QString MinusculasAscii(QString texto)
{
    for (QChar& c : texto) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return texto;
}

// Size and date of a path, read once and only when asked: a run examines thousands of files,
// most of them with one look at the final copy. Dates are compared as instants, never through
// the local time zone, which would cost a look at the zone's file for every conversion.
class TCopia
{
public:
    explicit TCopia(const QString& caminho) : m_caminho(caminho) {}

    bool Existe() { return Examinar().existe; }
    // The published size and a time no older than the publication: a copy that needs nothing.
    bool Atual(qint64 tamanho, qint64 msDesdeEpoca)
    {
        return Examinar().existe && m_estado.tamanho == tamanho && m_estado.modificadoMs >= msDesdeEpoca;
    }

private:
    struct TEstado
    {
        bool existe = false;
        qint64 tamanho = -1;
        qint64 modificadoMs = 0;
    };

    const TEstado& Examinar()
    {
        if (m_lido || m_caminho.isEmpty()) {
            return m_estado;
        }
        m_lido = true;
#ifdef Q_OS_UNIX
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(m_caminho).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            m_estado = {true, static_cast<qint64>(info.st_size),
                        static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000};
        }
#else
        const QFileInfo info(m_caminho);
        if (info.isFile()) {
            m_estado = {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
        }
#endif
        return m_estado;
    }

    const QString& m_caminho;
    TEstado m_estado;
    bool m_lido = false;
};

// A list's dates are wall-clock times of the machine's zone, and a file's time an instant. On
// Windows Qt's local time goes through the C runtime, which follows a TZ variable of the
// environment when one is set (read in its own syntax, so a zone name of another system becomes
// some other offset) and keeps one set of daylight-saving rules for every year: a file older than
// the publication could pass for current. The system's own zone converts them there instead.
qint64 Instante(const QDateTime& data)
{
    std::int64_t ms = 0;
    if (data.timeSpec() == Qt::LocalTime && data.isValid() &&
        Plataforma::InstanteDaHoraLocal(data.date().year(), data.date().month(), data.date().day(),
                                        data.time().hour(), data.time().minute(), data.time().second(),
                                        data.time().msec(), ms)) {
        return ms;
    }
    return data.toMSecsSinceEpoch();
}

QString Trecho(const QString& linha)
{
    constexpr qsizetype kMaximo = 200;
    return linha.size() <= kMaximo ? linha : linha.left(kMaximo) + QStringLiteral("...");
}

QString Codigo(const QString& linhaDoModulo)
{
    return linhaDoModulo.section(QLatin1Char('='), 0, 0);
}

// A database file, in any spelling of its extension (on Windows every spelling names the same
// file), that exists: never replaced.
bool BancoDeDadosExistente(const QString& caminho)
{
    if (!caminho.contains(QStringLiteral(".fdb"), Qt::CaseInsensitive)) {
        return false;
    }
    const QFileInfo info(caminho);
    return info.exists() || info.isSymLink();
}

// The staging folder of a destination outside the application folder: a digest of its path, so
// a path of any length or spelling makes one plain name.
QString PastaDeDestinoExterno(const QString& pasta)
{
    QString chave = QDir::cleanPath(pasta);
#ifdef Q_OS_WIN
    chave = chave.toLower();
#endif
    return QString::fromLatin1(QCryptographicHash::hash(chave.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

TBaixarArquivos::TBaixarArquivos(const QString& AEmpresa, const QStringList& AModulos,
                                 IProgressoDoDownload* AProgresso)
    : FModulos(AModulos), FProgresso(AProgresso), FEmpresa(AEmpresa), FHTTP(AProgresso)
{
    for (const QString& linha : FModulos) {
        const QString codigo = Codigo(linha).toLower();
        if (!FVersaoEspecifica.contains(codigo)) {
            FVersaoEspecifica.insert(codigo, linha.section(QLatin1Char('='), 1));
        }
    }
    FHTTP.CriarConexao();
}

TBaixarArquivos::TBaixarArquivos(const QString& AEmpresa, const QStringList& AModulos)
    : TBaixarArquivos(AEmpresa, AModulos, nullptr)
{
}

TBaixarArquivos::~TBaixarArquivos()
{
    FHTTP.DestruirConexao();
}

void TBaixarArquivos::Interromper()
{
    FHTTP.Interromper();
}

QString TBaixarArquivos::NomeDaLista(const QString& ACodigo) const
{
    return ACodigo + QLatin1Char('_') + FEmpresa + QStringLiteral(".ini");
}

void TBaixarArquivos::Baixar()
{
    // A self-update's restart waits for the run under way.
    TTrabalhosEmAndamento::TRegistro trabalho;
    struct TAoTerminar
    {
        TBaixarArquivos& motor;
        ~TAoTerminar()
        {
            // The client belongs to this thread; it must not outlive the run here.
            motor.FHTTP.FecharConexao();
            motor.FHTTP.DefinirDescargaEmLote(false);
            if (motor.FProgresso != nullptr) {
                motor.FProgresso->RotulosVisiveis(false);
            }
        }
    } aoTerminar{*this};

    if (FProgresso != nullptr) {
        FProgresso->RotulosVisiveis(true);
        FProgresso->Posicao(0);
    }
    CriarPastaTemporaria();

    QString falha;
    TTipoDeFalha tipo = TTipoDeFalha::Geral;
    try {
        // What this run plans from must be what the last installation left whole; a batch it
        // finishes takes its download folder, this run's, along.
        if (RecuperarInstalacaoInterrompida(FEmpresa)) {
            CriarPastaTemporaria();
        }
        // The downloads are made durable in one batch by the installation, not one by one.
        TGravacaoEmLote::Iniciar(FPastaTemp);
        FHTTP.DefinirDescargaEmLote(true);
        for (const QString& modulo : std::as_const(FModulos)) {
            ProcessarModulo(Codigo(modulo));
        }
        if (FHTTP.Interrompido()) {
            return;
        }
        Instalar();
        return;
    } catch (const EAbortoSilencioso&) {
        return;
    } catch (const EErro& erro) {
        falha = erro.Mensagem();
        tipo = erro.Tipo();
    } catch (const std::exception& erro) {
        falha = QString::fromLocal8Bit(erro.what());
    } catch (...) {
        falha = QStringLiteral("Erro desconhecido durante o download.");
    }

    FFalha = falha;
    FTipoDaFalha = tipo;
    if (FProgresso != nullptr) {
        FProgresso->RotulosVisiveis(false);
    }
    ShowMessageBox(QString::fromUtf16(TTextosDownload::kAvisoDeFalha), QString::fromUtf16(kTituloPadrao),
                   TTipoMensagem::Aviso);
    try {
        TLog::Salvar(falha);
    } catch (const std::exception&) {
        // The user was told already; a log that cannot be written has nowhere else to go.
    }
}

void TBaixarArquivos::Instalar()
{
    TPlanoDeInstalacao plano;
    plano.PastaTemp = FPastaTemp;
    for (const QString& modulo : std::as_const(FModulos)) {
        plano.Modulos << Codigo(modulo);
        const QString publicada = FVersoesPublicadas.value(Codigo(modulo));
        if (!publicada.isEmpty()) {
            plano.VersoesPublicadas.insert(Codigo(modulo), publicada);
        }
    }
    plano.Arquivos = FArquivos;
    EtapaDeInstalacao()(plano, FInstalarBancoDeDados);
}

bool TBaixarArquivos::RecuperarInstalacaoInterrompida(const QString& AEmpresa)
{
    QString pasta;
    if (TListaDoModulo::NomeSimples(AEmpresa)) {
        pasta = TPastas::Temporaria() + TBaixarArquivos(AEmpresa, {}).NomeDaPastaTemporaria();
    }
    return ::TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(pasta);
}

TBaixarArquivos::TEtapaDeInstalacao& TBaixarArquivos::EtapaDeInstalacao()
{
    static TEtapaDeInstalacao etapa = [](const TPlanoDeInstalacao& plano, const std::function<void()>& instalarBancoDeDados) {
        ::TEtapaDeInstalacao(plano, TMaquinaDaInstalacao::Real(instalarBancoDeDados)).Executar();
    };
    return etapa;
}

void TBaixarArquivos::IncluirNaInstalacao(const QString& origem, const QString& destino)
{
    const auto existente = FIndiceDosArquivos.constFind(destino);
    if (existente != FIndiceDosArquivos.cend()) {
        // Two lists naming one file: the later list's copy is the one staged.
        FArquivos[*existente].origem = origem;
        return;
    }
    FIndiceDosArquivos.insert(destino, FArquivos.size());
    FArquivos.push_back({origem, destino});
}

QString TBaixarArquivos::NomeDaPastaTemporaria() const
{
    QString aplicacao = QFileInfo(TPastas::Aplicacao()).canonicalFilePath();
    if (aplicacao.isEmpty()) {
        aplicacao = QDir::cleanPath(TPastas::Aplicacao());
    }
#ifdef Q_OS_WIN
    // Every spelling of a path names the same folder there.
    aplicacao = QDir::toNativeSeparators(aplicacao).toLower();
#endif
    const QByteArray resumo = QCryptographicHash::hash(aplicacao.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QString::fromUtf16(TTextosDownload::kPastaDaInstalacao) + FEmpresa + QLatin1Char('-') + QString::fromLatin1(resumo);
}

void TBaixarArquivos::CriarPastaTemporaria()
{
    try {
        if (!TListaDoModulo::NomeSimples(FEmpresa)) {
            throw EErro(QStringLiteral("Código de empresa inválido."));
        }
        const QString pasta = TPastas::Temporaria() + NomeDaPastaTemporaria();
        // What lies there gets installed: in a temporary folder other users share, one of them may
        // have made it first.
        TPastas::PrepararPastaPrivada(pasta);
        FPastaTemp = pasta;
    } catch (const EErro& erro) {
        throw EErro(QString::fromUtf16(TTextosDownload::kErroPastaTemporaria) + QStringLiteral("\r\n") + erro.Mensagem());
    } catch (const std::exception&) {
        throw EErro(QString::fromUtf16(TTextosDownload::kErroPastaTemporaria));
    }
}

TResultadoDaReposicao TBaixarArquivos::BaixarArquivosDeReposicao()
{
    // The pass writes into the application folder: a self-update's restart waits for it.
    TTrabalhosEmAndamento::TRegistro trabalho;
    FReposicao = {};
    // Connected before the flag is read, so a quit asked at any moment stops the pass.
    struct TAoTerminar
    {
        TBaixarArquivos& motor;
        QMetaObject::Connection encerramento;
        ~TAoTerminar()
        {
            QObject::disconnect(encerramento);
            // The client belongs to this thread; it must not outlive the pass here.
            motor.FHTTP.FecharConexao();
        }
    } aoTerminar{*this, QObject::connect(&TEncerramento::Instancia(), &TEncerramento::Pedido,
                                         &TEncerramento::Instancia(), [this] { Interromper(); },
                                         Qt::DirectConnection)};
    if (TEncerramento::Solicitado()) {
        Interromper();
    }

    QString falha;
    try {
        RecuperarInstalacaoInterrompida(FEmpresa);
        for (const QString& modulo : std::as_const(FModulos)) {
            ProcessarModulo(Codigo(modulo), true);
            ++FReposicao.ModulosVerificados;
        }
    } catch (const EAbortoSilencioso&) {
        FReposicao.Interrompida = true;
    } catch (const EErro& erro) {
        falha = erro.Mensagem();
        FReposicao.TipoDaFalha = erro.Tipo();
    } catch (const std::exception& erro) {
        falha = QString::fromLocal8Bit(erro.what());
    } catch (...) {
        falha = QStringLiteral("Erro desconhecido durante a verificação.");
    }
    if (FHTTP.Interrompido()) {
        // A transfer cut by the quit fails like any other; it is the quit that stopped the pass.
        FReposicao.Interrompida = true;
        falha.clear();
    }
    if (!falha.isEmpty()) {
        FReposicao.Falha = falha;
        TLog::SalvarSemFalhar(QString::fromUtf16(TTextosDownload::kPrefixoDaReposicao) + falha);
    }
    return FReposicao;
}

bool TBaixarArquivos::ExcluidoDaReposicao(const QString& ANome)
{
    for (const char16_t* nome : TTextosDownload::kExecutaveisEspecificos) {
        if (ANome == QStringView(nome)) {
            return true;
        }
    }
    for (const char16_t* nome : TTextosDownload::kNomesDoPrograma) {
        if (ANome == QStringView(nome)) {
            return true;
        }
    }
    return false;
}

void TBaixarArquivos::ProcessarListaDeReposicao(const QString& ACodigo, const QStringList& ALinhas)
{
    const qsizetype total = ALinhas.size() - TListaDoModulo::kLinhasDeCabecalho;
    const TLeitorDeDataHora leitorDeData = TFormatosRegionais::LeitorDeDataHora();
    const QString aplicacao = TPastas::Aplicacao();
    const QString contador = QStringLiteral("(%1 - %2 de %3)");
    const QString rotuloArquivo = QString::fromUtf16(TTextosDownload::kRotuloArquivo);

    for (qsizetype i = TListaDoModulo::kLinhasDeCabecalho; i < ALinhas.size(); ++i) {
        const QString& linha = ALinhas[i];
        const auto malformada = [&](const QString& motivo) {
            return EErro(QStringLiteral("Linha %1 da lista %2 inválida: %3\r\n%4")
                             .arg(i + 1)
                             .arg(NomeDaLista(ACodigo), motivo, Trecho(linha)));
        };
        // An excluded name is passed over before the rest of its line is read.
        const QStringList campos = TListaDoModulo::Campos(linha);
        if (campos.size() >= 5 && ExcluidoDaReposicao(campos[1])) {
            continue;
        }
        TArquivoDoModulo arquivo;
        try {
            arquivo = TListaDoModulo::LerLinha(linha, leitorDeData);
        } catch (const EErro& erro) {
            throw malformada(erro.Mensagem());
        }
        const std::optional<QString> pasta = TListaDoModulo::ResolverDestino(arquivo.Destino, aplicacao);
        if (!pasta) {
            throw malformada(QStringLiteral("pasta de destino inválida: \"%1\"").arg(Trecho(arquivo.Destino)));
        }
        ++FReposicao.ArquivosVerificados;
        if (FProgresso != nullptr) {
            FProgresso->Contador(
                contador.arg(ACodigo).arg(i - TListaDoModulo::kLinhasDeCabecalho + 1).arg(total));
            FProgresso->NomeArquivo(rotuloArquivo + arquivo.Nome);
        }
        // No temporary folder: the final copy alone decides. The module's own version (the
        // specific-version folder) is irrelevant here, since executables are never fetched.
        const QString final = *pasta + QLatin1Char('/') + arquivo.Nome;
        if (PrecisaBaixar(final, QString(), arquivo.Data, arquivo.Tamanho)) {
            BaixarArquivo(*pasta, arquivo.PastaRemota, arquivo.Nome, arquivo.Tamanho);
            FReposicao.Substituidos << final;
        }
    }
}

void TBaixarArquivos::ProcessarModulo(const QString& ACodigo, bool reposicao)
{
    if (!TListaDoModulo::NomeSimples(ACodigo)) {
        throw EErro(QStringLiteral("Código de módulo inválido: \"%1\".").arg(Trecho(ACodigo)));
    }
    const QString lista = TPastas::Aplicacao() + NomeDaLista(ACodigo);
    struct TApagarLista
    {
        const QString& caminho;
        ~TApagarLista() { QFile::remove(caminho); }
    } apagar{lista};

    BaixarListaDoModulo(ACodigo);
    QFile arquivo(lista);
    if (!arquivo.exists()) {
        return;
    }
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(QStringLiteral("Não foi possível ler a lista %1: %2")
                        .arg(QDir::toNativeSeparators(lista), arquivo.errorString()));
    }
    const QStringList linhas = TListaDoModulo::Linhas(arquivo.readAll());
    arquivo.close();
    if (reposicao) {
        ProcessarListaDeReposicao(ACodigo, linhas);
    } else {
        ProcessarListaDoModulo(ACodigo, linhas);
    }
}

void TBaixarArquivos::BaixarListaDoModulo(const QString& ACodigo)
{
    FHTTP.DownloadArquivos(TPastas::Aplicacao(), QString::fromUtf16(TTextosDownload::kPastaDasListas),
                           NomeDaLista(ACodigo));
}

void TBaixarArquivos::ProcessarListaDoModulo(const QString& ACodigo, const QStringList& ALinhas)
{
    FFalhaNaTransferencia = false;
    try {
        PercorrerLista(ACodigo, ALinhas);
        Esvaziar();
    } catch (...) {
        if (!FFalhaNaTransferencia) {
            // A line that stops the walk comes after the files above it, which arrive (or fail)
            // first, as they did one after the other.
            try {
                Esvaziar();
            } catch (...) {
                CancelarTransferencias();
                throw;
            }
        }
        CancelarTransferencias();
        throw;
    }
}

void TBaixarArquivos::PercorrerLista(const QString& ACodigo, const QStringList& ALinhas)
{
    const qsizetype total = ALinhas.size() - TListaDoModulo::kLinhasDeCabecalho;
    const TLeitorDeDataHora leitorDeData = TFormatosRegionais::LeitorDeDataHora();
    const QString aplicacao = TPastas::Aplicacao();
    const QString contador = QStringLiteral("(%1 - %2 de %3)");
    const QString rotuloArquivo = QString::fromUtf16(TTextosDownload::kRotuloArquivo);
    QHash<QString, std::pair<std::optional<QString>, std::optional<QString>>> destinos;
    QHash<qint64, qint64> instantes;
    const bool executavelDesatualizado = ExecutavelDesatualizado(ACodigo);
    const QString executavelDoModulo =
        QDir::cleanPath(QDir::fromNativeSeparators(aplicacao + ACodigo + QString::fromUtf16(TArquivo::kExtensaoDoModulo)));

    for (qsizetype i = TListaDoModulo::kLinhasDeCabecalho; i < ALinhas.size(); ++i) {
        const QString& linha = ALinhas[i];
        const auto malformada = [&](const QString& motivo) {
            return EErro(QStringLiteral("Linha %1 da lista %2 inválida: %3\r\n%4")
                             .arg(i + 1)
                             .arg(NomeDaLista(ACodigo), motivo, Trecho(linha)));
        };

        TArquivoDoModulo arquivo;
        try {
            arquivo = TListaDoModulo::LerLinha(linha, leitorDeData);
        } catch (const EErro& erro) {
            throw malformada(erro.Mensagem());
        }
        AbrirPasso(contador.arg(ACodigo).arg(i - TListaDoModulo::kLinhasDeCabecalho + 1).arg(total),
                   rotuloArquivo + arquivo.Nome);

        // A list names few destinations and dates for many files: each is worked out once.
        auto destino = destinos.constFind(arquivo.Destino);
        if (destino == destinos.cend()) {
            const std::optional<QString> local = TListaDoModulo::ResolverDestino(arquivo.Destino, aplicacao);
            std::optional<QString> temporaria;
            if (arquivo.Destino.contains(QString::fromUtf16(TListaDoModulo::kMarcadorDaAplicacao), Qt::CaseInsensitive)) {
                temporaria = TListaDoModulo::ResolverDestino(arquivo.Destino, FPastaTemp);
            } else if (local) {
                // A folder outside the application's is staged like any other and written only by
                // the installation, all or nothing: a folder of its own per destination.
                temporaria = FPastaTemp + QStringLiteral("/.destinos/") + PastaDeDestinoExterno(*local);
            }
            destino = destinos.insert(arquivo.Destino, {local, temporaria});
        }
        const auto& [pastaLocal, pastaTemporaria] = *destino;
        if (!pastaLocal || !pastaTemporaria) {
            throw malformada(
                QStringLiteral("pasta de destino inválida: \"%1\"").arg(Trecho(arquivo.Destino)));
        }
        const qint64 dataLocal =
            arquivo.Data.date().toJulianDay() * 86400000 + arquivo.Data.time().msecsSinceStartOfDay();
        auto data = instantes.constFind(dataLocal);
        if (data == instantes.cend()) {
            data = instantes.insert(dataLocal, Instante(arquivo.Data));
        }
        const QString remota = PastaRemotaDoArquivo(arquivo.PastaRemota, arquivo.Nome);
        const QString final = *pastaLocal + QLatin1Char('/') + arquivo.Nome;
        const QString temporario = *pastaTemporaria + QLatin1Char('/') + arquivo.Nome;
        // The list publishes the general executable's size; the customer's own version is another
        // file, proved by the whole transfer and by the version it reads once staged.
        const qint64 tamanhoEsperado = remota == arquivo.PastaRemota ? arquivo.Tamanho : -1;
        // Two lines naming one staged file: the second decides once the first arrived.
        if (FCaminhosEmAndamento.contains(ChaveDoCaminho(temporario))) {
            AguardarTransferencias();
        }

        // The module's own executable while it reads older than published: its size and date
        // prove nothing (a rebuild of the old version can match both), so only a staged copy that
        // already reads the published version spares the transfer.
        if (executavelDesatualizado &&
            QDir::cleanPath(QDir::fromNativeSeparators(final)).compare(executavelDoModulo, Qt::CaseInsensitive) == 0) {
            if (!(TCopia(temporario).Atual(arquivo.Tamanho, *data) &&
                  !TComparacaoDeVersoes::Menor(TArquivo::VersaoDoArquivo(temporario), FVersoesPublicadas.value(ACodigo)))) {
                Buscar(*pastaTemporaria, remota, arquivo.Nome, tamanhoEsperado, temporario);
            }
            IncluirNaInstalacao(temporario, final);
            continue;
        }
        if (PrecisaBaixar(final, temporario, *data, arquivo.Tamanho)) {
            Buscar(*pastaTemporaria, remota, arquivo.Nome, tamanhoEsperado, temporario);
            IncluirNaInstalacao(temporario, final);
        } else if (!BancoDeDadosExistente(final) && !TCopia(final).Atual(arquivo.Tamanho, *data) &&
                   TCopia(temporario).Atual(arquivo.Tamanho, *data)) {
            // Fetched by an earlier run that did not finish: installed now, as this list names it.
            IncluirNaInstalacao(temporario, final);
        }
    }
}

void TBaixarArquivos::AbrirPasso(const QString& contador, const QString& nome)
{
    FPassoAberto = false;
    Avancar();
    TPasso passo;
    passo.contador = contador;
    passo.nome = nome;
    FPassos.push_back(std::move(passo));
    FPassoAberto = true;
    Avancar();
}

void TBaixarArquivos::Buscar(const QString& APasta, const QString& APastaRemota, const QString& ANome, qint64 ATamanho,
                             const QString& ACaminho)
{
    try {
        while (FEmAndamento >= TTransporteHttps::kTransferenciasSimultaneas) {
            RetirarPrimeiro();
        }
        const int transferencia = FHTTP.Iniciar(TArquivoRemoto{APasta, APastaRemota, ANome, ATamanho, true});
        FPassos.back().transferencia = transferencia;
        FPassos.back().caminho = ChaveDoCaminho(ACaminho);
        ++FCaminhosEmAndamento[FPassos.back().caminho];
        ++FEmAndamento;
        Avancar();
    } catch (...) {
        if (!FFalhaNaTransferencia) {
            // This file could not even start: the ones before it come first.
            AguardarTransferencias();
            FFalhaNaTransferencia = true;
        }
        throw;
    }
}

void TBaixarArquivos::Avancar()
{
    while (!FPassos.empty()) {
        TPasso& passo = FPassos.front();
        if (!passo.anunciado) {
            passo.anunciado = true;
            if (FProgresso != nullptr) {
                FProgresso->Contador(passo.contador);
                FProgresso->NomeArquivo(passo.nome);
            }
        }
        if (passo.transferencia != 0 || (FPassoAberto && FPassos.size() == 1)) {
            return;
        }
        FPassos.pop_front();
    }
}

void TBaixarArquivos::RetirarPrimeiro()
{
    const TPasso passo = FPassos.front();
    FPassos.pop_front();
    --FEmAndamento;
    if (--FCaminhosEmAndamento[passo.caminho] <= 0) {
        FCaminhosEmAndamento.remove(passo.caminho);
    }
    try {
        FHTTP.Aguardar(passo.transferencia);
    } catch (...) {
        FFalhaNaTransferencia = true;
        throw;
    }
    Avancar();
}

void TBaixarArquivos::AguardarTransferencias()
{
    while (FEmAndamento > 0) {
        RetirarPrimeiro();
    }
}

void TBaixarArquivos::Esvaziar()
{
    FPassoAberto = false;
    Avancar();
    AguardarTransferencias();
}

void TBaixarArquivos::CancelarTransferencias()
{
    FHTTP.Cancelar();
    FPassos.clear();
    FPassoAberto = false;
    FEmAndamento = 0;
    FCaminhosEmAndamento.clear();
}

QString TBaixarArquivos::ChaveDoCaminho(const QString& caminho)
{
    // Lower case everywhere: a false match costs only a wait.
    return QDir::cleanPath(QDir::fromNativeSeparators(caminho)).toLower();
}

bool TBaixarArquivos::ExecutavelDesatualizado(const QString& codigo) const
{
    const QString publicada = FVersoesPublicadas.value(codigo);
    return !publicada.isEmpty() && TComparacaoDeVersoes::Menor(TArquivo::Versao(codigo, QString()), publicada);
}

QString TBaixarArquivos::PastaRemotaDoArquivo(const QString& pastaRemota, const QString& nome) const
{
    bool especifico = false;
    for (const char16_t* executavel : TTextosDownload::kExecutaveisEspecificos) {
        if (nome == QStringView(executavel)) {
            especifico = true;
            break;
        }
    }
    if (!especifico || FVersaoEspecifica.value(nome.left(2).toLower()) != QStringLiteral("S")) {
        return pastaRemota;
    }
    QString pasta = pastaRemota;
    return pasta.replace(QString::fromUtf16(TTextosDownload::kPastaDeExecutaveis),
                         QString::fromUtf16(TTextosDownload::kPastaDeEspecificos), Qt::CaseInsensitive);
}

QStringList TBaixarArquivos::ListaDeIgnorados()
{
    const QString caminho = TConfiguracoes::ListaArquivosIgnorados();
    if (!QFileInfo::exists(caminho)) {
        QByteArray conteudo;
        for (const char16_t* fragmento : TTextosDownload::kIgnoradosIniciais) {
            conteudo += TCodificacao1252::Codificar(QString::fromUtf16(fragmento)) + "\r\n";
        }
        // No folder is made for it: where the list's folder is missing, the run stops.
        TEscritaSegura::Gravar(caminho, conteudo);
    }
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(QStringLiteral("Não foi possível ler a lista de arquivos ignorados %1: %2")
                        .arg(QDir::toNativeSeparators(caminho), arquivo.errorString()));
    }
    return TListaDoModulo::Linhas(arquivo.readAll());
}

bool TBaixarArquivos::PrecisaBaixar(const QString& L, const QString& T, const QDateTime& D, qint64 S) const
{
    return PrecisaBaixar(L, T, Instante(D), S);
}

bool TBaixarArquivos::PrecisaBaixar(const QString& L, const QString& T, qint64 D, qint64 S) const
{
    if (TAmbienteZentraWeb::Validar()) {
        // Read again for every file, so an edit during a long run takes effect at once.
        const QString final = MinusculasAscii(L);
        for (const QString& fragmento : ListaDeIgnorados()) {
            if (!fragmento.trimmed().isEmpty() && final.contains(MinusculasAscii(fragmento))) {
                return false;
            }
        }
    }
    // An existing database is never replaced.
    if (BancoDeDadosExistente(L)) {
        return false;
    }
    // Size and date are judged copy by copy: a final copy of the right size but old and a staged
    // one that is new but of another size make no current file between them.
    return !(TCopia(L).Atual(S, D) || TCopia(T).Atual(S, D));
}

void TBaixarArquivos::BaixarArquivo(const QString& APasta, const QString& APastaRemota, const QString& ANome, qint64 ATamanho)
{
    FHTTP.DownloadArquivos(APasta, APastaRemota, ANome, ATamanho);
}
