#include "Atualizacao.h"

#include "Aplicacao.h"
#include "download/TransporteHttps.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"
#include "escrita/CaminhoNativo.h"
#include "support/Configuracoes.h"
#include "support/Encerramento.h"
#include "escrita/EscritaSegura.h"
#include "support/Espera.h"
#include "escrita/Excecoes.h"
#include "support/Log.h"
#include "support/Pastas.h"
#include "support/Relogio.h"
#include "support/TrabalhosEmAndamento.h"
#include "webservices/Servicos.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace {

using namespace TTextosAtualizacao;

QString Texto(const char16_t* t) { return QString::fromUtf16(t); }

TAtualizacao::TGanchos& Ganchos()
{
    static TAtualizacao::TGanchos ganchos;
    return ganchos;
}

std::atomic<bool> g_emAndamento{false};

QString Sobra(int indice)
{
    const QString antigo = TAplicacao::Programa() + Texto(kSufixoAntigo);
    return indice == 0 ? antigo : antigo + QString::number(indice);
}

// Where the new program is written whole before it takes the program's name.
QString ProgramaNovo() { return TAplicacao::Programa() + Texto(kSufixoNovo); }

bool Existe(const QString& caminho) { return QFileInfo::exists(caminho) || QFileInfo(caminho).isSymLink(); }

bool NaThreadDaInterface()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The transfer runs on the task pool while the window keeps handling events; its error comes
// back here, so no exception crosses the event loop.
void Baixar(const QString& pasta)
{
    const QString endereco = QStringLiteral("https://") + TConfiguracoes::RepositorioHost() + Texto(kPastaNoRepositorio);
    QString erro;
    bool abortado = false;
    const auto baixar = [&] {
        try {
            TTransporteHttps transporte;
            // "Sair" ends the transfer at once, whenever it is asked: connected before the flag
            // is read, so no moment in between escapes both.
            struct TAoTerminar
            {
                TTransporteHttps& transporte;
                QMetaObject::Connection encerramento;
                ~TAoTerminar()
                {
                    QObject::disconnect(encerramento);
                    transporte.FecharConexao();
                    transporte.DestruirConexao();
                }
            } aoTerminar{transporte, QObject::connect(&TEncerramento::Instancia(), &TEncerramento::Pedido,
                                                      &TEncerramento::Instancia(),
                                                      [&transporte] { transporte.Interromper(); }, Qt::DirectConnection)};
            if (TEncerramento::Solicitado()) {
                transporte.Interromper();
            }
            transporte.CriarConexaoSemPath();
            try {
                transporte.DownloadArquivos(pasta, endereco, Texto(kArquivoPublicado));
            } catch (const EErro&) {
                // A transfer cut by the quit fails like any other; it is the quit that ended it.
                if (transporte.Interrompido()) {
                    throw EAbortoSilencioso();
                }
                throw;
            }
        } catch (const EErro& e) {
            erro = e.Mensagem();
        } catch (const EAbortoSilencioso&) {
            abortado = true;
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
        }
    };
    if (NaThreadDaInterface()) {
        AguardarTarefa(QtConcurrent::run(baixar));
    } else {
        baixar();
    }
    if (abortado) {
        throw EAbortoSilencioso();
    }
    if (!erro.isEmpty()) {
        throw EErro(erro);
    }
}

// Reads little- or big-endian numbers at file offsets; any read past the end marks the file as
// short, which is all a cut download needs to be recognised by.
class TLeitorDeCabecalhos
{
public:
    explicit TLeitorDeCabecalhos(const QString& caminho) : m_arquivo(caminho) {}

    bool Abrir()
    {
        if (!m_arquivo.open(QIODevice::ReadOnly)) {
            return false;
        }
        m_tamanho = static_cast<quint64>(m_arquivo.size());
        return true;
    }

    quint64 Tamanho() const { return m_tamanho; }
    bool Curto() const { return m_curto; }
    void Grande(bool grande) { m_grande = grande; }

    QByteArray Bytes(quint64 inicio, int quantos)
    {
        if (!Cabe(inicio, static_cast<quint64>(quantos)) || !m_arquivo.seek(static_cast<qint64>(inicio))) {
            m_curto = true;
            return QByteArray(quantos, '\0');
        }
        QByteArray lidos = m_arquivo.read(quantos);
        if (lidos.size() != quantos) {
            m_curto = true;
            lidos.resize(quantos, '\0');
        }
        return lidos;
    }

