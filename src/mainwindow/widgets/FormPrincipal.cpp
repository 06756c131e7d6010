#include "FormPrincipal.h"

#include "GradeInstalacoes.h"
#include "download/AmbienteZentraWeb.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "support/Arquivo.h"
#include "support/Cores.h"
#include "support/Encerramento.h"
#include "support/Espera.h"
#include "support/FormatosRegionais.h"
#include "support/Mensagens.h"
#include "support/Pastas.h"
#include "support/Sessao.h"
#include "support/widgets/Imagens.h"
#include "webservices/Servicos.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QThread>
#include <QUrl>
#include <QtConcurrent>

namespace {

QColor Cor(const char16_t* rrggbb) { return TCores::De(rrggbb); }

QFont Fonte(const QString& familia, int pontos, bool negrito = false)
{
    QFont fonte(familia);
    fonte.setPointSize(pontos);
    fonte.setBold(negrito);
    return fonte;
}

QWidget* Painel(QWidget* pai, const QString& nome, const QRect& area, const QColor& cor)
{
    auto* painel = new QWidget(pai);
    painel->setObjectName(nome);
    painel->setGeometry(area);
    painel->setAutoFillBackground(true);
    QPalette paleta = painel->palette();
    paleta.setColor(QPalette::Window, cor);
    painel->setPalette(paleta);
    return painel;
}

TBotaoDesenhado CriarBotao(QWidget* pai, const QString& forma, const QString& rotulo, const QString& texto, const QRect& area)
{
    TBotaoDesenhado botao;
    botao.forma = new TForma(pai);
    botao.forma->setObjectName(forma);
    botao.forma->setGeometry(area);
    botao.rotulo = new TRotulo(texto, pai);
    botao.rotulo->setObjectName(rotulo);
    botao.rotulo->setGeometry(area);
    botao.rotulo->setAlignment(Qt::AlignCenter);
    botao.rotulo->setFont(Fonte(QStringLiteral("Tahoma"), 9, true));
    return botao;
}

void CorDoTexto(QLabel* rotulo, const QColor& cor)
{
    QPalette paleta = rotulo->palette();
    paleta.setColor(QPalette::WindowText, cor);
    paleta.setColor(QPalette::Disabled, QPalette::WindowText, cor);
    rotulo->setPalette(paleta);
}

const QList<QPair<QString, QString>> kPaginas = {
    {QStringLiteral("TS_INSTALACOES"), QStringLiteral("Instalações")},
    {QStringLiteral("TS_NOVO"), QStringLiteral("O que há de novo")},
    {QStringLiteral("TS_HISTORICO"), QStringLiteral("Histórico")},
    {QStringLiteral("TS_MEUSDADOS"), QStringLiteral("Meus dados")},
    {QStringLiteral("TS_BACKUP"), QStringLiteral("Backup")},
};
constexpr int kPaginaBackup = 4;

const QStringList kCabecalhosHistorico = {QStringLiteral("            Data e Hora"), QStringLiteral("          Sistema"),
                                          QStringLiteral("               Tipo"), QStringLiteral("     Versão atual"),
                                          QStringLiteral("  Versão baixada")};

} // namespace

