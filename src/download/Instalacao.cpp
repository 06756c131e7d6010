#include "Instalacao.h"

#include "download/AmbienteZentraWeb.h"
#include "download/GravacaoEmLote.h"
#include "download/Historico.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"
#include "escrita/CaminhoNativo.h"
#include "support/ComparacaoDeVersoes.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"
#include "support/FormatosRegionais.h"
#include "support/InformacoesDoWindows.h"
#include "support/Mensagens.h"
#include "support/Pastas.h"
#include "support/Relogio.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

QString T(const char16_t* texto) { return QString::fromUtf16(texto); }

QString Irmao(const QString& alvo, const char* sufixo)
{
    const QFileInfo info(alvo);
    return info.absolutePath() + QStringLiteral("/.%1.%2.%3")
                                     .arg(info.fileName())
                                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                     .arg(QLatin1String(sufixo));
}

// ".<name>.<16 hex digits>.<suffix>": the names Irmao gives. The name the file stands for, or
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
    CopiarArquivosBaixados();
    RegistrarHistorico(registros);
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
    TArquivoHistorico arquivo;
    for (const THistorico& registro : registros) {
        arquivo.Historico() = registro;
        arquivo.Salvar();
    }
}

void TEtapaDeInstalacao::CopiarArquivosBaixados()
{
    std::vector<TCopia> copias;
    QStringList pastasCriadas;

    // Undoes everything: the old files take their names back, the new copies and the folders
    // this copy made go away. The application folder is left as it was, and a downloaded file
    // that was moved goes back to the download folder, where the next run finds it.
    auto desfazer = [&] {
        std::error_code erro;
        for (auto it = copias.rbegin(); it != copias.rend(); ++it) {
            if (it->colocado) {
                if (it->movido) {
                    std::filesystem::create_hard_link(CaminhoNativo(it->destino), CaminhoNativo(it->origem), erro);
                }
                if (!it->anterior.isEmpty()) {
                    std::filesystem::rename(CaminhoNativo(it->anterior), CaminhoNativo(it->destino), erro);
                } else {
                    std::filesystem::remove(CaminhoNativo(it->destino), erro);
                }
            } else if (!it->anterior.isEmpty()) {
                std::filesystem::remove(CaminhoNativo(it->anterior), erro);
            }
            if (!it->novo.isEmpty()) {
                if (it->movido) {
                    std::filesystem::rename(CaminhoNativo(it->novo), CaminhoNativo(it->origem), erro);
                }
                if (!it->movido || erro) {
                    std::filesystem::remove(CaminhoNativo(it->novo), erro);
                }
            }
        }
        for (auto it = pastasCriadas.crbegin(); it != pastasCriadas.crend(); ++it) {
            QDir().rmdir(*it);
        }
    };
    auto falhar = [&](const QString& arquivo, const QString& motivo) {
        desfazer();
        throw EErro(QStringLiteral("Não foi possível copiar o arquivo %1: %2").arg(QDir::toNativeSeparators(arquivo), motivo));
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
    QStringList copiados;
    for (const TPlanoDeInstalacao::TArquivo& arquivo : m_plano.Arquivos) {
        const QFileInfo origem(arquivo.origem);
        if (origem.isSymLink() || !origem.isFile()) {
            falhar(arquivo.destino, QStringLiteral("o arquivo baixado não está na pasta temporária"));
        }
        TCopia copia;
        copia.origem = arquivo.origem;
        copia.destino = arquivo.destino;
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
        copia.novo = Irmao(copia.destino, "novo");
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
            std::filesystem::copy_file(CaminhoNativo(copia.origem), CaminhoNativo(copia.novo), std::filesystem::copy_options::overwrite_existing, erro);
            if (!erro) {
                std::filesystem::last_write_time(CaminhoNativo(copia.novo), std::filesystem::last_write_time(CaminhoNativo(copia.origem)), erro);
            }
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

    // Then each new file takes its target's name in one rename, which replaces the old file
    // where it stands. The old content stays reachable through a second name made first, so a
    // failure halfway can put every old file back; the target's own name never goes missing.
    for (TCopia& copia : copias) {
        std::error_code erro;
        const QFileInfo alvo(copia.destino);
        if (alvo.exists() || alvo.isSymLink()) {
            const QString anterior = Irmao(copia.destino, "anterior");
            if (alvo.isSymLink()) {
                std::filesystem::copy_symlink(CaminhoNativo(copia.destino), CaminhoNativo(anterior), erro);
            } else {
                std::filesystem::create_hard_link(CaminhoNativo(copia.destino), CaminhoNativo(anterior), erro);
                if (erro) {
                    // A volume without hard links: a copy keeps the old content just as well.
                    erro.clear();
                    std::filesystem::copy_file(CaminhoNativo(copia.destino), CaminhoNativo(anterior), erro);
                    if (!erro) {
                        std::filesystem::last_write_time(CaminhoNativo(anterior),
                                                         std::filesystem::last_write_time(CaminhoNativo(copia.destino)), erro);
                    }
                }
            }
            if (erro) {
                std::error_code ignorado;
                std::filesystem::remove(CaminhoNativo(anterior), ignorado);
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
        Observar("colocado", static_cast<std::size_t>(&copia - copias.data()) + 1);
    }

    for (const TCopia& copia : copias) {
        if (!copia.anterior.isEmpty()) {
            std::error_code erro;
            std::filesystem::remove(CaminhoNativo(copia.anterior), erro);
        }
    }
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