    quint64 Numero(quint64 inicio, int bytes)
    {
        const QByteArray lidos = Bytes(inicio, bytes);
        quint64 valor = 0;
        for (int i = 0; i < bytes; ++i) {
            const int indice = m_grande ? i : bytes - 1 - i;
            valor = (valor << 8) | static_cast<quint8>(lidos.at(indice));
        }
        return valor;
    }

    // Whether [inicio, inicio + quantos) lies inside the file, without overflow.
    bool Cabe(quint64 inicio, quint64 quantos) const { return inicio <= m_tamanho && quantos <= m_tamanho - inicio; }

    void Exigir(quint64 inicio, quint64 quantos)
    {
        if (!Cabe(inicio, quantos)) {
            m_curto = true;
        }
    }

private:
    QFile m_arquivo;
    quint64 m_tamanho = 0;
    bool m_curto = false;
    bool m_grande = false;
};

// Every segment and section an ELF file declares lies inside it.
[[maybe_unused]] bool ElfCompleto(TLeitorDeCabecalhos& f)
{
    const QByteArray ident = f.Bytes(0, 16);
    const bool de64 = ident.at(4) == 2;
    if ((ident.at(4) != 1 && !de64) || (ident.at(5) != 1 && ident.at(5) != 2)) {
        return false;
    }
    f.Grande(ident.at(5) == 2);
    const int palavra = de64 ? 8 : 4;
    const quint64 phoff = f.Numero(de64 ? 0x20 : 0x1C, palavra);
    const quint64 shoff = f.Numero(de64 ? 0x28 : 0x20, palavra);
    const quint64 phentsize = f.Numero(de64 ? 0x36 : 0x2A, 2);
    const quint64 phnum = f.Numero(de64 ? 0x38 : 0x2C, 2);
    const quint64 shentsize = f.Numero(de64 ? 0x3A : 0x2E, 2);
    const quint64 shnum = f.Numero(de64 ? 0x3C : 0x30, 2);
    f.Exigir(phoff, phentsize * phnum);
    f.Exigir(shoff, shentsize * shnum);
    for (quint64 i = 0; i < phnum && !f.Curto(); ++i) {
        const quint64 base = phoff + i * phentsize;
        const quint64 offset = f.Numero(base + (de64 ? 8 : 4), palavra);
        const quint64 tamanho = f.Numero(base + (de64 ? 0x20 : 0x10), palavra);
        f.Exigir(offset, tamanho);
    }
    constexpr quint64 kSemBytes = 8; // SHT_NOBITS occupies no room in the file
    for (quint64 i = 0; i < shnum && !f.Curto(); ++i) {
        const quint64 base = shoff + i * shentsize;
        if (f.Numero(base + 4, 4) == kSemBytes) {
            continue;
        }
        const quint64 offset = f.Numero(base + (de64 ? 0x18 : 0x10), palavra);
        const quint64 tamanho = f.Numero(base + (de64 ? 0x20 : 0x14), palavra);
        f.Exigir(offset, tamanho);
    }
    return !f.Curto();
}

// Every section of a PE file lies inside it.
[[maybe_unused]] bool PeCompleto(TLeitorDeCabecalhos& f)
{
    const quint64 pe = f.Numero(0x3C, 4);
    if (f.Bytes(pe, 4) != QByteArray("PE\0\0", 4)) {
        return false;
    }
    const quint64 secoes = f.Numero(pe + 6, 2);
    const quint64 opcional = f.Numero(pe + 20, 2);
    const quint64 tabela = pe + 24 + opcional;
    f.Exigir(tabela, secoes * 40);
    for (quint64 i = 0; i < secoes && !f.Curto(); ++i) {
        const quint64 tamanho = f.Numero(tabela + i * 40 + 16, 4);
        const quint64 offset = f.Numero(tabela + i * 40 + 20, 4);
        f.Exigir(offset, tamanho);
    }
    return !f.Curto();
}

// A program of this platform, whole: its headers say how long it is, and it is that long.
bool ExecutavelCompleto(const QString& caminho)
{
    TLeitorDeCabecalhos f(caminho);
    if (!QFileInfo(caminho).isFile() || !f.Abrir()) {
        return false;
    }
#ifdef Q_OS_WIN
    return f.Bytes(0, 2) == "MZ" && PeCompleto(f);
#else
    return f.Bytes(0, 4) == "\x7F" "ELF" && ElfCompleto(f);
#endif
}

