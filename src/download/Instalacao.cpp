#include "Instalacao.h"

#include "download/AmbienteZentraWeb.h"
#include "download/GravacaoEmLote.h"
#include "download/Historico.h"
#include "formatos/DiarioDaInstalacao.h"
#include "formatos/ListaDoModulo.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"
#include "escrita/CaminhoNativo.h"
#include "support/ComparacaoDeVersoes.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"
#include "support/FormatosRegionais.h"
#include "support/InformacoesDoWindows.h"
#include "support/Log.h"
#include "support/Mensagens.h"
#include "support/Pastas.h"
#include "support/Relogio.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

QString T(const char16_t* texto) { return QString::fromUtf16(texto); }

QString NovaMarca()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), TDiarioDaInstalacao::kDigitosDaMarca, 16, QLatin1Char('0'));
}

// The file operations of the installation, one place each, so the platform's own forms (rights
// the destination folder gives, retries while another program holds a file, write-through)
// replace them in one place.
// Every name taken back or forward waits out a scanner's hold and is written through, like the
// copy's own; a file keeps the descriptor it has (it was already given its folder's).
void Renomear(const QString& de, const QString& para, std::error_code& erro)
{
    std::string motivo;
    if (Plataforma::ColocarNoLugar(CaminhoParaPlataforma(de), CaminhoParaPlataforma(para), motivo,
                                   Plataforma::PermissoesAoColocar::AsDoArquivo) != Plataforma::Colocacao::Feita) {
        erro = std::make_error_code(std::errc::io_error);
    } else {
        erro.clear();
    }
}

void Remover(const QString& caminho)
{
    std::error_code erro;
    std::filesystem::remove(CaminhoNativo(caminho), erro);
}

void CriarLigacao(const QString& existente, const QString& nova, std::error_code& erro)
{
    std::filesystem::create_hard_link(CaminhoNativo(existente), CaminhoNativo(nova), erro);
}

// The bytes and the modification time, which the next run's date test recognises a file by.
void CopiarComData(const QString& de, const QString& para, std::error_code& erro)
{
    std::filesystem::copy_file(CaminhoNativo(de), CaminhoNativo(para), std::filesystem::copy_options::overwrite_existing, erro);
    if (!erro) {
        std::filesystem::last_write_time(CaminhoNativo(para), std::filesystem::last_write_time(CaminhoNativo(de)), erro);
    }
}

// The new names on disk before the history says they are there. On Windows each rename was
// written through already, and opening a program just put in place for writing would fail for as
// long as a user runs it.
void DescarregarNomes(const QStringList& destinos)
{
#ifdef Q_OS_WIN
    Q_UNUSED(destinos);
#else
    TGravacaoEmLote::Descarregar(destinos);
#endif
}

QString CaminhoDoDiario() { return TPastas::Aplicacao() + QString::fromUtf16(TDiarioDaInstalacao::kNomeDoArquivo); }

// Inside the application folder, below it.
bool NaPastaDaAplicacao(const QString& caminho)
{
    const QString pasta = QDir::cleanPath(QDir::fromNativeSeparators(TPastas::Aplicacao())) + QLatin1Char('/');
    const QString limpo = QDir::cleanPath(QDir::fromNativeSeparators(caminho));
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity caixa = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity caixa = Qt::CaseSensitive;
#endif
    return limpo.size() > pasta.size() && limpo.startsWith(pasta, caixa) && !limpo.contains(QLatin1String("/../"));
}

// A file a list could have named: in the application folder or below it, or in a folder that a
// list names by its whole path (staged apart, installed in the same batch). A journal names
// nothing else.
bool DestinoDeLista(const QString& caminho)
{
    if (NaPastaDaAplicacao(caminho)) {
        return true;
    }
    const QFileInfo info(QDir::fromNativeSeparators(caminho));
    if (!TListaDoModulo::NomeSimples(info.fileName())) {
        return false;
    }
    const std::optional<QString> pasta = TListaDoModulo::ResolverDestino(info.path(), TPastas::Aplicacao());
    return pasta && *pasta == info.path();
}

enum class TLeituraDoDiario { Ausente, Lido, Danificado, Alheio };

