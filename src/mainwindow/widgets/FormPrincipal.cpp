#include "FormPrincipal.h"

#include "FormNotificacoes.h"
#include "PaginaBackup.h"
#include "PaginaHistorico.h"
#include "PaginaInstalacoes.h"
#include "PaginaMeusDados.h"
#include "PaginaNovidades.h"
#include "app/Atualizacao.h"
#include "app/ExecucaoNaPasta.h"
#include "database/RotinaDeBackup.h"
#include "download/AmbienteZentraWeb.h"
#include "download/BaixarArquivos.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/NotificacoesSistemas.h"
#include "support/Arquivo.h"
#include "support/Cores.h"
#include "support/Encerramento.h"
#include "support/Espera.h"
#include "support/Mensagens.h"
#include "support/TrabalhosEmAndamento.h"
#include "support/Sessao.h"
#include "support/widgets/Imagens.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QStackedWidget>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <array>

using namespace TElementosDaJanela;

namespace {

// The order counts: MontarJanela gives entry i to page i, and the same index sets the tab's place
// in the bar.
const QList<QPair<QString, QString>> kPaginas = {
    {QStringLiteral("TS_INSTALACOES"), QStringLiteral("Instalações")},
    {QStringLiteral("TS_NOVO"), QStringLiteral("O que há de novo")},
    {QStringLiteral("TS_HISTORICO"), QStringLiteral("Histórico")},
    {QStringLiteral("TS_MEUSDADOS"), QStringLiteral("Meus dados")},
    {QStringLiteral("TS_BACKUP"), QStringLiteral("Backup")},
};
// Must stay the index of TS_BACKUP above; the tab loops use it to leave that page out.
constexpr int kPaginaBackup = 4;

} // namespace

// Kept in a variable so that another opener can be put in its place. This one hands the file to
// the desktop and returns false when it could not be opened.
std::function<bool(const QString&)> TFORM_PRINCIPAL::AbridorDeArquivos = [](const QString& arquivo) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo));
};

// The window gets no parent even when an owner is passed, so no other widget frees it; it goes by
// deleteLater. The customer data may be null.
TFORM_PRINCIPAL::TFORM_PRINCIPAL(QWidget* AOwner, std::shared_ptr<const TAutenticacaoRetorno> ADadosCliente)
    : QWidget(nullptr), FDadosCliente(std::move(ADadosCliente))
{
    Q_UNUSED(AOwner);
    setObjectName(QStringLiteral("FORM_PRINCIPAL"));
    setWindowTitle(QString::fromUtf16(TTextosPrincipal::kTitulo));
    setWindowIcon(TImagens::IconeDaBandeja());
    // A window of its own in the taskbar, with only a close button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(794, 621);
    setFont(Fonte(QStringLiteral("Tahoma"), 8));
    // Comes before the steps below, which all use the widgets and pages it creates.
    MontarJanela();

    // Creation handler.
    PC_ATUALIZACOES->setCurrentIndex(0);
    AplicarMarca();
    CarregarVersaoDoSistema();
    // Without customer data the page stays as it was built.
    if (FDadosCliente) {
        m_paginaMeusDados->CarregarDadosDoCliente(*FDadosCliente);
    }
    CriarAbas();
}

TFORM_PRINCIPAL::~TFORM_PRINCIPAL() = default;