std::function<bool(const QString&)> TFORM_PRINCIPAL::AbridorDeArquivos = [](const QString& arquivo) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo));
};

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
    MontarJanela();

    // Creation handler.
    PC_ATUALIZACOES->setCurrentIndex(0);
    AplicarMarca();
    CarregarVersaoDoSistema();
    CarregarDadosDoCliente();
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
    barra->setMouseTracking(true);
    barra->installEventFilter(this);
    m_sair = CriarBotao(barra, QStringLiteral("SH_SAIR"), QStringLiteral("LB_SAIR"), QStringLiteral("Sair"), QRect(724, 4, 62, 22));
    m_sair.forma->DefinirPreenchimento(Qt::white);
    m_sair.forma->DefinirContorno(Qt::red);
    CorDoTexto(m_sair.rotulo, Qt::red);
    m_sair.Habilitar(true);
    m_sair.Conectar(this, [this] { Sair(); }, [this](bool dentro) {
        m_sair.forma->DefinirPreenchimento(dentro ? QColor(Qt::red) : QColor(Qt::white));
        CorDoTexto(m_sair.rotulo, dentro ? Qt::white : Qt::red);
    });

    PN_ABASINST = Painel(this, QStringLiteral("PN_ABASINST"), QRect(0, 126, 794, 34), Cor(TCores::kFundoPainel));
    PN_ABASINST->setMouseTracking(true);
    PN_ABASINST->hide();

    PC_ATUALIZACOES = new QStackedWidget(this);
    PC_ATUALIZACOES->setObjectName(QStringLiteral("PC_ATUALIZACOES"));
    PC_ATUALIZACOES->setGeometry(0, 160, 794, 461);
    for (const auto& [nome, titulo] : kPaginas) {
        auto* pagina = new QWidget(PC_ATUALIZACOES);
        pagina->setObjectName(nome);
        pagina->setProperty("titulo", titulo);
        pagina->setAutoFillBackground(true);
        PC_ATUALIZACOES->addWidget(pagina);
        m_paginas.push_back(pagina);
    }
    connect(PC_ATUALIZACOES, &QStackedWidget::currentChanged, this, &TFORM_PRINCIPAL::AoMudarDePagina);
    MontarPaginaInstalacoes(m_paginas[0]);
    MontarPaginaNovo(m_paginas[1]);
    MontarPaginaHistorico(m_paginas[2]);
    MontarPaginaMeusDados(m_paginas[3]);
    MontarPaginaBackup(m_paginas[4]);
}

void TFORM_PRINCIPAL::MontarPaginaInstalacoes(QWidget* pagina)
{
    m_modelo = new TModeloInstalacoes(this);
    SGINSTALACOES = new TGradeInstalacoes(pagina);
    SGINSTALACOES->setGeometry(8, 8, 778, 392);
    SGINSTALACOES->DefinirModelo(m_modelo);
    connect(SGINSTALACOES, &TGradeInstalacoes::AbrirSistema, this, &TFORM_PRINCIPAL::AbrirSistema);
    connect(SGINSTALACOES, &TGradeInstalacoes::MarcarDesmarcarModulo, this, &TFORM_PRINCIPAL::MarcarDesmarcarModulo);
    connect(SGINSTALACOES, &TGradeInstalacoes::MostrarDetalhesVersao, this, &TFORM_PRINCIPAL::MostrarDetalhesVersao);

    LD_PROGRESS = new TIndicadorCarregando(pagina);
    LD_PROGRESS->setObjectName(QStringLiteral("LD_PROGRESS"));
    LD_PROGRESS->setGeometry(8, 130, 778, 120);

    auto* exibicao = new QWidget(pagina);
    exibicao->setObjectName(QStringLiteral("PN_EXIBICAO"));
    exibicao->setGeometry(0, 404, 794, 57);
    CHK_SELECIONARTODOS = new QCheckBox(QStringLiteral("Selecionar todos"), exibicao);
    CHK_SELECIONARTODOS->setObjectName(QStringLiteral("CHK_SELECIONARTODOS"));
    CHK_SELECIONARTODOS->setGeometry(12, 18, 130, 20);
    connect(CHK_SELECIONARTODOS, &QCheckBox::toggled, this, &TFORM_PRINCIPAL::SelecionarTodos);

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
    m_recarregar.Conectar(this, [this] {
        CarregarDadosEmThread();
        MostrarNotificacoesDosSistemasEmThread();
    }, [this](bool dentro) {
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
    m_baixar.Conectar(this, [this] { BaixarAgora(); }, [this](bool dentro) {
        if (m_baixar.Habilitado()) {
            m_baixar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaque) : TCores::Marca());
        }
    });
}

