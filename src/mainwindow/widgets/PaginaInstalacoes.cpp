#include "PaginaInstalacoes.h"

#include "FormPrincipal.h"
#include "GradeInstalacoes.h"
#include "app/Aplicacao.h"
#include "app/Atualizacao.h"
#include "app/ExecucaoNaPasta.h"
#include "database/BancoDeDados.h"
#include "download/AmbienteZentraWeb.h"
#include "download/BaixarArquivos.h"
#include "download/Instalacao.h"
#include "download/ProgressoCoalescido.h"
#include "formatos/ListaDoModulo.h"
#include "instalacoes/ExecucaoDeDownload.h"
#include "escrita/Excecoes.h"
#include "support/Encerramento.h"
#include "support/Log.h"
#include "support/Mensagens.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "support/Arquivo.h"
#include "support/Cores.h"
#include "support/Pastas.h"
#include "webservices/Servicos.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QtConcurrent>

#include <atomic>

using namespace TElementosDaJanela;

TPaginaInstalacoes::TPaginaInstalacoes(QWidget* pai, TJanelaDasPaginas janela, std::shared_ptr<const TAutenticacaoRetorno> cliente)
    : QWidget(pai), m_janela(std::move(janela)), FDadosCliente(std::move(cliente))
{
    m_modelo = new TModeloInstalacoes(this);
    SGINSTALACOES = new TGradeInstalacoes(this);
    SGINSTALACOES->setGeometry(8, 8, 778, 392);
    SGINSTALACOES->DefinirModelo(m_modelo);
    connect(SGINSTALACOES, &TGradeInstalacoes::AbrirSistema, this, &TPaginaInstalacoes::AbrirSistema);
    connect(SGINSTALACOES, &TGradeInstalacoes::MarcarDesmarcarModulo, this, &TPaginaInstalacoes::MarcarDesmarcarModulo);
    connect(SGINSTALACOES, &TGradeInstalacoes::MostrarDetalhesVersao, this, &TPaginaInstalacoes::DetalhesSolicitados);

    LD_PROGRESS = new TIndicadorCarregando(this);
    LD_PROGRESS->setObjectName(QStringLiteral("LD_PROGRESS"));
    LD_PROGRESS->setGeometry(8, 130, 778, 120);

    auto* exibicao = new QWidget(this);
    exibicao->setObjectName(QStringLiteral("PN_EXIBICAO"));
    exibicao->setGeometry(0, 404, 794, 57);
    CHK_SELECIONARTODOS = new QCheckBox(QStringLiteral("Selecionar todos"), exibicao);
    CHK_SELECIONARTODOS->setObjectName(QStringLiteral("CHK_SELECIONARTODOS"));
    CHK_SELECIONARTODOS->setGeometry(12, 18, 130, 20);
    // This signal also fires when code changes the box, so the uncheck at the start of a load can
    // reach SelecionarTodos too.
    connect(CHK_SELECIONARTODOS, &QCheckBox::toggled, this, &TPaginaInstalacoes::SelecionarTodos);

    LB_PRDOWNLOAD = new QLabel(QStringLiteral("Download"), exibicao);
    LB_PRDOWNLOAD->setObjectName(QStringLiteral("LB_PRDOWNLOAD"));
    LB_PRDOWNLOAD->setGeometry(150, 4, 100, 14);
    LB_PRDOWNLOAD->hide();
    PG_BAIXAARQUIVO = new QProgressBar(exibicao);
    PG_BAIXAARQUIVO->setObjectName(QStringLiteral("PG_BAIXAARQUIVO"));
    PG_BAIXAARQUIVO->setGeometry(150, 20, 250, 14);
    PG_BAIXAARQUIVO->setTextVisible(false);
    PG_BAIXAARQUIVO->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: #FF8040; }"));
    PG_BAIXAARQUIVO->hide();
    LB_CONTADOR = new QLabel(exibicao);
    LB_CONTADOR->setObjectName(QStringLiteral("LB_CONTADOR"));
    LB_CONTADOR->setGeometry(406, 20, 60, 14);
    LB_CONTADOR->hide();
    LB_NOMEARQUIVO = new QLabel(QStringLiteral("Processando arquivos..."), exibicao);
    LB_NOMEARQUIVO->setObjectName(QStringLiteral("LB_NOMEARQUIVO"));
    LB_NOMEARQUIVO->setGeometry(150, 36, 316, 14);
    LB_NOMEARQUIVO->hide();

    // The run's progress reaches these controls coalesced, on this thread.
    m_progresso = new TProgressoCoalescido(this);
    connect(m_progresso, &TProgressoCoalescido::MaximoAlterado, PG_BAIXAARQUIVO, &QProgressBar::setMaximum);
    connect(m_progresso, &TProgressoCoalescido::PosicaoAlterada, PG_BAIXAARQUIVO, &QProgressBar::setValue);
    connect(m_progresso, &TProgressoCoalescido::ContadorAlterado, LB_CONTADOR, &QLabel::setText);
    connect(m_progresso, &TProgressoCoalescido::NomeArquivoAlterado, LB_NOMEARQUIVO, &QLabel::setText);
    // The run itself decides when the counter and file name are seen. BaixarArquivosEmThread shows
    // and hides only the caption and the bar.
    connect(m_progresso, &TProgressoCoalescido::RotulosVisiveisAlterado, this, [this](bool visiveis) {
        LB_CONTADOR->setVisible(visiveis);
        LB_NOMEARQUIVO->setVisible(visiveis);
    });

    m_recarregar = CriarBotao(exibicao, QStringLiteral("SH_RECARREGAR_LISTA"), QStringLiteral("LB_RECARREGARLISTA"),
                              QStringLiteral("Recarregar lista"), QRect(484, 12, 140, 32));
    m_recarregar.forma->DefinirPreenchimento(Qt::white);
    m_recarregar.forma->DefinirContorno(Cor(TCores::kContornoRecarregar));
    m_recarregar.Conectar(this, [this] { emit RecarregarSolicitado(); }, [this](bool dentro) {
        // Hover repaints the shape only while the button is enabled; otherwise the pointer passing
        // over it would replace the disabled fill.
        if (m_recarregar.Habilitado()) {
            m_recarregar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaqueRecarregar) : QColor(Qt::white));
        }
    });

    m_baixar = CriarBotao(exibicao, QStringLiteral("SH_BAIXAR"), QStringLiteral("LB_DOWNLOAD"), QStringLiteral("Baixar agora"),
                          QRect(638, 12, 140, 32));
    CorDoTexto(m_baixar.rotulo, Qt::white);
    m_baixar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_baixar.forma->DefinirContorno(Cor(TCores::kContorno));
    // Downloading stays off until a load ends, because before that there are no rows to mark.
    m_baixar.Habilitar(false);
    m_baixar.Conectar(this, [this] { BaixarAgora(); }, [this](bool dentro) {
        if (m_baixar.Habilitado()) {
            m_baixar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaque) : TCores::Marca());
        }
    });
}