void TFORM_PRINCIPAL::MontarJanela()
{
    auto* banner = Painel(this, QStringLiteral("Panel1"), QRect(0, 0, 794, 96), Cor(TCores::kMarca));
    for (const char* marca : {"VT", "KF", "ZT"}) {
        const QString sigla = QLatin1String(marca);
        TImagens::FiguraOculta(banner, QStringLiteral("IM_BANNER_") + sigla, QStringLiteral("banner_%1.svg").arg(sigla.toLower()),
                               QRect(0, 0, 794, 96));
    }
    LB_VERSAO = new QLabel(QStringLiteral("Versão X.XX"), banner);
    LB_VERSAO->setObjectName(QStringLiteral("LB_VERSAO"));
    LB_VERSAO->setGeometry(640, 70, 144, 18);
    LB_VERSAO->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont fonteVersao(QStringLiteral("Arial"));
    fonteVersao.setPixelSize(13);
    fonteVersao.setBold(true);
    LB_VERSAO->setFont(fonteVersao);
    CorDoTexto(LB_VERSAO, Qt::white);

    auto* barra = Painel(this, QStringLiteral("Panel2"), QRect(0, 96, 794, 30), Cor(TCores::kFundoPainel));
    // Without tracking, moves arrive only while a mouse button is held. The filter needs them all
    // to clear a tab highlight when the pointer crosses this bar.
    barra->setMouseTracking(true);
    barra->installEventFilter(this);
    m_sair = CriarBotao(barra, QStringLiteral("SH_SAIR"), QStringLiteral("LB_SAIR"), QStringLiteral("Sair"), QRect(724, 4, 62, 22));
    m_sair.forma->DefinirPreenchimento(Qt::white);
    m_sair.forma->DefinirContorno(Qt::red);
    CorDoTexto(m_sair.rotulo, Qt::red);
    m_sair.Habilitar(true);
    // The second function is told whether the pointer is inside and swaps the two colours: white
    // on red inside, red on white outside.
    m_sair.Conectar(this, [this] { Sair(); }, [this](bool dentro) {
        m_sair.forma->DefinirPreenchimento(dentro ? QColor(Qt::red) : QColor(Qt::white));
        CorDoTexto(m_sair.rotulo, dentro ? Qt::white : Qt::red);
    });

    PN_ABASINST = Painel(this, QStringLiteral("PN_ABASINST"), QRect(0, 126, 794, 34), Cor(TCores::kFundoPainel));
    PN_ABASINST->setMouseTracking(true);
    // Hidden until CriarAbas has tabs to put in it.
    PN_ABASINST->hide();

    PC_ATUALIZACOES = new QStackedWidget(this);
    PC_ATUALIZACOES->setObjectName(QStringLiteral("PC_ATUALIZACOES"));
    PC_ATUALIZACOES->setGeometry(0, 160, 794, 461);
    // Tabela, Modelo and the other forwarding methods go through this pointer, so none of them may
    // be called before this line.
    m_paginaInstalacoes = new TPaginaInstalacoes(PC_ATUALIZACOES, Servicos(), FDadosCliente);
    m_paginaNovidades = new TPaginaNovidades(PC_ATUALIZACOES);
    m_paginaHistorico = new TPaginaHistorico(PC_ATUALIZACOES, Servicos());
    m_paginaMeusDados = new TPaginaMeusDados(PC_ATUALIZACOES);
    m_paginaBackup = new TPaginaBackup(PC_ATUALIZACOES);
    const std::array<QWidget*, 5> paginas = {m_paginaInstalacoes, m_paginaNovidades, m_paginaHistorico, m_paginaMeusDados,
                                             m_paginaBackup};
    // One index ties name, title and position together: i = 2 makes m_paginaHistorico
    // "TS_HISTORICO", titled "Histórico", the third page of the stack.
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        QWidget* pagina = paginas[i];
        pagina->setObjectName(kPaginas[static_cast<qsizetype>(i)].first);
        pagina->setProperty("titulo", kPaginas[static_cast<qsizetype>(i)].second);
        pagina->setAutoFillBackground(true);
        PC_ATUALIZACOES->addWidget(pagina);
        m_paginas.push_back(pagina);
    }
    // Connected after the pages are added, because adding the first one to an empty stack already
    // changes the current page and would run the handler.
    connect(PC_ATUALIZACOES, &QStackedWidget::currentChanged, this, &TFORM_PRINCIPAL::AoMudarDePagina);

    // "Validar" waits for a load, a run and a backup; a load inside a run does not free it.
    connect(m_paginaInstalacoes, &TPaginaInstalacoes::Carregando, this, [this](bool carregando) {
        m_carregandoLista = carregando;
        AtualizarValidar();
    });
    connect(m_paginaInstalacoes, &TPaginaInstalacoes::ColunasConfiguradas, m_paginaHistorico, &TPaginaHistorico::ConfigurarGrade);
    connect(m_paginaInstalacoes, &TPaginaInstalacoes::CargaConcluida, this, &TFORM_PRINCIPAL::CargaConcluida);
    connect(m_paginaInstalacoes, &TPaginaInstalacoes::RecarregarSolicitado, this, [this] {
        // A reload asked for during the check is dropped, not put off.
        if (m_validando) {
            return;
        }
        // The load goes first: the notices are built from the table it fills.
        CarregarDadosEmThread();
        MostrarNotificacoesDosSistemasEmThread();
    });
    connect(m_paginaInstalacoes, &TPaginaInstalacoes::ExecucaoAlterada, this, &TFORM_PRINCIPAL::AtualizarValidar);
    connect(&m_paginaBackup->Rotina(), &TRotinaDeBackup::ExecucaoIniciada, this, &TFORM_PRINCIPAL::AtualizarValidar);
    connect(&m_paginaBackup->Rotina(), &TRotinaDeBackup::ExecucaoConcluida, this, &TFORM_PRINCIPAL::AtualizarValidar);
    connect(m_paginaInstalacoes, &TPaginaInstalacoes::HistoricoAlterado, this, &TFORM_PRINCIPAL::CarregarHistoricoEmThread);
    connect(m_paginaInstalacoes, &TPaginaInstalacoes::DetalhesSolicitados, this, &TFORM_PRINCIPAL::MostrarDetalhesVersao);
    connect(m_paginaBackup, &TPaginaBackup::ValidarSolicitado, this, &TFORM_PRINCIPAL::ValidarAmbiente);
    // Calling an empty std::function throws, so an unset callback is tested first and counts as
    // "not shown".
    m_paginaBackup->AvisarNaBandeja = [this](const QString& texto) { return AoAvisarNaBandeja && AoAvisarNaBandeja(texto); };
}