void TFORM_PRINCIPAL::MontarPaginaNovo(QWidget* pagina)
{
    for (const char* marca : {"VT", "KF", "ZT"}) {
        const QString sigla = QLatin1String(marca);
        TImagens::FiguraOculta(pagina, QStringLiteral("IM_FUNDO_") + sigla, QStringLiteral("fundo_novo_%1.svg").arg(sigla.toLower()),
                               QRect(0, 0, 794, 461));
    }
    auto rotulo = [pagina](const QString& nome, const QString& texto, const QRect& area, bool negrito) {
        auto* r = new QLabel(texto, pagina);
        r->setObjectName(nome);
        r->setGeometry(area);
        r->setFont(Fonte(QStringLiteral("Tahoma"), 9, negrito));
        return r;
    };
    rotulo(QStringLiteral("LB_SISTEMA_LABEL"), QStringLiteral("Sistema:"), QRect(16, 12, 120, 18), true);
    LB_SISTEMA = rotulo(QStringLiteral("LB_SISTEMA"), QStringLiteral("..."), QRect(140, 12, 630, 18), false);
    rotulo(QStringLiteral("LB_DATALIBERACAO_LABEL"), QStringLiteral("Data de liberação:"), QRect(16, 34, 120, 18), true);
    LB_DATALIBERACAO = rotulo(QStringLiteral("LB_DATALIBERACAO"), QStringLiteral("..."), QRect(140, 34, 630, 18), false);
    RE_DETALHESVERSAO = new QTextBrowser(pagina);
    RE_DETALHESVERSAO->setObjectName(QStringLiteral("RE_DETALHESVERSAO"));
    RE_DETALHESVERSAO->setGeometry(16, 60, 762, 390);
    RE_DETALHESVERSAO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RE_DETALHESVERSAO->setOpenLinks(false);
    RE_DETALHESVERSAO->setPlainText(QString::fromUtf16(TTextosPrincipal::kDicaNovidades));
}

void TFORM_PRINCIPAL::MontarPaginaHistorico(QWidget* pagina)
{
    auto* titulo = new QLabel(QStringLiteral("Histórico de downloads"), pagina);
    titulo->setGeometry(16, 10, 400, 22);
    titulo->setFont(Fonte(QStringLiteral("Tahoma"), 12, true));
    auto* linha = Painel(pagina, QStringLiteral("SH_LINHAHISTORICO"), QRect(16, 36, 762, 1), Qt::black);
    Q_UNUSED(linha);
    SGHISTORICO = new QTableWidget(1, 8, pagina);
    SGHISTORICO->setObjectName(QStringLiteral("SGHISTORICO"));
    SGHISTORICO->setGeometry(16, 46, 762, 404);
    SGHISTORICO->verticalHeader()->hide();
    SGHISTORICO->verticalHeader()->setDefaultSectionSize(24);
    SGHISTORICO->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGHISTORICO->horizontalHeader()->setDefaultSectionSize(64);
    SGHISTORICO->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SGHISTORICO->setHorizontalHeaderLabels(QStringList(8, QString()));
    LD_PROGRESSHISTORICO = new TIndicadorCarregando(pagina);
    LD_PROGRESSHISTORICO->setObjectName(QStringLiteral("LD_PROGRESSHISTORICO"));
    LD_PROGRESSHISTORICO->setGeometry(16, 150, 762, 120);
}

void TFORM_PRINCIPAL::MontarPaginaMeusDados(QWidget* pagina)
{
    auto* titulo = new QLabel(QStringLiteral("Meus dados"), pagina);
    titulo->setGeometry(16, 10, 400, 22);
    titulo->setFont(Fonte(QStringLiteral("Tahoma"), 12, true));
    Painel(pagina, QStringLiteral("SH_LINHAMEUSDADOS"), QRect(16, 36, 762, 1), Qt::black);
    const QList<std::tuple<QString, QString, QString>> pares = {
        {QStringLiteral("Nome / Razão Social:"), QStringLiteral("LB_RAZSOC"), QString()},
        {QStringLiteral("Cidade:"), QStringLiteral("LB_CIDADE"), QStringLiteral("-")},
        {QStringLiteral("Cliente desde:"), QStringLiteral("LB_CLIENTEDESDE"), QStringLiteral("-")},
        {QStringLiteral("E-mail:"), QStringLiteral("LB_EMAIL"), QStringLiteral("-")},
    };
    int y = 56;
    for (const auto& [legenda, nome, inicial] : pares) {
        auto* l = new QLabel(legenda, pagina);
        l->setGeometry(16, y, 170, 20);
        l->setFont(Fonte(QStringLiteral("Tahoma"), 10, true));
        auto* valor = new QLabel(inicial, pagina);
        valor->setObjectName(nome);
        valor->setGeometry(190, y, 580, 20);
        valor->setFont(Fonte(QStringLiteral("Tahoma"), 10));
        valor->setTextInteractionFlags(Qt::TextSelectableByMouse);
        y += 32;
    }
}