// What stands at the journal's name. A journal this program could not have written (damaged,
// naming a file no list could name) is of no use; one it cannot open, or another user's, may still be a
// batch someone must settle, so it is left where it is.
TLeituraDoDiario LerDiario(std::optional<TDiarioDaInstalacao>& diario, QString& motivo)
{
    QFile arquivo(CaminhoDoDiario());
    const QFileInfo info(arquivo.fileName());
    if (!info.exists() && !info.isSymLink()) {
        return TLeituraDoDiario::Ausente;
    }
    if (info.isSymLink() || !info.isFile()) {
        return TLeituraDoDiario::Danificado;
    }
    // It names files anywhere a list may install: only this account's own journal is followed.
    std::string erro;
    switch (Plataforma::LerDonoDoArquivo(CaminhoParaPlataforma(arquivo.fileName()), erro)) {
    case Plataforma::DonoDoArquivo::EstaConta:
        break;
    case Plataforma::DonoDoArquivo::OutraConta:
        motivo = QStringLiteral("ele pertence a outro usuário");
        return TLeituraDoDiario::Alheio;
    case Plataforma::DonoDoArquivo::Desconhecido:
        motivo = QString::fromStdString(erro);
        return TLeituraDoDiario::Alheio;
    }
    if (!arquivo.open(QIODevice::ReadOnly)) {
        motivo = arquivo.errorString();
        return TLeituraDoDiario::Alheio;
    }
    diario = TDiarioDaInstalacao::Ler(arquivo.read(TDiarioDaInstalacao::kTamanhoMaximo + 1));
    if (!diario) {
        return TLeituraDoDiario::Danificado;
    }
    for (const TDiarioDaInstalacao::TArquivo& item : diario->Arquivos) {
        if (!DestinoDeLista(item.destino)) {
            diario.reset();
            return TLeituraDoDiario::Danificado;
        }
    }
    return TLeituraDoDiario::Lido;
}

std::optional<TDiarioDaInstalacao> LerDiario()
{
    std::optional<TDiarioDaInstalacao> diario;
    QString motivo;
    return LerDiario(diario, motivo) == TLeituraDoDiario::Lido ? diario : std::nullopt;
}

// The file the batch put at `destino`, by its size and date (a volume that keeps dates to two
// seconds included).
bool ColocadoNoLugar(const TDiarioDaInstalacao::TArquivo& arquivo)
{
    const QFileInfo info(arquivo.destino);
    if (info.isSymLink() || !info.isFile() || info.size() != arquivo.tamanho) {
        return false;
    }
    return std::abs(info.lastModified().toMSecsSinceEpoch() - arquivo.modificadoMs) <= 2000;
}

bool Existe(const QString& caminho)
{
    const QFileInfo info(caminho);
    return info.exists() || info.isSymLink();
}

// ".<name>.<16 hex digits>.<suffix>": the second names a copy gives a target. The name the file stands for, or
// nothing for any other file.
std::optional<QString> NomeDaSobra(const QString& arquivo, QLatin1String sufixo)
{
    constexpr qsizetype kDigitos = 16;
    const qsizetype fixos = 1 + 1 + kDigitos + 1 + sufixo.size();
    if (arquivo.size() <= fixos || !arquivo.startsWith(QLatin1Char('.')) || !arquivo.endsWith(QLatin1Char('.') + sufixo)) {
        return std::nullopt;
    }
    const qsizetype inicioDosDigitos = arquivo.size() - sufixo.size() - 1 - kDigitos;
    if (arquivo[inicioDosDigitos - 1] != QLatin1Char('.')) {
        return std::nullopt;
    }
    for (qsizetype i = inicioDosDigitos; i < inicioDosDigitos + kDigitos; ++i) {
        const char16_t c = arquivo[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return std::nullopt;
        }
    }
    return arquivo.mid(1, inicioDosDigitos - 2);
}