TJanelaDasPaginas TFORM_PRINCIPAL::Servicos()
{
    // Both functions hold this window's pointer, which is sound because the pages are its
    // descendants and go with it. The flag is read at each call, not when the pages are created.
    return {[this](const QFuture<void>& tarefa) { Aguardar(tarefa); }, [this] { return m_liberar; }};
}

void TFORM_PRINCIPAL::AplicarMarca()
{
    findChild<QLabel*>(QStringLiteral("IM_BANNER_VT"))->show();
    findChild<QLabel*>(QStringLiteral("IM_FUNDO_VT"))->show();
    // Put beneath its siblings so that it does not cover them.
    findChild<QLabel*>(QStringLiteral("IM_FUNDO_VT"))->lower();
    FSiglaEmpresa = QString::fromUtf16(TTextosPrincipal::kSigla);
    const QColor marca = TConverterHexaParaColor::Cor(QString::fromUtf16(TCores::kMarca));
    m_paginaInstalacoes->DefinirCor(marca);
    m_paginaHistorico->DefinirCor(marca);
    m_paginaBackup->DefinirCor(marca);
}

void TFORM_PRINCIPAL::CarregarVersaoDoSistema()
{
    // An unknown version reads "Versão: -".
    const QString versao = TArquivo::VersaoDoPrograma();
    LB_VERSAO->setText(QStringLiteral("Versão: ") + (versao.isEmpty() ? QStringLiteral("-") : versao));
}

void TFORM_PRINCIPAL::CriarAbas()
{
    PN_ABASINST->show();
    for (int i = 0; i < static_cast<int>(m_paginas.size()); ++i) {
        // When Validar answers true the Backup page has no tab. It is the last index, so skipping
        // it leaves no gap in the bar, and the other tab loops repeat the test.
        if (i == kPaginaBackup && TAmbienteZentraWeb::Validar()) {
            continue;
        }
        CriarBotaoAba(i, m_paginas[static_cast<std::size_t>(i)]);
    }
    // The first page is current before its tab is selected, so SelecionarAba only paints the tabs
    // and no page change is announced.
    PC_ATUALIZACOES->setCurrentIndex(0);
    SelecionarAba(m_paginas[0]);
    CriarRodapeAbas();
}