// What the system's loader looks at before it runs a program. A whole program for another
// processor (or, on Windows, a console program in place of the windowed one) would be put in
// place and then fail to start, so it must match the program that is running now.
struct TTipoDeExecutavel
{
    quint64 maquina = 0;
    quint64 classe = 0;     // ELF: 1 (32 bits) or 2 (64 bits); PE: the optional header's magic
    quint64 ordem = 0;      // ELF: 1 little endian, 2 big endian
    quint64 subsistema = 0; // PE only
    bool executavel = false;

    QString Descricao() const
    {
#ifdef Q_OS_WIN
        return QStringLiteral("máquina 0x%1, cabeçalho 0x%2, subsistema %3")
            .arg(maquina, 4, 16, QLatin1Char('0'))
            .arg(classe, 3, 16, QLatin1Char('0'))
            .arg(subsistema);
#else
        return QStringLiteral("máquina %1, %2 bits, %3%4")
            .arg(maquina)
            .arg(classe == 2 ? 64 : classe == 1 ? 32 : 0)
            .arg(ordem == 2 ? QStringLiteral("big endian") : QStringLiteral("little endian"),
                 executavel ? QString() : QStringLiteral(", não executável"));
#endif
    }
    bool operator==(const TTipoDeExecutavel&) const = default;
};

TTipoDeExecutavel TipoDoArquivo(const QString& caminho)
{
    TTipoDeExecutavel tipo;
    TLeitorDeCabecalhos f(caminho);
    if (!f.Abrir()) {
        return tipo;
    }
#ifdef Q_OS_WIN
    const quint64 pe = f.Numero(0x3C, 4);
    tipo.maquina = f.Numero(pe + 4, 2);
    tipo.classe = f.Numero(pe + 24, 2);
    const quint64 opcional = f.Numero(pe + 20, 2);
    // The subsystem stands at the same place in PE32 and PE32+ headers.
    tipo.subsistema = opcional >= 70 ? f.Numero(pe + 24 + 68, 2) : 0;
    const quint64 caracteristicas = f.Numero(pe + 22, 2);
    constexpr quint64 kImagemExecutavel = 0x0002;
    constexpr quint64 kBiblioteca = 0x2000;
    tipo.executavel = (caracteristicas & kImagemExecutavel) != 0 && (caracteristicas & kBiblioteca) == 0;
#else
    const QByteArray ident = f.Bytes(0, 16);
    tipo.classe = static_cast<quint8>(ident.at(4));
    tipo.ordem = static_cast<quint8>(ident.at(5));
    f.Grande(tipo.ordem == 2);
    const quint64 eType = f.Numero(16, 2);
    constexpr quint64 kExecutavel = 2;
    constexpr quint64 kPosicional = 3; // position-independent programs, as GCC builds them
    tipo.executavel = eType == kExecutavel || eType == kPosicional;
    tipo.maquina = f.Numero(18, 2);
#endif
    if (f.Curto()) {
        return {};
    }
    return tipo;
}

// The running program's own type. On Windows it is what this build is (the test programs that
// run this code are console programs; the program itself is windowed); elsewhere the running
// image itself says it, whatever processor this was built for.
TTipoDeExecutavel TipoDoProgramaEmExecucao()
{
#ifdef Q_OS_WIN
    TTipoDeExecutavel tipo;
#if defined(_M_X64) || defined(__x86_64__)
    tipo.maquina = 0x8664;
    tipo.classe = 0x20B;
#elif defined(_M_ARM64) || defined(__aarch64__)
    tipo.maquina = 0xAA64;
    tipo.classe = 0x20B;
#else
    tipo.maquina = 0x014C;
    tipo.classe = 0x10B;
#endif
    tipo.subsistema = 2; // Windows GUI
    tipo.executavel = true;
    return tipo;
#else
    return TipoDoArquivo(QStringLiteral("/proc/self/exe"));
#endif
}

// A published file that reads another version will read it at every check: it is refused until
// another version is published, as a program that does not start is.
class EVersaoDiferente : public EErro
{
public:
    using EErro::EErro;
};