void TFORM_PRINCIPAL::MontarPaginaBackup(QWidget* pagina)
{
    auto* grupo = new QGroupBox(QStringLiteral(" Meu ambiente: "), pagina);
    grupo->setObjectName(QStringLiteral("GB_MEUAMBIENTE"));
    grupo->setGeometry(16, 300, 762, 140);
    auto* explicacao = new QLabel(
        QStringLiteral("Esta função faz uma verificação completa na sua pasta de instalação, corrigindo arquivos corrompidos, "
                       "desatualizados ou que impedem a inicialização do sistema."),
        grupo);
    explicacao->setWordWrap(true);
    explicacao->setGeometry(14, 24, 560, 44);
    auto* nota = new QLabel(QStringLiteral("* A verificação não corrige ou atualiza os módulos (.exe) dos sistemas."), grupo);
    nota->setGeometry(14, 74, 560, 18);
    QFont italico = nota->font();
    italico.setItalic(true);
    nota->setFont(italico);
    m_validar = CriarBotao(grupo, QStringLiteral("Shape5"), QStringLiteral("LB_ValidarAmbiente"), QStringLiteral("Validar"),
                           QRect(600, 40, 140, 32));
    CorDoTexto(m_validar.rotulo, Qt::white);
    m_validar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_validar.Conectar(this, [this] {
        if (ShowMessageBox(QString::fromUtf16(TTextosPrincipal::kConfirmaValidar), QString::fromUtf16(kTituloPadrao),
                           TTipoMensagem::Confirmacao) == TResposta::Sim) {
            ValidarAmbiente();
        }
    }, [this](bool dentro) {
        if (m_validar.Habilitado()) {
            m_validar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaque) : TCores::Marca());
        }
    });
    HabilitarValidar();
    LD_PROGRESSAMBIENTE = new TIndicadorCarregando(grupo);
    LD_PROGRESSAMBIENTE->setObjectName(QStringLiteral("LD_PROGRESSAMBIENTE"));
    LD_PROGRESSAMBIENTE->setGeometry(580, 80, 180, 56);
}

void TFORM_PRINCIPAL::AplicarMarca()
{
    findChild<QLabel*>(QStringLiteral("IM_BANNER_VT"))->show();
    findChild<QLabel*>(QStringLiteral("IM_FUNDO_VT"))->show();
    findChild<QLabel*>(QStringLiteral("IM_FUNDO_VT"))->lower();
    FSiglaEmpresa = QString::fromUtf16(TTextosPrincipal::kSigla);
    const QColor marca = TConverterHexaParaColor::Cor(QString::fromUtf16(TCores::kMarca));
    for (TIndicadorCarregando* indicador : {LD_PROGRESS, LD_PROGRESSHISTORICO, LD_PROGRESSAMBIENTE}) {
        indicador->DefinirCor(marca);
    }
    m_validar.forma->DefinirPreenchimento(marca);
}

void TFORM_PRINCIPAL::CarregarVersaoDoSistema()
{
    const QString versao = TArquivo::VersaoDoPrograma();
    LB_VERSAO->setText(QStringLiteral("Versão: ") + (versao.isEmpty() ? QStringLiteral("-") : versao));
}

void TFORM_PRINCIPAL::CarregarDadosDoCliente()
{
    if (!FDadosCliente) {
        return;
    }
    const auto& dados = FDadosCliente->Dados();
    findChild<QLabel*>(QStringLiteral("LB_RAZSOC"))->setText(dados.Razsoc);
    findChild<QLabel*>(QStringLiteral("LB_CIDADE"))->setText(dados.CId + QStringLiteral(" - ") + dados.Est);
    // The zero date, as an empty "dtcad" reads, is shown as the date it stands for.
    findChild<QLabel*>(QStringLiteral("LB_CLIENTEDESDE"))
        ->setText(TFormatosRegionais::DataHora(dados.Dtcad.isValid() ? dados.Dtcad : QDateTime(QDate(1899, 12, 30), QTime(0, 0))));
    findChild<QLabel*>(QStringLiteral("LB_EMAIL"))->setText(dados.Email);
}