void TFORM_PRINCIPAL::CriarBotaoAba(int indice, QWidget* pagina)
{
    const QString nome = pagina->objectName();
    const QString titulo = pagina->property("titulo").toString();
    const QFont fonte = Fonte(QStringLiteral("Tahoma"), 8, true);
    // 112 pixels a button, 2 between buttons; a caption that needs more (another face than
    // Tahoma, another scale) widens its button and moves the next ones along, with room on both
    // sides of the text. The label is as tall as the face's line, centred on the button.
    const QFontMetrics medidas(fonte, PN_ABASINST);
    const int largura = std::max(112, medidas.horizontalAdvance(titulo) + 2 * 12);
    const int alturaDoRotulo = std::max(13, medidas.height());
    int esquerda = 3;
    for (int anterior = 0; anterior < indice; ++anterior) {
        if (auto* f = findChild<TForma*>(QStringLiteral("SH_") + m_paginas[static_cast<std::size_t>(anterior)]->objectName())) {
            esquerda = f->x() + f->width() + 2;
        } else {
            esquerda += 114;
        }
    }
    auto* forma = new TForma(PN_ABASINST);
    forma->setObjectName(QStringLiteral("SH_") + nome);
    forma->setGeometry(esquerda, 10, largura, 20);
    forma->DefinirArredondada(true);
    forma->DefinirContorno(Qt::white);
    forma->setCursor(Qt::PointingHandCursor);
    auto* rotulo = new TRotulo(titulo, PN_ABASINST);
    rotulo->setObjectName(QStringLiteral("LB_") + nome);
    rotulo->setGeometry(esquerda, 10 + (20 - alturaDoRotulo) / 2, largura, alturaDoRotulo);
    rotulo->setAlignment(Qt::AlignCenter);
    rotulo->setFont(fonte);
    rotulo->setCursor(Qt::PointingHandCursor);
    for (QObject* controle : {static_cast<QObject*>(forma), static_cast<QObject*>(rotulo)}) {
        const QString nomeDoControle = controle->objectName();
        if (auto* f = qobject_cast<TForma*>(controle)) {
            connect(f, &TForma::Pressionada, this, [this, nomeDoControle] { AbrirAbaDoBotao(nomeDoControle); });
            connect(f, &TForma::MouseMoveu, this, [this, nomeDoControle] { DestacarBotaoAba(nomeDoControle); });
            connect(f, &TForma::Entrou, this, [this, nomeDoControle] { DestacarBotaoAba(nomeDoControle); });
        } else if (auto* r = qobject_cast<TRotulo*>(controle)) {
            connect(r, &TRotulo::Pressionado, this, [this, nomeDoControle] { AbrirAbaDoBotao(nomeDoControle); });
            connect(r, &TRotulo::MouseMoveu, this, [this, nomeDoControle] { DestacarBotaoAba(nomeDoControle); });
            connect(r, &TRotulo::Entrou, this, [this, nomeDoControle] { DestacarBotaoAba(nomeDoControle); });
        }
    }
}

void TFORM_PRINCIPAL::CriarRodapeAbas()
{
    // An existing footer means this has already run, so neither a second one nor another filter is
    // added.
    if (findChild<TForma*>(QStringLiteral("SH_RODAPEABASINST")) != nullptr) {
        return;
    }
    auto* rodape = new TForma(PN_ABASINST);
    rodape->setObjectName(QStringLiteral("SH_RODAPEABASINST"));
    rodape->setGeometry(0, 30, 794, 4);
    rodape->DefinirPreenchimento(TCores::Marca());
    rodape->DefinirContorno(TCores::Marca());
    connect(rodape, &TForma::MouseMoveu, this, &TFORM_PRINCIPAL::LimparDestaqueAbas);
    connect(rodape, &TForma::Entrou, this, &TFORM_PRINCIPAL::LimparDestaqueAbas);
    // The gaps between the tabs belong to the bar itself; moves over them reach the filter and
    // clear the highlight.
    PN_ABASINST->installEventFilter(this);
}

// Either part of a tab leads to its page: "LB_TS_NOVO" becomes "SH_TS_NOVO", then "TS_NOVO". A
// name that matches no page does nothing.
void TFORM_PRINCIPAL::AbrirAbaDoBotao(const QString& nomeDoControle)
{
    // "LB_x" stands for the shape "SH_x"; the page is the shape's name without "SH_".
    const QString forma = nomeDoControle.startsWith(QStringLiteral("LB_")) ? QStringLiteral("SH_") + nomeDoControle.mid(3)
                                                                          : nomeDoControle;
    const QString pagina = forma.mid(3);
    for (QWidget* p : m_paginas) {
        if (p->objectName() == pagina) {
            SelecionarAba(p);
            return;
        }
    }
}