// A copy cut short by a crash leaves its new files and the old ones' second names behind. An old
// file whose own name is missing (an earlier version set old files aside by renaming them) takes
// its name back; everything else goes.
void RemoverSobrasDaCopia(const QString& pasta)
{
    QDirIterator iterador(pasta, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (iterador.hasNext()) {
        const QFileInfo sobra(iterador.next());
        std::error_code erro;
        if (NomeDaSobra(sobra.fileName(), QLatin1String("novo"))) {
            std::filesystem::remove(CaminhoNativo(sobra.filePath()), erro);
        } else if (const auto nome = NomeDaSobra(sobra.fileName(), QLatin1String("anterior"))) {
            const QString original = sobra.absolutePath() + QLatin1Char('/') + *nome;
            const QFileInfo info(original);
            if (info.exists() || info.isSymLink()) {
                std::filesystem::remove(CaminhoNativo(sobra.filePath()), erro);
            } else {
                std::filesystem::rename(CaminhoNativo(sobra.filePath()), CaminhoNativo(original), erro);
            }
        }
    }
}

bool MesmaPasta(const QString& a, const QString& b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a)).compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) ==
           0;
}

QStringList ProgramasAbertosNaPasta(const QString& pasta)
{
    QStringList abertos;
#ifdef Q_OS_WIN
    const QString prefixo = T(TTextosInstalacao::kPrefixoDaJanela);
    for (const Plataforma::Janela& janela : Plataforma::ListarJanelas(false)) {
        const QString titulo = QString::fromStdString(janela.titulo);
        if ((janela.estilo & Plataforma::Janela::kBordaRedimensionavel) == 0 || !titulo.startsWith(prefixo)) {
            continue;
        }
        const QString executavel = QString::fromStdString(Plataforma::CaminhoDoExecutavel(janela.idDoProcesso));
        const QFileInfo info(executavel);
        // A bare name tells nothing about the folder; such a window does not count.
        if (info.path() == QLatin1String(".") || !MesmaPasta(info.absolutePath(), pasta)) {
            continue;
        }
        abertos << executavel;
    }
#else
    const std::string usuario = Plataforma::UsuarioAtual();
    for (const Plataforma::Processo& processo : Plataforma::ListarProcessos()) {
        std::string dono;
        if (!Plataforma::DonoDoProcesso(processo.id, dono) || dono != usuario) {
            continue;
        }
        const QString executavel = QString::fromStdString(Plataforma::CaminhoDoExecutavel(processo.id));
        if (!executavel.isEmpty() && MesmaPasta(QFileInfo(executavel).absolutePath(), pasta)) {
            abertos << executavel;
        }
    }
#endif
    return abertos;
}

// One file of the copy: where it comes from, where it goes, and the names beside the target
// it passes through.
struct TCopia
{
    QString origem;
    QString destino;
    QString novo;     // the new content, beside the target
    QString anterior; // the old target, set aside while the new one takes its name
    bool movido = false; // `novo` is the downloaded file itself, no longer at `origem`
    bool colocado = false;
};

void Observar(const char* passo, std::size_t feitos)
{
    if (const auto& observador = TEtapaDeInstalacao::ObservadorDaCopia()) {
        observador(passo, feitos);
    }
}

} // namespace

TMaquinaDaInstalacao TMaquinaDaInstalacao::Real(std::function<void()> instalarBancoDeDados)
{
    TMaquinaDaInstalacao maquina;
    maquina.ProgramasAbertos = ProgramasAbertosNaPasta;
    maquina.InstalarBancoDeDados = std::move(instalarBancoDeDados);
    return maquina;
}

TEtapaDeInstalacao::TEtapaDeInstalacao(TPlanoDeInstalacao plano, TMaquinaDaInstalacao maquina)
    : m_plano(std::move(plano)), m_maquina(std::move(maquina))
{
}

TEtapaDeInstalacao::TObservadorDaCopia& TEtapaDeInstalacao::ObservadorDaCopia()
{
    static TObservadorDaCopia observador;
    return observador;
}

void TEtapaDeInstalacao::Executar()
{
    // The downloads took their names without waiting for the disk: all of them go there now, in
    // one batch, before anything takes them as current.
    QStringList baixados;
    for (const TPlanoDeInstalacao::TArquivo& arquivo : m_plano.Arquivos) {
        baixados << arquivo.origem;
    }
    TGravacaoEmLote::Concluir(m_plano.PastaTemp, baixados);
    VerificarSistemasAbertos();
    VerificarVersoes();
    // Whether a module was installed, and which version it had, is told by the folder as it
    // stands before the copy; the records are written only once the files are in place.
    const std::vector<THistorico> registros = PrepararHistorico();
    CopiarArquivosBaixados(registros);
    ExecutarInstaladores();
    ApagarPastaTemporaria();
}