// Downloaded code is never put in place unchecked: it must be a whole program of this platform
// that carries the very version the web API published.
void ConferirBaixado(const QString& baixado, const QString& publicada)
{
    if (!ExecutavelCompleto(baixado)) {
        throw EErro(QStringLiteral("o arquivo baixado não é um programa completo: ") + baixado);
    }
    const TTipoDeExecutavel esperado = TipoDoProgramaEmExecucao();
    const TTipoDeExecutavel recebido = TipoDoArquivo(baixado);
    if (!esperado.executavel || !(recebido == esperado)) {
        throw EErro(QStringLiteral("o arquivo baixado não é um programa desta máquina: ") + recebido.Descricao() +
                    QStringLiteral(" em vez de ") + esperado.Descricao());
    }
    const QString versao = TArquivo::VersaoDoArquivo(baixado);
    if (versao != publicada) {
        throw EVersaoDiferente(QStringLiteral("o arquivo baixado traz a versão ") + versao +
                               QStringLiteral(" e não a versão publicada ") + publicada);
    }
#ifdef Q_OS_WIN
    // With no signer configured an unsigned published file still updates, as it always did.
    const QString assinante =
        TConfiguracoes::Ler(QStringLiteral("Atualizacao"), QStringLiteral("Assinante"), QString()).trimmed();
    std::string motivo;
    if (!assinante.isEmpty() && !Plataforma::AssinaturaConfere(baixado.toStdString(), assinante.toStdString(), motivo)) {
        throw EErro(QStringLiteral("o arquivo baixado foi recusado: ") + QString::fromStdString(motivo));
    }
#endif
}

void CopiarPrograma(const QString& de, const QString& para)
{
    QFile origem(de);
    if (!origem.open(QIODevice::ReadOnly)) {
        throw EErro(QStringLiteral("não foi possível ler ") + de + QStringLiteral(": ") + origem.errorString());
    }
    TEscritaSegura destino(para);
    destino.Abrir();
    while (!origem.atEnd()) {
        const QByteArray bloco = origem.read(1024 * 1024);
        if (bloco.isEmpty() && origem.error() != QFileDevice::NoError) {
            throw EErro(QStringLiteral("não foi possível ler ") + de + QStringLiteral(": ") + origem.errorString());
        }
        if (destino.Arquivo().write(bloco) != bloco.size()) {
            throw EErro(QStringLiteral("não foi possível gravar ") + para + QStringLiteral(": ") +
                        destino.Arquivo().errorString());
        }
    }
    destino.Arquivo().setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
    destino.Confirmar();
}

QString ExecutavelEmExecucao()
{
    if (Ganchos().executavelEmExecucao) {
        return Ganchos().executavelEmExecucao();
    }
    return QString::fromStdString(Plataforma::CaminhoDoExecutavelAtual());
}

// Taken before the swap. The program file restarts as the new program; a copy the user renamed
// restarts under its own name, as it always did.
QString ProgramaParaReiniciar()
{
    const QString emExecucao = ExecutavelEmExecucao();
    const QString programa = QFileInfo(TAplicacao::Programa()).canonicalFilePath();
    if (!programa.isEmpty() && QFileInfo(emExecucao).canonicalFilePath() == programa) {
        return TAplicacao::Programa();
    }
    return emExecucao;
}

QString ArquivoDeEstado() { return TAplicacao::Diretorio() + Texto(kArquivoDeEstado); }

void GravarEstado(const TAtualizacao::TTentativa& estado)
{
    QByteArray conteudo;
    if (!estado.versao.isEmpty()) {
        conteudo += "versao=" + estado.versao.toUtf8() + "\nmomento=" +
                    estado.momento.toUTC().toString(Qt::ISODate).toUtf8() + "\n";
    }
    if (!estado.recusada.isEmpty()) {
        conteudo += "recusada=" + estado.recusada.toUtf8() + "\n";
        QString motivo = estado.motivoDaRecusa;
        motivo.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!motivo.isEmpty()) {
            conteudo += "motivo=" + motivo.toUtf8() + "\n";
        }
    }
    TEscritaSegura::Gravar(ArquivoDeEstado(), conteudo);
}

void GravarTentativa(const QString& versao)
{
    TAtualizacao::TTentativa estado = TAtualizacao::UltimaTentativa();
    estado.versao = versao;
    estado.momento = TRelogio::Agora();
    GravarEstado(estado);
}

void GravarRecusa(const QString& versao, const QString& motivo)
{
    TAtualizacao::TTentativa estado = TAtualizacao::UltimaTentativa();
    estado.recusada = versao;
    estado.motivoDaRecusa = motivo;
    GravarEstado(estado);
}