void TFORM_PRINCIPAL::DestacarBotaoAba(const QString& nomeDoControle)
{
    const QString nomeDaForma = nomeDoControle.startsWith(QStringLiteral("LB_")) ? QStringLiteral("SH_") + nomeDoControle.mid(3)
                                                                                : nomeDoControle;
    // The fill colour doubles as the state: a shape in the brand colour is the selected tab and
    // must not take the highlight, or it would no longer count as selected.
    if (auto* forma = findChild<TForma*>(nomeDaForma); forma != nullptr && forma->Preenchimento() != TCores::Marca()) {
        forma->DefinirPreenchimento(Cor(TCores::kDestaque));
    }
    // Only the button under the pointer keeps the highlight.
    for (QWidget* p : m_paginas) {
        auto* outra = findChild<TForma*>(QStringLiteral("SH_") + p->objectName());
        if (outra != nullptr && outra->objectName() != nomeDaForma && outra->Preenchimento() != TCores::Marca()) {
            outra->DefinirPreenchimento(Qt::white);
        }
    }
}

void TFORM_PRINCIPAL::LimparDestaqueAbas()
{
    for (int i = 0; i < static_cast<int>(m_paginas.size()); ++i) {
        if (i == kPaginaBackup && TAmbienteZentraWeb::Validar()) {
            continue;
        }
        auto* forma = findChild<TForma*>(QStringLiteral("SH_") + m_paginas[static_cast<std::size_t>(i)]->objectName());
        // The selected tab keeps its colour; the others go back to white.
        if (forma != nullptr && forma->Preenchimento() != TCores::Marca()) {
            forma->DefinirPreenchimento(Qt::white);
        }
    }
}

void TFORM_PRINCIPAL::SelecionarAba(QWidget* pagina)
{
    for (int i = 0; i < static_cast<int>(m_paginas.size()); ++i) {
        if (i == kPaginaBackup && TAmbienteZentraWeb::Validar()) {
            continue;
        }
        const QString nome = m_paginas[static_cast<std::size_t>(i)]->objectName();
        auto* forma = findChild<TForma*>(QStringLiteral("SH_") + nome);
        auto* rotulo = findChild<TRotulo*>(QStringLiteral("LB_") + nome);
        if (forma == nullptr || rotulo == nullptr) {
            continue;
        }
        const bool selecionada = m_paginas[static_cast<std::size_t>(i)] == pagina;
        forma->DefinirPreenchimento(selecionada ? TCores::Marca() : QColor(Qt::white));
        forma->DefinirContorno(selecionada ? TCores::Marca() : QColor(Qt::black));
        forma->resize(forma->width(), selecionada ? 21 : 20);
        CorDoTexto(rotulo, selecionada ? Qt::white : Qt::black);
        const Qt::CursorShape cursor = selecionada ? Qt::IBeamCursor : Qt::PointingHandCursor;
        forma->setCursor(cursor);
        rotulo->setCursor(cursor);
        rotulo->raise();
    }
    AtivarPagina(pagina, true);
}

// Paints the tabs to match the page already showing; the page does not change.
void TFORM_PRINCIPAL::SetarAbaNotificacao() { SelecionarAba(PC_ATUALIZACOES->currentWidget()); }

void TFORM_PRINCIPAL::AtivarPagina(QWidget* pagina, bool notificar)
{
    if (PC_ATUALIZACOES->currentWidget() == pagina) {
        return;
    }
    // A blocker given a null pointer blocks nothing. Given the stack, it silences currentChanged
    // until the end of this method, while the page itself still changes.
    const QSignalBlocker bloqueio(notificar ? nullptr : PC_ATUALIZACOES);
    PC_ATUALIZACOES->setCurrentWidget(pagina);
}