QStringList TEtapaDeInstalacao::SistemasAbertosDaExecucao() const
{
    if (TAmbienteZentraWeb::Validar()) {
        return {};
    }
    const QString pasta = TPastas::Aplicacao();
    QStringList daExecucao;
    for (const QString& aberto : m_maquina.ProgramasAbertos(pasta)) {
        const QString caminho = QDir::fromNativeSeparators(aberto);
        for (const QString& modulo : m_plano.Modulos) {
            const QString programa = QDir::fromNativeSeparators(pasta) + modulo;
            if (caminho.compare(programa + T(TArquivo::kExtensaoDoModulo), Qt::CaseInsensitive) == 0 ||
                caminho.compare(programa, Qt::CaseInsensitive) == 0) {
                daExecucao << aberto;
                break;
            }
        }
    }
    return daExecucao;
}

void TEtapaDeInstalacao::VerificarSistemasAbertos()
{
    while (!SistemasAbertosDaExecucao().isEmpty()) {
        if (ShowMessageBox(T(TTextosInstalacao::kSistemasAbertos), QString::fromUtf16(kTituloPadrao), TTipoMensagem::AvisoRepetir) !=
            TResposta::Repetir) {
            throw EErro(T(TTextosInstalacao::kErroSistemasAbertos));
        }
    }
}

QString TEtapaDeInstalacao::ExecutavelPreparado(const QString& modulo) const
{
    const QString executavel = QDir::cleanPath(QDir::fromNativeSeparators(TPastas::Aplicacao() + modulo + T(TArquivo::kExtensaoDoModulo)));
    for (const TPlanoDeInstalacao::TArquivo& arquivo : m_plano.Arquivos) {
        if (QDir::cleanPath(QDir::fromNativeSeparators(arquivo.destino)).compare(executavel, Qt::CaseInsensitive) == 0) {
            return arquivo.origem;
        }
    }
    return {};
}

void TEtapaDeInstalacao::VerificarVersoes() const
{
    for (const QString& modulo : m_plano.Modulos) {
        const QString publicada = m_plano.VersoesPublicadas.value(modulo);
        if (publicada.isEmpty()) {
            continue;
        }
        const QString preparado = ExecutavelPreparado(modulo);
        const QString versao = preparado.isEmpty() ? TArquivo::Versao(modulo, QString()) : TArquivo::VersaoDoArquivo(preparado);
        if (TComparacaoDeVersoes::Menor(versao, publicada)) {
            throw EErro(QStringLiteral("%1%2 ficaria na versão %3, mas a versão publicada é %4. Nada foi instalado.")
                            .arg(modulo, T(TArquivo::kExtensaoDoModulo), versao, publicada));
        }
    }
}

std::vector<THistorico> TEtapaDeInstalacao::PrepararHistorico() const
{
    const QString pasta = TPastas::Aplicacao();
    const QString agora = TFormatosRegionais::DataHora(TRelogio::Agora());
    std::vector<THistorico> registros;
    for (const QString& modulo : m_plano.Modulos) {
        THistorico registro;
        registro.Data = agora;
        registro.Sistema = modulo;
        registro.Tipo = QFileInfo::exists(pasta + modulo + T(TArquivo::kExtensaoDoModulo)) ? T(TTextosHistorico::kAtualizacao)
                                                                                           : T(TTextosHistorico::kNovaInstalacao);
        registro.VersaoAtual = TArquivo::Versao(modulo, QString());
        const QString preparado = ExecutavelPreparado(modulo);
        registro.VersaoBaixada = preparado.isEmpty() ? T(TArquivo::kSemVersao) : TArquivo::VersaoDoArquivo(preparado);
        registros.push_back(std::move(registro));
    }
    return registros;
}

void TEtapaDeInstalacao::RegistrarHistorico(const std::vector<THistorico>& registros) const
{
    // In one write: a run finished again from its journal must find all of its records or none.
    TArquivoHistorico().Salvar(registros);
}