// The version was put in place and the program restarted, yet it still reads older: something
// keeps the new program from taking (a copy that does not run, a folder restored by someone).
bool TentativaRecente(const QString& publicada, QString& motivo)
{
    const TAtualizacao::TTentativa ultima = TAtualizacao::UltimaTentativa();
    // A version whose program did not start, or that reads another version, stays out until
    // another one is published: starting it again at every log-on would only stop the
    // customer's program again, and fetching it again would only bring the same file.
    if (!ultima.recusada.isEmpty() && ultima.recusada == publicada) {
        const QString porque = ultima.motivoDaRecusa.isEmpty() ? QStringLiteral("o novo programa não iniciou") : ultima.motivoDaRecusa;
        motivo = QStringLiteral("a versão ") + publicada + QStringLiteral(" foi recusada porque ") + porque +
                 QStringLiteral("; o programa fica na versão ") +
                 TAtualizacao::VersaoInstalada() + QStringLiteral(" até que outra versão seja publicada");
        return true;
    }
    if (ultima.versao != publicada || !ultima.momento.isValid()) {
        return false;
    }
    const QDateTime agora = TRelogio::Agora();
    const qint64 passados = ultima.momento.secsTo(agora);
    if (passados < 0 || passados >= kIntervaloEntreTentativasSegundos) {
        return false;
    }
    motivo = QStringLiteral("a versão ") + publicada + QStringLiteral(" já foi instalada em ") +
             ultima.momento.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
             QStringLiteral(" e o programa ainda está na versão ") + TAtualizacao::VersaoInstalada() +
             QStringLiteral("; nova tentativa 24 horas depois daquela");
    return true;
}

} // namespace

bool TDeletarPastas::Deletar(const QString& ADiretorio)
{
    return Plataforma::DeletarParaLixeira(ADiretorio.toStdString());
}

bool TAtualizacao::VersaoMaisNova(const QString& publicada, const QString& instalada)
{
    return !publicada.isEmpty() && QString::compare(publicada, instalada, Qt::CaseSensitive) > 0;
}

QString TAtualizacao::VersaoInstalada()
{
    return TArquivo::Versao(QString::fromUtf16(TArquivo::kSiglaDoPrograma), QString());
}

bool TAtualizacao::VerificarNovaVersao(QString* publicada)
{
    try {
        QString versao;
        {
            TWebServiceRetornaVersoes servico;
            versao = servico.RetornarVersaoOrbitel()->Versao;
        }
        if (publicada != nullptr) {
            *publicada = versao;
        }
        return VersaoMaisNova(versao, VersaoInstalada());
    } catch (const EErro& e) {
        TLog::Salvar(Texto(kErroAoBuscarVersao) + e.Mensagem());
    } catch (const std::exception& e) {
        TLog::Salvar(Texto(kErroAoBuscarVersao) + QString::fromUtf8(e.what()));
    }
    return false;
}

void TAtualizacao::ExecutarAtualizacao(const QString& publicada)
{
    try {
        TAplicacao::Atualizar(publicada);
    } catch (const EErro& e) {
        TLog::Salvar(Texto(kAtualizacaoDeVersao) + e.Mensagem());
    } catch (const std::exception& e) {
        TLog::Salvar(Texto(kAtualizacaoDeVersao) + QString::fromUtf8(e.what()));
    }
}

void TAtualizacao::VerificarEAtualizar()
{
    if (g_emAndamento.exchange(true)) {
        return;
    }
    struct TFim
    {
        ~TFim() { g_emAndamento = false; }
    } fim;
    QString publicada;
    if (!VerificarNovaVersao(&publicada)) {
        return;
    }
    QString motivo;
    if (TentativaRecente(publicada, motivo)) {
        TLog::Salvar(Texto(kAtualizacaoDeVersao) + motivo);
        return;
    }
    ExecutarAtualizacao(publicada);
}

bool TAtualizacao::EmAndamento() { return g_emAndamento; }

TAtualizacao::TTentativa TAtualizacao::UltimaTentativa()
{
    TTentativa tentativa;
    QFile arquivo(ArquivoDeEstado());
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return tentativa;
    }
    const QList<QByteArray> linhas = arquivo.read(4096).split('\n');
    for (const QByteArray& linha : linhas) {
        const qsizetype igual = linha.indexOf('=');
        if (igual < 0) {
            continue;
        }
        const QByteArray chave = linha.left(igual).trimmed();
        const QString valor = QString::fromUtf8(linha.mid(igual + 1).trimmed());
        if (chave == "recusada") {
            tentativa.recusada = valor;
        } else if (chave == "motivo") {
            tentativa.motivoDaRecusa = valor;
        } else if (chave == "versao") {
            tentativa.versao = valor;
        } else if (chave == "momento") {
            tentativa.momento = QDateTime::fromString(valor, Qt::ISODate);
        }
    }
    return tentativa;
}