void TPaginaInstalacoes::DefinirCor(const QColor& cor) { LD_PROGRESS->DefinirCor(cor); }

void TPaginaInstalacoes::HabilitarBaixar()
{
    m_baixar.forma->DefinirPreenchimento(TCores::Marca());
    m_baixar.Habilitar(true);
}

void TPaginaInstalacoes::DesabilitarBaixar()
{
    m_baixar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_baixar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_baixar.Habilitar(false);
}

void TPaginaInstalacoes::HabilitarRecarregar()
{
    m_recarregar.forma->DefinirPreenchimento(Qt::white);
    m_recarregar.forma->DefinirContorno(Cor(TCores::kContornoRecarregar));
    m_recarregar.Habilitar(true);
}

void TPaginaInstalacoes::DesabilitarRecarregar()
{
    m_recarregar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_recarregar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_recarregar.Habilitar(false);
}

void TPaginaInstalacoes::Postar(std::function<void()> alteracao)
{
    // A queued call runs later on the page's thread, in the order posted. With the page as context
    // object, Qt drops calls still pending when the page is destroyed.
    QMetaObject::invokeMethod(this, std::move(alteracao), Qt::QueuedConnection);
}

void TPaginaInstalacoes::Aguardar(const QFuture<void>& tarefa)
{
    m_janela.Aguardar(tarefa);
    // What the task posted before it ended is applied before the waiting step goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TPaginaInstalacoes::MostrarTabela(const TTabelaInstalacoes& tabela)
{
    // The table is stored first and the grid is filled from it, so row i and record i match, which
    // SelecionarTodos relies on.
    MT_INSTALACOES = tabela;
    m_modelo->Configurar();
    m_modelo->Preencher(MT_INSTALACOES);
}

void TPaginaInstalacoes::CarregarDadosEmThread()
{
    if (m_carregando || m_janela.Liberando()) {
        return;
    }
    m_carregando = true;
    FIndisponivel = false;
    // A reload starts from nothing: lists of an earlier load never stand in for a failed fetch,
    // and rows and marks of an earlier load never feed a download after a failed one.
    FVersoes.reset();
    FVersoesEspecificas.reset();
    MT_INSTALACOES.Limpar();
    m_modelo->Limpar();

    const auto cliente = FDadosCliente;
    const bool zentra = TAmbienteZentraWeb::Validar();
    QFuture<void> tarefa = QtConcurrent::run([this, cliente, zentra] {
        try {
            Postar([this] { m_modelo->Limpar(); });
            std::shared_ptr<TRetornaVersoes> gerais(
                TWebServiceRetornaVersoes().Retornar(QString::fromUtf16(TTextosPrincipal::kEmpresa)).release());
            Postar([this, gerais] { FVersoes = gerais; });
            std::shared_ptr<TRetornaVersoes> especificas(
                TWebServiceRetornaVersoes()
                    .RetornarVersoesEspecificas(QString::fromUtf16(TTextosPrincipal::kEmpresa),
                                                cliente ? cliente->Dados().Numero : QString())
                    .release());
            Postar([this, especificas] { FVersoesEspecificas = especificas; });
            TEncerramento::Dormir(1000);
            Postar([this] {
                m_modelo->Configurar();
                emit ColunasConfiguradas();
            });
            // The table reads what the folder will hold once an installation cut short is
            // settled; while another run holds the folder, its modules read as they were.
            {
                TExecucaoNaPasta execucaoNaPasta;
                if (execucaoNaPasta.Obter()) {
                    try {
                        TBaixarArquivos::RecuperarInstalacaoInterrompida(QString::fromUtf16(TTextosPrincipal::kSigla));
                    } catch (const EErro& erro) {
                        TLog::SalvarSemFalhar(erro.Mensagem());
                    }
                }
            }
            const QHash<QString, QString> pendentes = TEtapaDeInstalacao::VersoesAntesDaInstalacaoInterrompida();
            static const AutenticacaoRetornoJson::TDados semCliente;
            TTabelaInstalacoes tabela =
                CarregarSistemasDoCliente(cliente ? cliente->Dados() : semCliente, zentra, [&pendentes](const QString& sigla) {
                    const auto pendente = pendentes.constFind(sigla);
                    return pendente != pendentes.cend() ? *pendente : TArquivo::Versao(sigla, QString());
                });
            tabela.AplicarVersoes(*gerais, false);
            tabela.AplicarVersoes(*especificas, true);
            Postar([this, tabela] {
                MT_INSTALACOES = tabela;
                m_modelo->Preencher(MT_INSTALACOES);
            });
        } catch (...) {
            // The loaded state shows the failure: unavailable, or an incomplete grid.
        }
    });

    CHK_SELECIONARTODOS->setChecked(false);
    CHK_SELECIONARTODOS->setEnabled(false);
    DesabilitarBaixar();
    DesabilitarRecarregar();
    emit Carregando(true);
    LD_PROGRESS->Iniciar();
    Aguardar(tarefa);
    if (m_janela.Liberando()) {
        return;
    }
    if (!FVersoes || FVersoes->Dados().empty()) {
        FIndisponivel = true;
    }
    if (FIndisponivel) {
        // The table reads "Indisponível" and shows no box: a version of the customer's own must
        // not leave a mark there that nobody sees and "Baixar agora" would act on.
        auto& registros = MT_INSTALACOES.Registros();
        for (std::size_t i = 0; i < registros.size(); ++i) {
            if (registros[i].Marcado()) {
                registros[i].Baixar = false;
            }
        }
        for (int linha = 0; linha < m_modelo->rowCount(); ++linha) {
            if (m_modelo->Celula(linha, TModeloInstalacoes::ColunaBaixar) == QStringLiteral("x")) {
                m_modelo->DefinirCelula(linha, TModeloInstalacoes::ColunaBaixar, QString());
            }
        }
    }
    m_modelo->DefinirIndisponivel(FIndisponivel);
    LD_PROGRESS->Parar();
    CHK_SELECIONARTODOS->setEnabled(true);
    HabilitarBaixar();
    HabilitarRecarregar();
    emit Carregando(false);
    m_carregando = false;
    emit CargaConcluida();
}

// Flips the mark of one row in both places. The cell goes by its own text, blank to "x" or
// anything else to blank, while the record, found by system name, flips its own state. If no
// record has that name, only the cell changes.
void TPaginaInstalacoes::MarcarDesmarcarModulo(int linha)
{
    const QString atual = m_modelo->Celula(linha, TModeloInstalacoes::ColunaBaixar);
    m_modelo->DefinirCelula(linha, TModeloInstalacoes::ColunaBaixar, atual.trimmed().isEmpty() ? QStringLiteral("x") : QString());
    if (TRegistroInstalacao* registro = MT_INSTALACOES.LocalizarNome(m_modelo->Celula(linha, TModeloInstalacoes::ColunaSistema))) {
        registro->Baixar = !registro->Marcado();
    }
}

void TPaginaInstalacoes::AbrirSistema(int linha)
{
    if (!m_modelo->MostraIniciar(linha)) {
        return;
    }
    const QString sigla = m_modelo->Celula(linha, TModeloInstalacoes::ColunaSigla);
    // The cell text becomes part of an executable path, so it must pass as a simple name first.
    // For "ABC" the path is the application folder followed by "ABC.exe"; no separator is added
    // between them.
    if (!TListaDoModulo::NomeSimples(sigla)) {
        return;
    }
    TFORM_PRINCIPAL::AbridorDeArquivos(TPastas::Aplicacao() + sigla + QStringLiteral(".exe"));
}

void TPaginaInstalacoes::SelecionarTodos(bool marcado)
{
    // Rows that read "Indisponível" show no box: nothing there may be marked unseen.
    if (marcado && m_modelo->Indisponivel()) {
        return;
    }
    auto& registros = MT_INSTALACOES.Registros();
    // Records and rows are paired by index, up to the shorter of the two: with 5 records and 4
    // rows, indexes 0 to 3 are visited. Sorting or filtering only the grid would mark the wrong
    // systems.
    for (int i = 0; i < static_cast<int>(registros.size()) && i < m_modelo->rowCount(); ++i) {
        auto& registro = registros[static_cast<std::size_t>(i)];
        // Only rows whose installed version compares lower than the server's are changed, in both
        // directions. A mark set by hand on an up-to-date row therefore survives unchecking the
        // box.
        if (TComparacaoDeVersoes::Menor(m_modelo->Celula(i, TModeloInstalacoes::ColunaInstalada), registro.VersaoServidor)) {
            registro.Baixar = marcado;
            m_modelo->DefinirCelula(i, TModeloInstalacoes::ColunaBaixar, marcado ? QStringLiteral("x") : QString());
        }
    }
    SGINSTALACOES->viewport()->update();
}

// Returns true when there is nothing to ask. An empty selection also passes, so that
// BaixarArquivosEmThread can show its own notice about it.
bool TPaginaInstalacoes::ConfirmarAtualizacaoDemorada()
{
    const QStringList selecionados = ModulosSelecionados();
    if (selecionados.isEmpty()) {
        return true;
    }
    const QStringList nomes = SistemasDeAtualizacaoDemorada(selecionados, FVersoes.get(), MT_INSTALACOES);
    if (nomes.isEmpty()) {
        return true;
    }
    // Any answer other than Sim stops the download before it starts.
    return ShowMessageBox(PerguntaDeAtualizacaoDemorada(nomes), QString::fromUtf16(kTituloPadrao), TTipoMensagem::ConfirmacaoNaoPrimeiro) ==
           TResposta::Sim;
}

void TPaginaInstalacoes::BaixarAgora()
{
    // While the program updates itself a run would race the restart; the wait for a backup may
    // last hours, so the click says why it does nothing.
    if (TAtualizacao::EmAndamento() && !m_janela.Liberando()) {
        ShowMessageBox(QString::fromUtf16(TTextosAtualizacao::kAtualizandoOPrograma), QString::fromUtf16(kTituloPadrao),
                       TTipoMensagem::Informacao);
        return;
    }
    if (m_baixando || m_carregando || m_janela.Liberando() || TAtualizacao::EmAndamento()) {
        return;
    }
    if (!ConfirmarAtualizacaoDemorada()) {
        return;
    }
    BaixarArquivosEmThread();
}

void TPaginaInstalacoes::BaixarArquivosEmThread()
{
    const QStringList selecionados = ModulosSelecionados();
    if (selecionados.isEmpty()) {
        ShowMessageBox(QString::fromUtf16(TTextosExecucao::kNenhumModulo), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
        return;
    }
    // A console working on this folder would race the run over the same files.
    TExecucaoNaPasta execucaoNaPasta;
    if (!execucaoNaPasta.Obter()) {
        ShowMessageBox(execucaoNaPasta.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
        return;
    }
    auto motor = std::make_shared<TBaixarArquivos>(QString::fromUtf16(TTextosPrincipal::kSigla), selecionados, m_progresso);
    motor->DefinirVersoesPublicadas(MT_INSTALACOES.VersoesPublicadas());
    motor->DefinirInstaladorDoBancoDeDados(
        [] { TBancoDeDados::Instalar(TTipoSuportadoBancoDeDados::tsFirebird, QString()); });
    auto concluido = std::make_shared<std::atomic_bool>(false);
    QFuture<void> tarefa = QtConcurrent::run([motor, concluido] {
        try {
            motor->Baixar();
            *concluido = true;
        } catch (const EErro& erro) {
            // Only a download folder that cannot be made, or that is refused (another user's in a
            // shared temporary folder), gets here; the table is then not reloaded. A run that did
            // nothing must say why.
            TLog::SalvarSemFalhar(erro.Mensagem());
            ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
        } catch (...) {
        }
    });

    m_baixando = true;
    emit ExecucaoAlterada(true);
    auto estadoDeExecucao = [this] {
        m_recarregar.forma->hide();
        m_recarregar.rotulo->hide();
        DesabilitarBaixar();
        LB_PRDOWNLOAD->show();
        PG_BAIXAARQUIVO->setValue(0);
        PG_BAIXAARQUIVO->show();
        CHK_SELECIONARTODOS->hide();
    };
    estadoDeExecucao();
    Aguardar(tarefa);
    if (*concluido && !m_janela.Liberando()) {
        CarregarDadosEmThread();
        SGINSTALACOES->viewport()->update();
        // The reload ends by enabling what a load enables; the run is not over yet.
        estadoDeExecucao();
    }
    emit HistoricoAlterado();

    CHK_SELECIONARTODOS->show();
    m_recarregar.forma->show();
    m_recarregar.rotulo->show();
    HabilitarRecarregar();
    HabilitarBaixar();
    LB_PRDOWNLOAD->hide();
    PG_BAIXAARQUIVO->hide();
    m_baixando = false;
    emit ExecucaoAlterada(false);
    if (m_encerrarAoConcluir) {
        TAplicacao::SolicitarEncerramento();
    }
}

void TPaginaInstalacoes::EncerrarAoConcluir()
{
    // Repeated requests change nothing. The first only sets the flag and the caption; the running
    // download is not interrupted.
    if (m_encerrarAoConcluir) {
        return;
    }
    m_encerrarAoConcluir = true;
    LB_PRDOWNLOAD->setText(QString::fromUtf16(TTextosExecucao::kEncerrandoAoConcluir));
    // The caption was laid out 100 pixels wide for "Download", so it is resized to fit the new
    // text.
    LB_PRDOWNLOAD->adjustSize();
}
