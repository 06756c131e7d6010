/*
 * Builds the notice window, fills it with the lines and places it before it is shown; the first
 * show event then starts an animation of its position. The window deletes itself on closing, so it
 * must be created with new and not be used after that.
 */
#include "FormNotificacoes.h"

#include "Elementos.h"
#include "mainwindow/NotificacoesSistemas.h"
#include "support/Cores.h"
#include "support/widgets/Imagens.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

using namespace TElementosDaJanela;

// The animation is a member that drives this window's own "pos" property, so it ends with the
// window.
TFORM_NOTIFICACOES::TFORM_NOTIFICACOES(const QStringList& AListaNotificacoes) : QWidget(nullptr), m_deslizamento(this, "pos")
{
    setObjectName(QStringLiteral("FORM_NOTIFICACOES"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf16(TTextosNotificacaoJanela::kTitulo));
    setWindowIcon(TImagens::IconeDaBandeja());
    // CustomizeWindowHint drops the default decorations, leaving just the title and the close
    // button named here.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(460, 199);

    auto* logos = Painel(this, QStringLiteral("PN_LOGOS"), QRect(0, 0, 66, 199), TCores::Marca());
    // The names and image files come from the same letters: "KF" gives IMG_LOGOKF and logo_kf.svg.
    // ExibirLogo later finds its label by that name.
    for (const char* marca : {"KF", "ZT", "VT"}) {
        const QString sigla = QLatin1String(marca);
        TImagens::FiguraOculta(logos, QStringLiteral("IMG_LOGO") + sigla, QStringLiteral("logo_%1.svg").arg(sigla.toLower()),
                               logos->rect());
    }
    auto* painel = Painel(this, QStringLiteral("PN_NOVAVERSAO"), QRect(66, 0, 394, 199), Qt::white);

    ME_SISTEMASNOVAVERSAO = new QPlainTextEdit(painel);
    ME_SISTEMASNOVAVERSAO->setObjectName(QStringLiteral("ME_SISTEMASNOVAVERSAO"));
    ME_SISTEMASNOVAVERSAO->setGeometry(6, 5, 379, 149);
    ME_SISTEMASNOVAVERSAO->setReadOnly(true);
    ME_SISTEMASNOVAVERSAO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette fundo = ME_SISTEMASNOVAVERSAO->palette();
    // Base is the colour behind the text; taking the button colour makes the read-only text look
    // like part of the panel, not an input field.
    fundo.setColor(QPalette::Base, fundo.color(QPalette::Button));
    ME_SISTEMASNOVAVERSAO->setPalette(fundo);
    QFont fonte(QStringLiteral("Times New Roman"));
    fonte.setPixelSize(16);
    fonte.setBold(true);
    ME_SISTEMASNOVAVERSAO->setFont(fonte);

    BBT_DETALHESATUALIZACAO = new QPushButton(QString::fromUtf16(TTextosNotificacaoJanela::kDetalhes), painel);
    BBT_DETALHESATUALIZACAO->setObjectName(QStringLiteral("BBT_DETALHESATUALIZACAO"));
    BBT_DETALHESATUALIZACAO->setGeometry(72, 166, 257, 22);
    BBT_DETALHESATUALIZACAO->setFont(Fonte(QStringLiteral("Tahoma"), 8, true));
    QPalette marinho = BBT_DETALHESATUALIZACAO->palette();
    marinho.setColor(QPalette::ButtonText, QColor(0x00, 0x00, 0x80));
    BBT_DETALHESATUALIZACAO->setPalette(marinho);
    // The signal goes out before close, which schedules the deletion, so receivers still find the
    // window whole.
    connect(BBT_DETALHESATUALIZACAO, &QPushButton::clicked, this, [this] {
        emit DetalhesSolicitados();
        close();
    });

    m_deslizamento.setEasingCurve(QEasingCurve::Linear);

    ExibirLogo();
    ExibirNotificacoes(AListaNotificacoes);
    // Comes after setFixedSize because the position is reckoned from the window's size.
    Posicionar();
}

// Finds the label by name, so it can only run after the constructor's loop has made the logos.
void TFORM_NOTIFICACOES::ExibirLogo() { findChild<QLabel*>(QStringLiteral("IMG_LOGOVT"))->show(); }

void TFORM_NOTIFICACOES::ExibirNotificacoes(const QStringList& linhas)
{
    ME_SISTEMASNOVAVERSAO->clear();
    ME_SISTEMASNOVAVERSAO->setPlainText(linhas.join(QLatin1Char('\n')));
}

namespace {
TTrajetoDaNotificacao Trajeto(const QWidget& janela)
{
    const QScreen* tela = QGuiApplication::primaryScreen();
    // Both callers check for a screen themselves; the empty path only keeps this function valid on
    // its own.
    if (tela == nullptr) {
        return {};
    }
    return TrajetoDaNotificacao(tela->geometry(), tela->availableGeometry(), janela.frameGeometry().size());
}
} // namespace

// A first placing, before the frame is known; Deslizar measures again once the window is shown.
void TFORM_NOTIFICACOES::Posicionar()
{
    if (QGuiApplication::primaryScreen() != nullptr) {
        move(Trajeto(*this).Criacao);
    }
}

void TFORM_NOTIFICACOES::showEvent(QShowEvent* evento)
{
    QWidget::showEvent(evento);
    // A window can be shown again after being hidden, and the slide must not repeat then.
    if (!m_deslizou) {
        m_deslizou = true;
        Deslizar();
    }
}

void TFORM_NOTIFICACOES::Deslizar()
{
    if (QGuiApplication::primaryScreen() == nullptr) {
        return;
    }
    // Measured now: only a shown window knows its frame.
    const TTrajetoDaNotificacao trajeto = Trajeto(*this);
    // The window stays where Posicionar put it.
    if (!trajeto.Desliza) {
        return;
    }
    // Driven by the event loop, so the program goes on working while the window rises.
    const int distancia = std::max(0, trajeto.Inicio.y() - trajeto.Fim.y());
    m_deslizamento.stop();
    m_deslizamento.setStartValue(trajeto.Inicio);
    m_deslizamento.setEndValue(trajeto.Fim);
    // From y = 1080 to 812 there are 268 pixels, so the slide takes 536 ms. With no distance the
    // duration is still 1 ms, so the animation has a course to run.
    m_deslizamento.setDuration(std::max(1, distancia * kMsPorPixel));
    move(trajeto.Inicio);
    m_deslizamento.start();
}