void TEtapaDeInstalacao::CopiarArquivosBaixados(const std::vector<THistorico>& registros)
{
    std::vector<TCopia> copias;
    QStringList pastasCriadas;
    bool diarioGravado = false;

    // Undoes everything: the old files take their names back, the new copies and the folders
    // this copy made go away. The application folder is left as it was, and a downloaded file
    // that was moved goes back to the download folder, where the next run finds it.
    // Returns whether the folder is as it was; when a step could not be undone the journal stays,
    // and the next run settles the batch from it.
    auto desfazer = [&] {
        bool inteiro = true;
        std::error_code erro;
        for (auto it = copias.rbegin(); it != copias.rend(); ++it) {
            if (it->colocado) {
                if (it->movido) {
                    CriarLigacao(it->destino, it->origem, erro);
                }
                std::error_code devolvido;
                if (!it->anterior.isEmpty()) {
                    Renomear(it->anterior, it->destino, devolvido);
                } else {
                    std::filesystem::remove(CaminhoNativo(it->destino), devolvido);
                }
                if (devolvido) {
                    inteiro = false;
                    continue;
                }
            } else if (!it->anterior.isEmpty()) {
                Remover(it->anterior);
            }
            if (!it->novo.isEmpty()) {
                if (it->movido) {
                    Renomear(it->novo, it->origem, erro);
                }
                if (!it->movido || erro) {
                    Remover(it->novo);
                }
            }
        }
        for (auto it = pastasCriadas.crbegin(); it != pastasCriadas.crend(); ++it) {
            QDir().rmdir(*it);
        }
        if (diarioGravado && inteiro) {
            Remover(CaminhoDoDiario());
        }
        return inteiro || !diarioGravado;
    };
    auto falhar = [&](const QString& arquivo, const QString& motivo) {
        const QString texto = QStringLiteral("Não foi possível copiar o arquivo %1: %2").arg(QDir::toNativeSeparators(arquivo), motivo);
        if (!desfazer()) {
            throw EErro(texto + QStringLiteral(". Alguns arquivos não voltaram ao que eram; a instalação será acertada na próxima "
                                               "execução."));
        }
        throw EErro(texto);
    };

    // What a crash left beside the files of the folders this run writes goes first, so it can
    // never pile up.
    QStringList pastas;
    for (const TPlanoDeInstalacao::TArquivo& arquivo : m_plano.Arquivos) {
        const QString pasta = QFileInfo(arquivo.destino).absolutePath();
        if (!pastas.contains(pasta)) {
            pastas << pasta;
            RemoverSobrasDaCopia(pasta);
        }
    }

    // Nothing changes in the application folder until every target is known to take its new
    // content where it stands: a running program or a read-only file fails the run here, never
    // halfway (Windows lets a running program be renamed aside, so a rename proves nothing).
    for (const TPlanoDeInstalacao::TArquivo& arquivo : m_plano.Arquivos) {
        const QFileInfo alvo(arquivo.destino);
        if (alvo.isDir() && !alvo.isSymLink()) {
            falhar(arquivo.destino, QStringLiteral("existe uma pasta com esse nome"));
        }
        std::string motivo;
        if (!Plataforma::PodeSerSubstituido(CaminhoNativo(arquivo.destino).string(), motivo)) {
            falhar(arquivo.destino, QString::fromStdString(motivo));
        }
    }

    // Every file is set beside its target, with its modification time (the next run's date test
    // recognises it by that); nothing in the application folder has changed yet. Where the
    // download folder shares the target's volume the downloaded file itself is moved there, so
    // no byte is written twice; elsewhere it is copied, and the copies are put on disk before
    // any takes a target's name.
    TDiarioDaInstalacao diario;
    diario.PastaTemp = QDir::cleanPath(QDir::fromNativeSeparators(m_plano.PastaTemp));
    for (const THistorico& registro : registros) {
        diario.Historico.push_back({registro.Data, registro.Sistema, registro.Tipo, registro.VersaoAtual, registro.VersaoBaixada});
    }
    // The journal is on disk before the first file moves, and again, ready, before the first
    // name changes: whatever point a run dies at, the next one knows every second name it made.
    auto gravarDiario = [&] {
        try {
            TEscritaSegura::Gravar(CaminhoDoDiario(), diario.Serializar());
            diarioGravado = true;
            TGravacaoEmLote::Descarregar({CaminhoDoDiario()});
        } catch (const EErro& erro) {
            falhar(CaminhoDoDiario(), erro.Mensagem());
        }
    };
    for (const TPlanoDeInstalacao::TArquivo& arquivo : m_plano.Arquivos) {
        const QFileInfo origem(arquivo.origem);
        if (origem.isSymLink() || !origem.isFile()) {
            falhar(arquivo.destino, QStringLiteral("o arquivo baixado não está na pasta temporária"));
        }
        TDiarioDaInstalacao::TArquivo entrada;
        entrada.destino = QDir::cleanPath(QDir::fromNativeSeparators(arquivo.destino));
        entrada.marca = NovaMarca();
        entrada.haviaAnterior = Existe(entrada.destino);
        entrada.tamanho = origem.size();
        entrada.modificadoMs = std::max<qint64>(0, origem.lastModified().toMSecsSinceEpoch());
        diario.Arquivos.push_back(std::move(entrada));
    }
    gravarDiario();

    QStringList copiados;
    for (std::size_t i = 0; i < m_plano.Arquivos.size(); ++i) {
        const TPlanoDeInstalacao::TArquivo& arquivo = m_plano.Arquivos[i];
        TCopia copia;
        copia.origem = arquivo.origem;
        copia.destino = QDir::cleanPath(QDir::fromNativeSeparators(arquivo.destino));
        const QString destinoPasta = QFileInfo(copia.destino).absolutePath();
        if (!QFileInfo(destinoPasta).isDir()) {
            QStringList faltando;
            for (QString p = destinoPasta; !QFileInfo(p).exists(); p = QFileInfo(p).absolutePath()) {
                faltando.prepend(p);
            }
            if (!QDir().mkpath(destinoPasta)) {
                falhar(copia.destino, QStringLiteral("a pasta não pôde ser criada"));
            }
            pastasCriadas << faltando;
        }
        copia.novo = TDiarioDaInstalacao::Novo(diario.Arquivos[i]);
        copias.push_back(copia);
        std::error_code erro;
        std::string motivo;
        const Plataforma::Colocacao colocacao =
            Plataforma::ColocarNoLugar(CaminhoParaPlataforma(copia.origem), CaminhoParaPlataforma(copia.novo), motivo);
        if (colocacao == Plataforma::Colocacao::Feita) {
            copias.back().movido = true;
        } else if (colocacao == Plataforma::Colocacao::EmUso) {
            falhar(copia.destino, QString::fromStdString(motivo));
        } else {
            // Another volume (or a move the system refused): the bytes are copied.
            CopiarComData(copia.origem, copia.novo, erro);
            if (erro) {
                falhar(copia.destino, QString::fromLocal8Bit(erro.message().c_str()));
            }
            copiados << copia.novo;
        }
        Observar("preparado", copias.size());
    }
    if (!copiados.isEmpty()) {
        try {
            TGravacaoEmLote::Descarregar(copiados);
        } catch (const EErro& erro) {
            falhar(copiados.first(), erro.Mensagem());
        }
    }

    // A run that dies among the renames leaves the next one what it needs to finish them, or to
    // put the old files back, before anything reads a module as current.
    diario.Pronto = true;
    gravarDiario();

    // Then each new file takes its target's name in one rename, which replaces the old file
    // where it stands. The old content stays reachable through a second name made first, so a
    // failure halfway can put every old file back; the target's own name never goes missing.
    for (std::size_t i = 0; i < copias.size(); ++i) {
        TCopia& copia = copias[i];
        std::error_code erro;
        const QFileInfo alvo(copia.destino);
        if (alvo.exists() || alvo.isSymLink()) {
            const QString anterior = TDiarioDaInstalacao::Anterior(diario.Arquivos[i]);
            if (alvo.isSymLink()) {
                std::filesystem::copy_symlink(CaminhoNativo(copia.destino), CaminhoNativo(anterior), erro);
            } else {
                CriarLigacao(copia.destino, anterior, erro);
                if (erro) {
                    // A volume without hard links: a copy keeps the old content just as well.
                    erro.clear();
                    CopiarComData(copia.destino, anterior, erro);
                }
            }
            if (erro) {
                Remover(anterior);
                falhar(copia.destino, QString::fromLocal8Bit(erro.message().c_str()));
            }
            copia.anterior = anterior;
        }
        std::string motivo;
        if (Plataforma::ColocarNoLugar(CaminhoParaPlataforma(copia.novo), CaminhoParaPlataforma(copia.destino), motivo) !=
            Plataforma::Colocacao::Feita) {
            falhar(copia.destino, QString::fromStdString(motivo));
        }
        copia.novo.clear();
        copia.colocado = true;
        Observar("colocado", i + 1);
    }

    // The journal goes only once nothing it could still be needed for is left: the new names
    // on disk and the history written. A failure from here on keeps it, and the next run
    // finishes the batch from it.
    QStringList destinos;
    for (const TCopia& copia : copias) {
        destinos << copia.destino;
    }
    DescarregarNomes(destinos);
    RegistrarHistorico(registros);
    Observar("historico", registros.size());
    for (const TCopia& copia : copias) {
        if (!copia.anterior.isEmpty()) {
            Remover(copia.anterior);
        }
    }
    Remover(CaminhoDoDiario());
}