void TFORM_PRINCIPAL::CriarAbas()
{
    PN_ABASINST->show();
    for (int i = 0; i < static_cast<int>(m_paginas.size()); ++i) {
        if (i == kPaginaBackup && TAmbienteZentraWeb::Validar()) {
            continue;
        }
        CriarBotaoAba(i, m_paginas[static_cast<std::size_t>(i)]);
    }
    PC_ATUALIZACOES->setCurrentIndex(0);
    SelecionarAba(m_paginas[0]);
    CriarRodapeAbas();
}

void TFORM_PRINCIPAL::CriarBotaoAba(int indice, QWidget* pagina)
{
    const QString nome = pagina->objectName();
    auto* forma = new TForma(PN_ABASINST);
    forma->setObjectName(QStringLiteral("SH_") + nome);
    forma->setGeometry(indice * 114 + 3, 10, 112, 20);
    forma->DefinirArredondada(true);
    forma->DefinirContorno(Qt::white);
    forma->setCursor(Qt::PointingHandCursor);
    auto* rotulo = new TRotulo(pagina->property("titulo").toString(), PN_ABASINST);
    rotulo->setObjectName(QStringLiteral("LB_") + nome);
    rotulo->setGeometry(indice * 114 + 3, 13, 112, 13);
    rotulo->setAlignment(Qt::AlignCenter);
    rotulo->setFont(Fonte(QStringLiteral("Tahoma"), 8, true));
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
    PN_ABASINST->installEventFilter(this);
}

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
        forma->resize(112, selecionada ? 21 : 20);
        CorDoTexto(rotulo, selecionada ? Qt::white : Qt::black);
        const Qt::CursorShape cursor = selecionada ? Qt::IBeamCursor : Qt::PointingHandCursor;
        forma->setCursor(cursor);
        rotulo->setCursor(cursor);
        rotulo->raise();
    }
    AtivarPagina(pagina, true);
}

void TFORM_PRINCIPAL::SetarAbaNotificacao() { SelecionarAba(PC_ATUALIZACOES->currentWidget()); }

void TFORM_PRINCIPAL::AtivarPagina(QWidget* pagina, bool notificar)
{
    if (PC_ATUALIZACOES->currentWidget() == pagina) {
        return;
    }
    const QSignalBlocker bloqueio(notificar ? nullptr : PC_ATUALIZACOES);
    PC_ATUALIZACOES->setCurrentWidget(pagina);
}

void TFORM_PRINCIPAL::AoMudarDePagina(int indice)
{
    if (indice != 1) {
        return;
    }
    LB_SISTEMA->setText(QStringLiteral("..."));
    LB_DATALIBERACAO->setText(QStringLiteral("..."));
    RE_DETALHESVERSAO->setPlainText(QString::fromUtf16(TTextosPrincipal::kDicaNovidades));
}

void TFORM_PRINCIPAL::HabilitarBaixar()
{
    m_baixar.forma->DefinirPreenchimento(TCores::Marca());
    m_baixar.Habilitar(true);
}

void TFORM_PRINCIPAL::DesabilitarBaixar()
{
    m_baixar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_baixar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_baixar.Habilitar(false);
}

void TFORM_PRINCIPAL::HabilitarRecarregar()
{
    m_recarregar.forma->DefinirPreenchimento(Qt::white);
    m_recarregar.forma->DefinirContorno(Cor(TCores::kContornoRecarregar));
    m_recarregar.Habilitar(true);
}

void TFORM_PRINCIPAL::DesabilitarRecarregar()
{
    m_recarregar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_recarregar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_recarregar.Habilitar(false);
}

void TFORM_PRINCIPAL::HabilitarValidar()
{
    m_validar.forma->DefinirPreenchimento(TCores::Marca());
    m_validar.Habilitar(true);
    m_validar.forma->setCursor(Qt::ArrowCursor);
    m_validar.rotulo->setCursor(Qt::ArrowCursor);
}

void TFORM_PRINCIPAL::DesabilitarValidar()
{
    m_validar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_validar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_validar.Habilitar(false);
}