void TAtualizacao::DefinirGanchos(TGanchos ganchos) { Ganchos() = std::move(ganchos); }

void TAtualizacao::Atualizar(const QString& publicada) { TAplicacao::Atualizar(publicada); }

void TAtualizacao::LimparDadosDeAtualizacao() { TAplicacao::LimparDadosDeAtualizacao(); }

QString TAplicacao::Programa() { return Diretorio() + QString::fromUtf16(kNomeDoPrograma); }

void TAplicacao::DeletarPastaTemporariaDaInstalacao() { TDeletarPastas::Deletar(DiretorioTemp()); }

void TAplicacao::RecuperarTrocaInterrompida()
{
    const QString programa = Programa();
    const QString novo = ProgramaNovo();
    // Only where the program had stepped aside and the new one had not yet taken its name:
    // the new one is whole once it has its own name (the safe writer's rename came last). The
    // old one is never renamed back from here: it may be the very program running now, under
    // the name a user or an earlier update gave it.
    if (!Existe(programa) && QFileInfo(novo).isFile() && ExecutavelCompleto(novo)) {
        QFile::rename(novo, programa);
    }
    if (Existe(programa)) {
        QFile::remove(novo);
    }
    // What a write of the new program cut short left beside it.
    const QDir pasta(Diretorio());
    const QString prefixo = QLatin1Char('.') + QFileInfo(novo).fileName() + QLatin1Char('.');
    for (const QString& nome : pasta.entryList({prefixo + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (TEscritaSegura::ArquivoIntermediario(nome)) {
            QFile::remove(pasta.filePath(nome));
        }
    }
}

void TAplicacao::LimparDadosDeAtualizacao()
{
    RecuperarTrocaInterrompida();
    DeletarPastaTemporariaDaInstalacao();
    for (int indice = 0; indice <= kUltimaSobra; ++indice) {
        const QString sobra = Sobra(indice);
        if (!QFileInfo::exists(sobra) && !QFileInfo(sobra).isSymLink()) {
            break;
        }
        QFile::remove(sobra);
    }
}

namespace {
bool TrocarPrograma(const QString& ANomeDoArquivoHTTPOrbitel);
} // namespace

void TAplicacao::CopiarArquivosDaPastaTemporariaParaPastaDeInstalacao(const QString& ANomeDoArquivoHTTPOrbitel)
{
    TrocarPrograma(ANomeDoArquivoHTTPOrbitel);
}

namespace {

void Observar(const char* passo)
{
    if (Ganchos().passo) {
        Ganchos().passo(passo);
    }
}

// The file operations of the swap, one place each, so the platform's own forms replace them in
// one place.
// A scanner that opens the program just written holds it for a moment: the platform's rename
// waits that out, and writes the new name through.
bool RenomearSubstituindo(const QString& de, const QString& para, QString& erro)
{
    std::string motivo;
    const bool feito = Plataforma::ColocarNoLugar(CaminhoParaPlataforma(de), CaminhoParaPlataforma(para), motivo,
                                                  Plataforma::PermissoesAoColocar::AsDoArquivo) == Plataforma::Colocacao::Feita;
    erro = QString::fromStdString(motivo);
    return feito;
}

[[maybe_unused]] bool Ligar(const QString& existente, const QString& nova, QString& erro)
{
    std::error_code codigo;
    std::filesystem::create_hard_link(CaminhoNativo(existente), CaminhoNativo(nova), codigo);
    erro = QString::fromLocal8Bit(codigo.message().c_str());
    return !codigo;
}

// Puts the downloaded program in place; true when an older program was kept under its second
// name for it. The program's own name never goes missing for longer than it must: the new
// program is written whole and flushed beside it before anything else changes.
bool TrocarPrograma(const QString& ANomeDoArquivoHTTPOrbitel)
{
    const QString baixado = TAplicacao::DiretorioTemp() + QLatin1Char('/') + ANomeDoArquivoHTTPOrbitel;
    const QString programa = TAplicacao::Programa();
    const QString antigo = Sobra(0);
    const QString novo = ProgramaNovo();
    QFile::remove(novo);
    const bool havia = Existe(programa);
    bool guardado = false;
    const auto devolver = [&] {
        QFile::remove(novo);
        if (guardado && !Existe(programa)) {
            QString erro;
            RenomearSubstituindo(antigo, programa, erro);
        }
#ifndef Q_OS_WIN
        else if (guardado) {
            QFile::remove(antigo);
        }
#endif
    };
#ifndef Q_OS_WIN
    // The old program gets its second name as a second link to the same file: both names are
    // there at every moment, and the rename below replaces the program's in one step.
    if (havia) {
        QString erro;
        if (!Ligar(programa, antigo, erro)) {
            throw EErro(QStringLiteral("não foi possível guardar ") + programa + QStringLiteral(" como ") + antigo +
                        QStringLiteral(": ") + erro);
        }
        guardado = true;
        Observar("guardado");
    }
#endif
    try {
        if (Ganchos().copiar) {
            Ganchos().copiar(baixado, novo);
        } else {
            CopiarPrograma(baixado, novo);
        }
        Observar("ao-lado");
#ifdef Q_OS_WIN
        // A running program cannot be replaced there, only renamed: it steps aside at the last
        // moment, and the whole new one takes its name right after.
        if (havia) {
            QString erro;
            if (!RenomearSubstituindo(programa, antigo, erro)) {
                throw EErro(QStringLiteral("não foi possível renomear ") + programa + QStringLiteral(" para ") + antigo +
                            QStringLiteral(": ") + erro);
            }
            guardado = true;
            Observar("guardado");
        }
#endif
        QString erro;
        if (!RenomearSubstituindo(novo, programa, erro)) {
            throw EErro(QStringLiteral("não foi possível colocar o novo programa em ") + programa + QStringLiteral(": ") + erro);
        }
        Observar("trocado");
    } catch (...) {
        devolver();
        throw;
    }
    return guardado;
}

// The folder as it was before the swap: the new program out, the old one back under its name.
QString DevolverProgramaAntigo(bool renomeado)
{
    const QString programa = TAplicacao::Programa();
    const QString antigo = Sobra(0);
    // One rename over the new program (which is not running: the old one is, under its second
    // name): the name is never missing on the way back either.
    if (renomeado) {
        QString erro;
        if (!RenomearSubstituindo(antigo, programa, erro)) {
            return QStringLiteral("; ") + antigo + QStringLiteral(" não pôde voltar a ") + programa + QStringLiteral(": ") + erro;
        }
        return QString();
    }
    QFile novo(programa);
    if ((QFileInfo::exists(programa) || QFileInfo(programa).isSymLink()) && !novo.remove()) {
        return QStringLiteral("; o novo programa não pôde ser removido: ") + novo.errorString();
    }
    return QString();
}

// Waits until `pronto` holds, the deadline passes or the program is asked to end; window
// events go on meanwhile on the UI thread.
void AguardarAte(const std::function<bool()>& pronto, const QDeadlineTimer& prazo)
{
    if (!NaThreadDaInterface()) {
        while (!pronto() && !prazo.hasExpired() && !TEncerramento::Solicitado()) {
            TEncerramento::Dormir(100);
        }
        return;
    }
    if (pronto() || TEncerramento::Solicitado()) {
        return;
    }
    QEventLoop espera;
    QTimer consulta;
    consulta.setInterval(100);
    QObject::connect(&consulta, &QTimer::timeout, &espera, [&] {
        if (pronto() || prazo.hasExpired()) {
            espera.quit();
        }
    });
    QObject::connect(&TEncerramento::Instancia(), &TEncerramento::Pedido, &espera, &QEventLoop::quit);
    consulta.start();
    espera.exec();
}

QString ArquivoDeConfirmacao() { return TAplicacao::Diretorio() + Texto(kArquivoDeConfirmacao); }

// Starts the new program and waits for it to say it is up. Empty when it did; otherwise why not,
// with the new process ended.
QString IniciarEConfirmar(const QString& programa)
{
    const QString confirmacao = ArquivoDeConfirmacao();
    QFile::remove(confirmacao);
    const QByteArray esperado = QByteArray::number(Plataforma::IdDoProcessoAtual());
    std::uint32_t id = 0;
    if (!Plataforma::IniciarDesvinculado(programa.toStdString(),
                                         {QString::fromUtf16(TAplicacao::kArgumentoReiniciando).toStdString(),
                                          esperado.toStdString()},
                                         &id)) {
        return QStringLiteral("o novo programa não pôde ser iniciado");
    }
    bool confirmado = false;
    bool terminou = false;
    const int limite = Ganchos().limiteDeConfirmacaoMs;
    AguardarAte(
        [&] {
            QFile arquivo(confirmacao);
            if (arquivo.open(QIODevice::ReadOnly) && arquivo.read(64).trimmed() == esperado) {
                confirmado = true;
            } else if (!Plataforma::ProcessoExiste(id)) {
                terminou = true;
            }
            return confirmado || terminou;
        },
        QDeadlineTimer(limite));
    QFile::remove(confirmacao);
    if (confirmado) {
        return QString();
    }
    const bool encerrado = Plataforma::EncerrarProcesso(id, 10000);
    QString motivo;
    if (terminou) {
        motivo = QStringLiteral("o novo programa terminou sem confirmar o início");
    } else if (TEncerramento::Solicitado()) {
        motivo = QStringLiteral("foi pedido para sair antes de o novo programa confirmar o início");
    } else {
        motivo = QStringLiteral("o novo programa não confirmou o início em %1 segundos").arg(limite / 1000);
    }
    if (!encerrado) {
        motivo += QStringLiteral(" e não pôde ser encerrado");
    }
    return motivo;
}

} // namespace

void TAplicacao::Atualizar(const QString& versaoPublicada)
{
    LimparDadosDeAtualizacao();
    const QString baixado = DiretorioTemp() + QLatin1Char('/') + Texto(kArquivoPublicado);
    // The program downloaded there replaces ours: in a temporary folder other users share, one of
    // them may have made the folder first.
    TPastas::PrepararPastaPrivada(DiretorioTemp());
    Baixar(DiretorioTemp());
    try {
        ConferirBaixado(baixado, versaoPublicada);
        // The restart must not cut off a download run or a backup.
        if (!TTrabalhosEmAndamento::AguardarTodos(Ganchos().limiteDeEsperaMs) && !TEncerramento::Solicitado()) {
            throw EErro(QStringLiteral("a versão ") + versaoPublicada +
                        QStringLiteral(" fica para a próxima verificação: um download ou uma cópia de segurança não terminou"));
        }
        // Once the user asked to quit, nothing is swapped and nothing starts again.
        if (TEncerramento::Solicitado()) {
            throw EAbortoSilencioso();
        }
    } catch (const EVersaoDiferente& recusa) {
        QFile::remove(baixado);
        try {
            GravarRecusa(versaoPublicada, recusa.Mensagem());
        } catch (const EErro& e) {
            throw EErro(recusa.Mensagem() + QStringLiteral("; a recusa não pôde ser gravada: ") + e.Mensagem());
        }
        throw;
    } catch (...) {
        QFile::remove(baixado);
        throw;
    }
    const QString reiniciar = ProgramaParaReiniciar();
    const bool renomeado = TrocarPrograma(Texto(kArquivoPublicado));

    QString motivo;
    if (Ganchos().reiniciar) {
        Ganchos().reiniciar(reiniciar);
    } else {
        motivo = IniciarEConfirmar(reiniciar);
    }
    if (motivo.isEmpty()) {
        try {
            GravarTentativa(versaoPublicada);
        } catch (const EErro& e) {
            // The new program runs: only the guard against a loop is missing.
            TLog::Salvar(Texto(kAtualizacaoDeVersao) + e.Mensagem());
        }
        SolicitarEncerramento();
        throw EAbortoSilencioso();
    }

    // The new program did not start: this one goes on, with the folder as it was.
    motivo += DevolverProgramaAntigo(renomeado);
    const bool sair = TEncerramento::Solicitado();
    if (!sair) {
        try {
            GravarRecusa(versaoPublicada, QStringLiteral("o novo programa não iniciou"));
        } catch (const EErro& e) {
            motivo += QStringLiteral("; a recusa não pôde ser gravada: ") + e.Mensagem();
        }
        motivo = QStringLiteral("a versão ") + versaoPublicada + QStringLiteral(" foi recusada: ") + motivo;
    }
    motivo += QStringLiteral("; a versão anterior foi devolvida");
    if (sair) {
        TLog::Salvar(Texto(kAtualizacaoDeVersao) + motivo);
        throw EAbortoSilencioso();
    }
    throw EErro(motivo);
}

void TAplicacao::ConfirmarInicio()
{
    // The instance that restarted this one waits for this word before it ends; without it, it
    // ends this process and puts its own program back.
    const std::optional<uint> id = InstanciaAnterior();
    if (!id) {
        return;
    }
    try {
        TEscritaSegura::Gravar(ArquivoDeConfirmacao(), QByteArray::number(*id));
    } catch (const EErro& e) {
        TLog::Salvar(Texto(kAtualizacaoDeVersao) + e.Mensagem());
    }
}