void TFORM_PRINCIPAL::MostrarDetalhesVersao(int linha)
{
    const TModeloInstalacoes* modelo = Modelo();
    // Only a row with the "Detalhes" link has "-" here; a click on another row is ignored.
    if (modelo->Celula(linha, TModeloInstalacoes::ColunaDetalhes) != QStringLiteral("-")) {
        return;
    }
    // The notes are put in place before the page is changed, so on failure the user stays where
    // they were.
    if (!m_paginaNovidades->MostrarDetalhesVersao(modelo->Celula(linha, TModeloInstalacoes::ColunaSigla),
                                                  modelo->Celula(linha, TModeloInstalacoes::ColunaSistema), Tabela())) {
        return;
    }
    // Without the change notification, which would put the hint back over the notes.
    AtivarPagina(m_paginaNovidades, false);
    // The page is current by now, so this paints the tabs without a change signal.
    SelecionarAba(m_paginaNovidades);
}

void TFORM_PRINCIPAL::AoMudarDePagina(int indice)
{
    if (PC_ATUALIZACOES->widget(indice) == m_paginaNovidades) {
        // Reaching the page by its tab brings its hint back, whatever notes were shown before.
        m_paginaNovidades->Redefinir();
    }
}

void TFORM_PRINCIPAL::HabilitarBaixar() { m_paginaInstalacoes->HabilitarBaixar(); }
void TFORM_PRINCIPAL::DesabilitarBaixar() { m_paginaInstalacoes->DesabilitarBaixar(); }
void TFORM_PRINCIPAL::HabilitarRecarregar() { m_paginaInstalacoes->HabilitarRecarregar(); }
void TFORM_PRINCIPAL::DesabilitarRecarregar() { m_paginaInstalacoes->DesabilitarRecarregar(); }
void TFORM_PRINCIPAL::HabilitarValidar() { m_paginaBackup->HabilitarValidar(); }
void TFORM_PRINCIPAL::DesabilitarValidar() { m_paginaBackup->DesabilitarValidar(); }

void TFORM_PRINCIPAL::CarregarDadosEmThread() { m_paginaInstalacoes->CarregarDadosEmThread(); }
void TFORM_PRINCIPAL::BaixarAgora() { m_paginaInstalacoes->BaixarAgora(); }

// False means no run is going on and the caller may end at once. True means the page has been told
// to end when its run is over, and the window comes forward on that page.
bool TFORM_PRINCIPAL::EncerrarAoConcluirExecucao()
{
    if (!m_paginaInstalacoes->Baixando()) {
        return false;
    }
    m_paginaInstalacoes->EncerrarAoConcluir();
    MostrarJanela();
    SelecionarAba(m_paginaInstalacoes);
    return true;
}
QStringList TFORM_PRINCIPAL::ModulosSelecionados() const { return m_paginaInstalacoes->ModulosSelecionados(); }
QStringList TFORM_PRINCIPAL::SistemasAtualizados() const { return m_paginaInstalacoes->SistemasAtualizados(); }
const TTabelaInstalacoes& TFORM_PRINCIPAL::Tabela() const { return m_paginaInstalacoes->Tabela(); }
TModeloInstalacoes* TFORM_PRINCIPAL::Modelo() const { return m_paginaInstalacoes->Modelo(); }
bool TFORM_PRINCIPAL::Indisponivel() const { return m_paginaInstalacoes->Indisponivel(); }
bool TFORM_PRINCIPAL::CarregandoDados() const { return m_paginaInstalacoes->CarregandoDados(); }

void TFORM_PRINCIPAL::Aguardar(const QFuture<void>& tarefa)
{
    // Waits can nest, as events handled during one may start another. The count is then 2, and
    // only the outermost wait brings it back to 0.
    ++m_ocupacao;
    AguardarTarefa(tarefa);
    // What the task posted before it ended is applied before the waiting step goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    --m_ocupacao;
    // Liberar was called during the wait and left the deletion to this point. deleteLater keeps
    // the object valid for the callers still on the stack.
    if (m_liberar && m_ocupacao == 0) {
        deleteLater();
    }
}

void TFORM_PRINCIPAL::Sair()
{
    if (TAmbienteZentraWeb::Validar()) {
        // Cleared before the log-off is asked for, so a close during it hides the window instead
        // of ending the program.
        TSessao::EncerrarAoDesativar = false;
    }
    if (AoSolicitarLogoff) {
        AoSolicitarLogoff();
    }
}

