#include "Instalacao.h"

#include "download/AmbienteZentraWeb.h"
#include "download/Historico.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"
#include "support/CaminhoNativo.h"
#include "support/EscritaSegura.h"
#include "support/Excecoes.h"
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
    bool colocado = false;
};

} // namespace

TMaquinaDaInstalacao TMaquinaDaInstalacao::Real(std::function<void()> instalarBancoDeDados)
{
    TMaquinaDaInstalacao maquina;
    maquina.ProgramasAbertos = ProgramasAbertosNaPasta;
    maquina.InstalarBancoDeDados = std::move(instalarBancoDeDados);
    return maquina;
}

TEtapaDeInstalacao::TEtapaDeInstalacao(QString pastaTemp, QStringList modulos, TMaquinaDaInstalacao maquina)
    : FPastaTemp(std::move(pastaTemp)), m_modulos(std::move(modulos)), m_maquina(std::move(maquina))
{
    if (!FPastaTemp.endsWith(QLatin1Char('/')) && !FPastaTemp.endsWith(QLatin1Char('\\'))) {
        FPastaTemp += QLatin1Char('/');
    }
}

void TEtapaDeInstalacao::Executar()
{
    VerificarSistemasAbertos();
    RegistrarHistorico();
    CopiarArquivosBaixados();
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
        for (const QString& modulo : m_modulos) {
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

void TEtapaDeInstalacao::RegistrarHistorico()
{
    const QString pasta = TPastas::Aplicacao();
    TArquivoHistorico arquivo;
    for (const QString& modulo : m_modulos) {
        THistorico& registro = arquivo.Historico();
        registro.Data = TFormatosRegionais::DataHora(TRelogio::Agora());
        registro.Sistema = modulo;
        registro.Tipo = QFileInfo::exists(pasta + modulo + T(TArquivo::kExtensaoDoModulo)) ? T(TTextosHistorico::kAtualizacao)
                                                                                           : T(TTextosHistorico::kNovaInstalacao);
        registro.VersaoAtual = TArquivo::Versao(modulo, QString());
        registro.VersaoBaixada = TArquivo::Versao(modulo, FPastaTemp);
        arquivo.Salvar();
    }
}

void TEtapaDeInstalacao::CopiarArquivosBaixados()
{
    const QString pasta = QDir::fromNativeSeparators(TPastas::Aplicacao());
    const QDir origem(FPastaTemp);
    std::vector<TCopia> copias;
    QStringList pastasCriadas;

    // Undoes everything: the old files take their names back, the new copies and the folders
    // this copy made go away. The application folder is left as it was.
    auto desfazer = [&] {
        std::error_code erro;
        for (auto it = copias.rbegin(); it != copias.rend(); ++it) {
            if (it->colocado) {
                if (!it->anterior.isEmpty()) {
                    std::filesystem::rename(CaminhoNativo(it->anterior), CaminhoNativo(it->destino), erro);
                } else {
                    std::filesystem::remove(CaminhoNativo(it->destino), erro);
                }
            } else if (!it->anterior.isEmpty()) {
                std::filesystem::rename(CaminhoNativo(it->anterior), CaminhoNativo(it->destino), erro);
            }
            if (!it->novo.isEmpty()) {
                std::filesystem::remove(CaminhoNativo(it->novo), erro);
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

    // First every file is written beside its target, with its modification time; nothing in
    // the application folder has changed yet.
    QDirIterator iterador(FPastaTemp, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (iterador.hasNext()) {
        const QFileInfo info(iterador.next());
        // A transfer cut off by a crash leaves its sibling file behind: never install one.
        if (info.isSymLink() || !info.isFile() || TEscritaSegura::ArquivoIntermediario(info.fileName())) {
            continue;
        }
        TCopia copia;
        copia.origem = info.absoluteFilePath();
        copia.destino = pasta + origem.relativeFilePath(copia.origem);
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
        std::filesystem::copy_file(CaminhoNativo(copia.origem), CaminhoNativo(copia.novo), std::filesystem::copy_options::overwrite_existing, erro);
        if (!erro) {
            std::filesystem::last_write_time(CaminhoNativo(copia.novo), std::filesystem::last_write_time(CaminhoNativo(copia.origem)), erro);
        }
        if (erro) {
            falhar(copia.destino, QString::fromLocal8Bit(erro.message().c_str()));
        }
    }

    // Then each takes its target's name; the old file is set aside first, so a failure halfway
    // can put every old file back.
    for (TCopia& copia : copias) {
        std::error_code erro;
        const QFileInfo alvo(copia.destino);
        if (alvo.exists() || alvo.isSymLink()) {
            if (alvo.isDir() && !alvo.isSymLink()) {
                falhar(copia.destino, QStringLiteral("existe uma pasta com esse nome"));
            }
            const QString anterior = Irmao(copia.destino, "anterior");
            std::filesystem::rename(CaminhoNativo(copia.destino), CaminhoNativo(anterior), erro);
            if (erro) {
                falhar(copia.destino, QString::fromLocal8Bit(erro.message().c_str()));
            }
            copia.anterior = anterior;
        }
        std::filesystem::rename(CaminhoNativo(copia.novo), CaminhoNativo(copia.destino), erro);
        if (erro) {
            falhar(copia.destino, QString::fromLocal8Bit(erro.message().c_str()));
        }
        copia.novo.clear();
        copia.colocado = true;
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
    // A folder that cannot go to the trash stays for the next run; nothing to report.
    Plataforma::DeletarParaLixeira(QDir::toNativeSeparators(QDir::cleanPath(FPastaTemp)).toStdString());
}