bool TEtapaDeInstalacao::RecuperarInstalacaoInterrompida(const QString& pastaTemp)
{
    std::optional<TDiarioDaInstalacao> lido;
    QString motivoDaLeitura;
    const TLeituraDoDiario leitura = LerDiario(lido, motivoDaLeitura);
    if (leitura == TLeituraDoDiario::Ausente) {
        return false;
    }
    const QString caminho = QDir::toNativeSeparators(CaminhoDoDiario());
    if (leitura == TLeituraDoDiario::Alheio) {
        throw EErro(QStringLiteral("Uma instalação interrompida não pôde ser concluída nem desfeita: o arquivo %1 não pôde ser lido (%2).")
                        .arg(caminho, motivoDaLeitura));
    }
    if (leitura == TLeituraDoDiario::Danificado) {
        // Not a journal this program wrote: nothing in it can be trusted to name files.
        Remover(CaminhoDoDiario());
        TLog::SalvarSemFalhar(QStringLiteral("O arquivo %1 estava danificado e foi descartado sem ser usado.").arg(caminho));
        return false;
    }
    const TDiarioDaInstalacao& diario = *lido;

    // Forward, when every file is either still beside its target, whole, or already in place:
    // all of them were received, checked and put on disk before the journal said it was ready.
    bool adiante = diario.Pronto;
    for (const TDiarioDaInstalacao::TArquivo& arquivo : diario.Arquivos) {
        const QFileInfo novo(TDiarioDaInstalacao::Novo(arquivo));
        const bool aoLado = novo.isFile() && !novo.isSymLink() && novo.size() == arquivo.tamanho;
        if (!aoLado && !ColocadoNoLugar(arquivo)) {
            adiante = false;
            break;
        }
    }
    QString motivo;
    if (adiante) {
        for (const TDiarioDaInstalacao::TArquivo& arquivo : diario.Arquivos) {
            const QString novo = TDiarioDaInstalacao::Novo(arquivo);
            if (!Existe(novo)) {
                continue;
            }
            // Some files may already have taken their new names in this pass, with no old content
            // kept to undo them: from here the batch can only go on, now or at the next run.
            std::string erro;
            if (Plataforma::ColocarNoLugar(CaminhoParaPlataforma(novo), CaminhoParaPlataforma(arquivo.destino), erro) !=
                Plataforma::Colocacao::Feita) {
                throw EErro(QStringLiteral("Uma instalação interrompida não pôde ser concluída (%1; %2: %3). Feche os sistemas e tente "
                                           "novamente.")
                                .arg(caminho, QDir::toNativeSeparators(arquivo.destino), QString::fromStdString(erro)));
            }
        }
    }
    if (adiante) {
        QStringList destinos;
        std::vector<THistorico> registros;
        for (const TDiarioDaInstalacao::TArquivo& arquivo : diario.Arquivos) {
            destinos << arquivo.destino;
        }
        for (const TDiarioDaInstalacao::TRegistro& r : diario.Historico) {
            registros.push_back({r[0], r[1], r[2], r[3], r[4]});
        }
        DescarregarNomes(destinos);
        TArquivoHistorico().SalvarUmaVez(registros);
        for (const TDiarioDaInstalacao::TArquivo& arquivo : diario.Arquivos) {
            Remover(TDiarioDaInstalacao::Anterior(arquivo));
        }
        Remover(CaminhoDoDiario());
        // What the run would have done last; its folder holds nothing the batch still needs.
        if (!pastaTemp.isEmpty() && !diario.PastaTemp.isEmpty() &&
            QDir::cleanPath(QDir::fromNativeSeparators(pastaTemp)).compare(diario.PastaTemp, Qt::CaseInsensitive) == 0) {
            std::error_code erro;
            std::filesystem::remove_all(CaminhoNativo(diario.PastaTemp), erro);
        }
        TLog::SalvarSemFalhar(QStringLiteral("Uma instalação interrompida foi concluída: %1 arquivo(s) no lugar.").arg(diario.Arquivos.size()));
        return true;
    }

    // Back: every old file takes its name again and every new one goes.
    bool desfeito = true;
    for (auto it = diario.Arquivos.crbegin(); it != diario.Arquivos.crend(); ++it) {
        const QString novo = TDiarioDaInstalacao::Novo(*it);
        const QString anterior = TDiarioDaInstalacao::Anterior(*it);
        std::error_code erro;
        if (Existe(anterior)) {
            Renomear(anterior, it->destino, erro);
        } else if (!it->haviaAnterior && !Existe(novo) && ColocadoNoLugar(*it)) {
            std::filesystem::remove(CaminhoNativo(it->destino), erro);
        }
        if (erro) {
            desfeito = false;
            motivo += QStringLiteral("; %1: %2").arg(QDir::toNativeSeparators(it->destino), QString::fromLocal8Bit(erro.message().c_str()));
            continue;
        }
        Remover(novo);
    }
    if (!desfeito) {
        throw EErro(QStringLiteral("Uma instalação interrompida não pôde ser concluída nem desfeita (%1)%2. Feche os sistemas e tente "
                                   "novamente.")
                        .arg(caminho, motivo));
    }
    Remover(CaminhoDoDiario());
    TLog::SalvarSemFalhar(QStringLiteral("Uma instalação interrompida foi desfeita: os arquivos anteriores voltaram ao lugar%1.").arg(motivo));
    return true;
}