void TFORM_PRINCIPAL::MostrarJanela()
{
    // A window on its way out must not reappear.
    if (m_liberar) {
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

// May be called at any moment, even from inside a wait. If a step is still counted in m_ocupacao,
// the last one to finish deletes the window.
void TFORM_PRINCIPAL::Liberar()
{
    m_liberar = true;
    hide();
    if (m_ocupacao == 0) {
        deleteLater();
    }
}

void TFORM_PRINCIPAL::closeEvent(QCloseEvent* evento)
{
    // Only when both conditions hold does closing the window end the program.
    if (TAmbienteZentraWeb::Validar() && TSessao::EncerrarAoDesativar) {
        evento->accept();
        TEncerramento::Solicitar();
        return;
    }
    // Otherwise the window is just hidden: its pages and running work go on, and MostrarJanela
    // brings it back.
    evento->ignore();
    hide();
}

bool TFORM_PRINCIPAL::eventFilter(QObject* objeto, QEvent* evento)
{
    // Installed on the two bars. It only watches: the event goes on to its widget as usual.
    if (evento->type() == QEvent::MouseMove || evento->type() == QEvent::Enter) {
        LimparDestaqueAbas();
    }
    return QWidget::eventFilter(objeto, evento);
}

void TFORM_PRINCIPAL::changeEvent(QEvent* evento)
{
    QWidget::changeEvent(evento);
    // The flag is set before the call is queued, so later activations start nothing. Queuing lets
    // this event finish first, since the call itself waits for tasks.
    if (evento->type() == QEvent::ActivationChange && isActiveWindow() && !m_ativada) {
        m_ativada = true;
        QMetaObject::invokeMethod(this, &TFORM_PRINCIPAL::PrimeiraAtivacao, Qt::QueuedConnection);
    }
}

void TFORM_PRINCIPAL::PrimeiraAtivacao()
{
    // The order matters: the load comes before the history, whose grid is configured by the
    // ColunasConfiguradas signal of the installations page, and before the notices, which read the
    // loaded table.
    ConfigurarBackup();
    CarregarDadosEmThread();
    // A log-off may have come during the load.
    if (m_liberar) {
        return;
    }
    CarregarHistoricoEmThread();
    MostrarNotificacoesDosSistemasEmThread();
    emit PrimeiraAtivacaoConcluida();
}

void TFORM_PRINCIPAL::ConfigurarBackup() { m_paginaBackup->CarregarConfigBackup(); }

void TFORM_PRINCIPAL::CarregarHistoricoEmThread() { m_paginaHistorico->CarregarHistoricoEmThread(); }

void TFORM_PRINCIPAL::MostrarNotificacoesDosSistemasEmThread()
{
    if (m_liberar) {
        return;
    }
    // The task reads its own copy: nothing the window does meanwhile can change it underneath.
    auto tabela = std::make_shared<const TTabelaInstalacoes>(Tabela());
    // This object keeps a reference to the copied table, not a copy of its own, so the task must
    // hold both pointers.
    auto notificacoes = std::make_shared<TNotificacoesSistemas>(*tabela);
    QFuture<void> tarefa = QtConcurrent::run([tabela, notificacoes] {
        // An exception that left the task would be kept in the future and thrown again where it is
        // waited for.
        try {
            notificacoes->GravarNotificacoes();
        } catch (...) {
            // What was written stands; without a module line nothing is shown.
        }
    });
    Aguardar(tarefa);
    if (m_liberar) {
        return;
    }
    // Availability is read after the wait, so a change during it counts. The function passed is
    // called before this returns or not at all.
    notificacoes->MostrarNotificacoes(Indisponivel(), [this](const QStringList& linhas) {
        QWidget* anterior = nullptr;
        if (!TCriaJanela::Criar(anterior, QStringLiteral("TFORM_NOTIFICACOES"))) {
            return;
        }
        auto* janela = new TFORM_NOTIFICACOES(linhas);
        // The notice may outlive this window (a log-off); its button then only closes it.
        connect(janela, &TFORM_NOTIFICACOES::DetalhesSolicitados, this, &TFORM_PRINCIPAL::AbrirInstalacoesPelaNotificacao);
        janela->hide();
        janela->show();
    });
}

void TFORM_PRINCIPAL::AbrirInstalacoesPelaNotificacao()
{
    // The page is changed first, so the window does not appear on the old one. This alone leaves
    // the tabs unpainted, hence SetarAbaNotificacao at the end.
    AtivarPagina(m_paginaInstalacoes, true);
    MostrarJanela();
    SetarAbaNotificacao();
}

// The one place that decides whether the check may start; the button's state and ValidarAmbiente
// both use it.
bool TFORM_PRINCIPAL::PodeValidar() const
{
    return !m_validando && !m_carregandoLista && !m_paginaInstalacoes->Baixando() && !m_paginaBackup->Rotina().EmExecucao();
}

// Recomputed from the current state at every signal instead of being switched by each, so
// overlapping jobs may end in any order.
void TFORM_PRINCIPAL::AtualizarValidar()
{
    if (PodeValidar()) {
        HabilitarValidar();
    } else {
        DesabilitarValidar();
    }
}

void TFORM_PRINCIPAL::ValidarAmbiente()
{
    // A download run or a backup of any window, or the program's own update, writes where the
    // check writes: it waits for them, by its button, and they wait for it. The update's wait
    // for a backup may last hours, so the click says why.
    if (TAtualizacao::EmAndamento() && !m_liberar && PodeValidar()) {
        ShowMessageBox(QString::fromUtf16(TTextosAtualizacao::kAtualizandoOPrograma), QString::fromUtf16(kTituloPadrao),
                       TTipoMensagem::Informacao);
        return;
    }
    if (m_liberar || !PodeValidar() || TTrabalhosEmAndamento::Quantidade() > 0 || TAtualizacao::EmAndamento()) {
        return;
    }
    // From the question on, so no backup starts while the user answers.
    const TRotinaDeBackup::TSuspensao semBackup;
    m_validando = true;
    // A log-off during the question or the check frees the window only once this is over.
    ++m_ocupacao;
    DesabilitarValidar();
    struct TAoTerminar
    {
        TFORM_PRINCIPAL& janela;
        ~TAoTerminar()
        {
            janela.m_validando = false;
            janela.AtualizarValidar();
            if (--janela.m_ocupacao == 0 && janela.m_liberar) {
                janela.deleteLater();
            }
        }
    } aoTerminar{*this};

    if (ShowMessageBox(QString::fromUtf16(TTextosBackup::kConfirmaValidar), QString::fromUtf16(kTituloPadrao),
                       TTipoMensagem::Confirmacao) != TResposta::Sim ||
        m_liberar) {
        return;
    }
    // A console repairing, updating or backing up this folder would write where the check writes.
    TExecucaoNaPasta execucaoNaPasta;
    if (!execucaoNaPasta.Obter()) {
        ShowMessageBox(execucaoNaPasta.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
        return;
    }
    const QStringList modulos = SistemasAtualizados();
    auto* pagina = m_paginaInstalacoes;
    const bool baixarHabilitado = pagina->BaixarHabilitado();
    const bool recarregarHabilitado = pagina->RecarregarHabilitado();
    DesabilitarBaixar();
    DesabilitarRecarregar();
    m_paginaBackup->MostrarValidacao(true);

    // Shared with the task: a log-off frees the window only after the wait, but the engine must
    // not depend on that.
    auto motor = std::make_shared<TBaixarArquivos>(FSiglaEmpresa, modulos);
    QFuture<void> tarefa = QtConcurrent::run([motor] {
        try {
            motor->BaixarArquivosDeReposicao();
        } catch (...) {
            // The pass keeps its failures; nothing else is expected here, and the box follows anyway.
        }
    });
    Aguardar(tarefa);

    m_paginaBackup->MostrarValidacao(false);
    if (baixarHabilitado) {
        HabilitarBaixar();
    }
    if (recarregarHabilitado) {
        HabilitarRecarregar();
    }
    if (m_liberar || TEncerramento::Solicitado()) {
        return;
    }
    ShowMessageBox(QString::fromUtf16(TTextosBackup::kVerificacaoConcluida), QString::fromUtf16(kTituloPadrao),
                   TTipoMensagem::Informacao);
}

// Answers true whatever is passed, so a notice is created even if an earlier one is still open.
bool TCriaJanela::Criar(QWidget* Janela, const QString& Classe)
{
    Q_UNUSED(Janela);
    Q_UNUSED(Classe);
    return true;
}
