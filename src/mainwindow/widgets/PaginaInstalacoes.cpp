#include "PaginaInstalacoes.h"

#include "FormPrincipal.h"
#include "GradeInstalacoes.h"
#include "download/AmbienteZentraWeb.h"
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
    connect(CHK_SELECIONARTODOS, &QCheckBox::toggled, this, &TPaginaInstalacoes::SelecionarTodos);

    auto* rotuloDownload = new QLabel(QStringLiteral("Download"), exibicao);
    rotuloDownload->setObjectName(QStringLiteral("LB_PRDOWNLOAD"));
    rotuloDownload->setGeometry(150, 4, 100, 14);
    rotuloDownload->hide();
    auto* progresso = new QProgressBar(exibicao);
    progresso->setObjectName(QStringLiteral("PG_BAIXAARQUIVO"));
    progresso->setGeometry(150, 20, 250, 14);
    progresso->setTextVisible(false);
    progresso->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: #FF8040; }"));
    progresso->hide();
    auto* contador = new QLabel(exibicao);
    contador->setObjectName(QStringLiteral("LB_CONTADOR"));
    contador->setGeometry(406, 20, 60, 14);
    contador->hide();
    auto* nomeArquivo = new QLabel(QStringLiteral("Processando arquivos..."), exibicao);
    nomeArquivo->setObjectName(QStringLiteral("LB_NOMEARQUIVO"));
    nomeArquivo->setGeometry(150, 36, 316, 14);
    nomeArquivo->hide();

    m_recarregar = CriarBotao(exibicao, QStringLiteral("SH_RECARREGAR_LISTA"), QStringLiteral("LB_RECARREGARLISTA"),
                              QStringLiteral("Recarregar lista"), QRect(484, 12, 140, 32));
    m_recarregar.forma->DefinirPreenchimento(Qt::white);
    m_recarregar.forma->DefinirContorno(Cor(TCores::kContornoRecarregar));
    m_recarregar.Conectar(this, [this] { emit RecarregarSolicitado(); }, [this](bool dentro) {
        if (m_recarregar.Habilitado()) {
            m_recarregar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaqueRecarregar) : QColor(Qt::white));
        }
    });

    m_baixar = CriarBotao(exibicao, QStringLiteral("SH_BAIXAR"), QStringLiteral("LB_DOWNLOAD"), QStringLiteral("Baixar agora"),
                          QRect(638, 12, 140, 32));
    CorDoTexto(m_baixar.rotulo, Qt::white);
    m_baixar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_baixar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_baixar.Habilitar(false);
    m_baixar.Conectar(this, [this] { emit BaixarSolicitado(); }, [this](bool dentro) {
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
    QMetaObject::invokeMethod(this, std::move(alteracao), Qt::QueuedConnection);
}

void TPaginaInstalacoes::Aguardar(const QFuture<void>& tarefa)
{
    m_janela.Aguardar(tarefa);
    // What the task posted before it ended is applied before the waiting step goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
            QThread::msleep(1000);
            Postar([this] {
                m_modelo->Configurar();
                emit ColunasConfiguradas();
            });
            static const AutenticacaoRetornoJson::TDados semCliente;
            TTabelaInstalacoes tabela = CarregarSistemasDoCliente(
                cliente ? cliente->Dados() : semCliente, zentra, [](const QString& sigla) { return TArquivo::Versao(sigla, QString()); });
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
    m_modelo->DefinirIndisponivel(FIndisponivel);
    LD_PROGRESS->Parar();
    CHK_SELECIONARTODOS->setEnabled(true);
    HabilitarBaixar();
    HabilitarRecarregar();
    emit Carregando(false);
    m_carregando = false;
    emit CargaConcluida();
}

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
    if (!CodigoDeModuloValido(sigla) || sigla.isEmpty()) {
        return;
    }
    TFORM_PRINCIPAL::AbridorDeArquivos(TPastas::Aplicacao() + sigla + QStringLiteral(".exe"));
}

void TPaginaInstalacoes::SelecionarTodos(bool marcado)
{
    auto& registros = MT_INSTALACOES.Registros();
    for (int i = 0; i < static_cast<int>(registros.size()) && i < m_modelo->rowCount(); ++i) {
        auto& registro = registros[static_cast<std::size_t>(i)];
        if (TComparacaoDeVersoes::Menor(m_modelo->Celula(i, TModeloInstalacoes::ColunaInstalada), registro.VersaoServidor)) {
            registro.Baixar = marcado;
            m_modelo->DefinirCelula(i, TModeloInstalacoes::ColunaBaixar, marcado ? QStringLiteral("x") : QString());
        }
    }
    SGINSTALACOES->viewport()->update();
}