QHash<QString, QString> TEtapaDeInstalacao::VersoesAntesDaInstalacaoInterrompida()
{
    const std::optional<TDiarioDaInstalacao> diario = LerDiario();
    QHash<QString, QString> versoes;
    if (diario) {
        for (const TDiarioDaInstalacao::TRegistro& registro : diario->Historico) {
            versoes.insert(registro[1], registro[3]);
        }
    }
    return versoes;
}

void TEtapaDeInstalacao::ExecutarInstaladores()
{
    InstalarCapicom();
    if (TAmbienteZentraWeb::Validar()) {
        return;
    }
    if (TInformacoesDoWindows::TipoDrive(TPastas::Aplicacao()).compare(T(TTextosInstalacao::kDiscoFixo), Qt::CaseInsensitive) == 0 &&
        m_maquina.InstalarBancoDeDados) {
        m_maquina.InstalarBancoDeDados();
    }
}

void TEtapaDeInstalacao::ApagarPastaTemporaria()
{
    // A folder that cannot be deleted stays for the next run; nothing to report.
#ifdef Q_OS_WIN
    Plataforma::DeletarParaLixeira(QDir::toNativeSeparators(QDir::cleanPath(m_plano.PastaTemp)).toStdString());
#else
    // The desktop's trash has no limit and nobody empties it: every run would add its downloads.
    std::error_code erro;
    std::filesystem::remove_all(CaminhoNativo(QDir::cleanPath(m_plano.PastaTemp)), erro);
#endif
}