void TFORM_PRINCIPAL::Postar(std::function<void()> alteracao)
{
    QMetaObject::invokeMethod(this, std::move(alteracao), Qt::QueuedConnection);
}

void TFORM_PRINCIPAL::Aguardar(const QFuture<void>& tarefa)
{
    ++m_ocupacao;
    AguardarTarefa(tarefa);
    // What the task posted before it ended is applied before the waiting step goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    --m_ocupacao;
    if (m_liberar && m_ocupacao == 0) {
        deleteLater();
    }
}

void TFORM_PRINCIPAL::CarregarDadosEmThread()
{
    if (m_carregando || m_liberar) {
        return;
    }
    m_carregando = true;
    FIndisponivel = false;
    // A reload starts from nothing: lists of an earlier load never stand in for a failed fetch.
    FVersoes.reset();
    FVersoesEspecificas.reset();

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
                SGHISTORICO->setColumnCount(5);
                SGHISTORICO->setHorizontalHeaderLabels(kCabecalhosHistorico);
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
    DesabilitarValidar();
    LD_PROGRESS->Iniciar();
    Aguardar(tarefa);
    if (m_liberar) {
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
    HabilitarValidar();
    m_carregando = false;
    emit CargaConcluida();
}

void TFORM_PRINCIPAL::MarcarDesmarcarModulo(int linha)
{
    const QString atual = m_modelo->Celula(linha, TModeloInstalacoes::ColunaBaixar);
    m_modelo->DefinirCelula(linha, TModeloInstalacoes::ColunaBaixar, atual.trimmed().isEmpty() ? QStringLiteral("x") : QString());
    if (TRegistroInstalacao* registro = MT_INSTALACOES.LocalizarNome(m_modelo->Celula(linha, TModeloInstalacoes::ColunaSistema))) {
        registro->Baixar = !registro->Marcado();
    }
}

void TFORM_PRINCIPAL::AbrirSistema(int linha)
{
    if (!m_modelo->MostraIniciar(linha)) {
        return;
    }
    const QString sigla = m_modelo->Celula(linha, TModeloInstalacoes::ColunaSigla);
    if (!CodigoDeModuloValido(sigla) || sigla.isEmpty()) {
        return;
    }
    AbridorDeArquivos(TPastas::Aplicacao() + sigla + QStringLiteral(".exe"));
}

void TFORM_PRINCIPAL::SelecionarTodos(bool marcado)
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

void TFORM_PRINCIPAL::Sair()
{
    if (TAmbienteZentraWeb::Validar()) {
        TSessao::EncerrarAoDesativar = false;
    }
    if (AoSolicitarLogoff) {
        AoSolicitarLogoff();
    }
}

void TFORM_PRINCIPAL::MostrarJanela()
{
    if (m_liberar) {
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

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
    if (TAmbienteZentraWeb::Validar() && TSessao::EncerrarAoDesativar) {
        evento->accept();
        TEncerramento::Solicitar();
        return;
    }
    evento->ignore();
    hide();
}

bool TFORM_PRINCIPAL::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::MouseMove || evento->type() == QEvent::Enter) {
        LimparDestaqueAbas();
    }
    return QWidget::eventFilter(objeto, evento);
}

void TFORM_PRINCIPAL::changeEvent(QEvent* evento)
{
    QWidget::changeEvent(evento);
    if (evento->type() == QEvent::ActivationChange && isActiveWindow() && !m_ativada) {
        m_ativada = true;
        QMetaObject::invokeMethod(this, &TFORM_PRINCIPAL::PrimeiraAtivacao, Qt::QueuedConnection);
    }
}

void TFORM_PRINCIPAL::PrimeiraAtivacao()
{
    ConfigurarBackup();
    CarregarDadosEmThread();
    if (m_liberar) {
        return;
    }
    CarregarHistoricoEmThread();
    MostrarNotificacoesDosSistemasEmThread();
    emit PrimeiraAtivacaoConcluida();
}

bool TCriaJanela::Criar(QWidget* Janela, const QString& Classe)
{
    Q_UNUSED(Janela);
    Q_UNUSED(Classe);
    return true;
}
