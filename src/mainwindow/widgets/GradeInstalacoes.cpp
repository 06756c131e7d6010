/*
 * Draws the installations grid and turns clicks on it into signals that carry only a row number.
 * The delegate paints each cell from the model's roles, while the view tracks the last pointer
 * position and decides whether a notification may act. Mouse clicks and row changes made by the
 * wheel end in the same handler, which looks up the cell under the stored pointer instead of using
 * the index Qt reports. Three flags tell wheel, mouse and keyboard changes apart, so each event
 * handler has to set its flag before the change it causes.
 */
#include "GradeInstalacoes.h"

#include "mainwindow/ModeloInstalacoes.h"
#include "support/widgets/Imagens.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

// The base paint is not called, so no selection, focus or hover look appears; what shows is what
// is drawn here from the model's roles.
void TDesenhoInstalacoes::paint(QPainter* pintor, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const
{
    using M = TModeloInstalacoes;
    const QRect celula = opcao.rect;
    // Pen and font are changed below for this cell alone; without the matching restore they would
    // carry over to the next cell painted.
    pintor->save();
    pintor->fillRect(celula, indice.data(Qt::BackgroundRole).value<QColor>());
    QFont fonte = opcao.font;
    fonte.setPointSize(8);
    pintor->setFont(fonte);
    pintor->setPen(indice.data(Qt::ForegroundRole).value<QColor>());
    const QString texto = indice.data(Qt::DisplayRole).toString();
    // Read after setFont, so the text height belongs to the 8-point font and not to the view's
    // own.
    const int altura = pintor->fontMetrics().height();
    switch (indice.column()) {
    case M::ColunaSigla:
        if (indice.data(M::PapelMostrarIniciar).toBool()) {
            pintor->drawPixmap(celula.left() + 1, celula.top() + 4, TImagens::IconeIniciar());
        }
        break;
    case M::ColunaSistema:
        if (!texto.isEmpty()) {
            pintor->drawPixmap(celula.left() + 1, celula.top() + 4, TImagens::IconeDoModulo(texto));
        }
        pintor->drawText(QRect(celula.left() + 20, celula.top() + 5, celula.width() - 20, altura), Qt::AlignLeft, texto);
        break;
    case M::ColunaInstalada:
    case M::ColunaDisponivel:
    case M::ColunaLiberacao:
        pintor->drawText(QRect(celula.left(), celula.top() + 4, celula.width(), altura), Qt::AlignHCenter, texto);
        break;
    case M::ColunaBaixar: {
        // A negative value means the row has no check box and shows its text instead; the click
        // handler tests the same role, so drawing and clicking agree.
        const int caixa = indice.data(M::PapelCaixa).toInt();
        if (caixa >= 0) {
            pintor->drawPixmap(celula.left() + 22, celula.top() + 4, TImagens::CaixaDaGrade(caixa));
        } else {
            pintor->drawText(QRect(celula.left() + 5, celula.top() + 4, celula.width() - 5, altura), Qt::AlignLeft, texto);
        }
        break;
    }
    case M::ColunaDetalhes:
        if (indice.data(M::PapelLink).toBool()) {
            fonte.setUnderline(true);
            pintor->setFont(fonte);
        }
        pintor->drawText(QRect(celula.left(), celula.top() + 4, celula.width(), altura), Qt::AlignHCenter, texto);
        break;
    default:
        pintor->drawText(QRect(celula.left() + 2, celula.top() + 4, celula.width() - 2, altura), Qt::AlignLeft, texto);
        break;
    }
    pintor->restore();
}

TGradeInstalacoes::TGradeInstalacoes(QWidget* pai) : QTableView(pai)
{
    setObjectName(QStringLiteral("SGINSTALACOES"));
    // The view does not take ownership of a delegate; the parent given here is what frees it.
    setItemDelegate(new TDesenhoInstalacoes(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(true);
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not follow a plain hover.
    setMouseTracking(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(24);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    // The clicked index is dropped on purpose: the handler works from m_ponteiro, which the
    // release event has just stored.
    connect(this, &QTableView::clicked, this, [this](const QModelIndex&) { NotificacaoDeClique(); });
}

void TGradeInstalacoes::DefinirModelo(TModeloInstalacoes* modelo)
{
    m_modelo = modelo;
    setModel(modelo);
    connect(modelo, &TModeloInstalacoes::LargurasAlteradas, this, &TGradeInstalacoes::AplicarLarguras);
    connect(modelo, &QAbstractItemModel::modelReset, this, &TGradeInstalacoes::AplicarLarguras);
    connect(modelo, &QAbstractItemModel::columnsRemoved, this, &TGradeInstalacoes::AplicarLarguras);
    // A model that is already filled sends none of the signals above when it is attached, so the
    // first widths are applied by hand.
    AplicarLarguras();
}

void TGradeInstalacoes::AplicarLarguras()
{
    if (m_modelo == nullptr) {
        return;
    }
    for (int coluna = 0; coluna < m_modelo->columnCount(); ++coluna) {
        setColumnWidth(coluna, m_modelo->Largura(coluna));
    }
}

// Moves the current row by one per event, whatever the size of the delta. Setting the current
// index runs currentChanged at once, and the notification it raises finds m_rolando set, clears it
// and does nothing else. When the row cannot move, for example scrolling up on row 0, the flag
// stays set for the next notification.
void TGradeInstalacoes::wheelEvent(QWheelEvent* evento)
{
    m_ponteiro = evento->position().toPoint();
    m_rolando = true;
    if (m_modelo != nullptr && m_modelo->rowCount() > 0 && evento->angleDelta().y() != 0) {
        const QModelIndex atual = currentIndex();
        const int linha = atual.isValid() ? atual.row() : 0;
        // With 5 rows and row 4 current, a step down asks for 5 and is bounded to 4, so nothing
        // changes. With no current cell the count starts at 0, so a step down lands on row 1 if
        // there is one.
        const int nova = qBound(0, linha + (evento->angleDelta().y() < 0 ? 1 : -1), m_modelo->rowCount() - 1);
        if (!atual.isValid() || nova != linha) {
            m_mudancaDaRoda = true;
            setCurrentIndex(m_modelo->index(nova, atual.isValid() ? atual.column() : 0));
            m_mudancaDaRoda = false;
        }
    }
    evento->accept();
}

void TGradeInstalacoes::currentChanged(const QModelIndex& atual, const QModelIndex& anterior)
{
    QTableView::currentChanged(atual, anterior);
    if (m_mudancaDaRoda) {
        NotificacaoDeClique();
    } else if (!m_mouseAtivo) {
        // A keyboard move raises the notification too, but it never acts on the pointer's cell.
        m_rolando = false;
    }
}

void TGradeInstalacoes::mousePressEvent(QMouseEvent* evento)
{
    m_ponteiro = evento->position().toPoint();
    // The base handler may change the current cell. This flag keeps currentChanged from taking
    // that for a keyboard move and clearing m_rolando before the click arrives.
    m_mouseAtivo = true;
    QTableView::mousePressEvent(evento);
    m_mouseAtivo = false;
}

void TGradeInstalacoes::mouseReleaseEvent(QMouseEvent* evento)
{
    m_ponteiro = evento->position().toPoint();
    m_mouseAtivo = true;
    // Qt emits clicked from inside this call, so the pointer position must be stored before it.
    QTableView::mouseReleaseEvent(evento);
    m_mouseAtivo = false;
}

void TGradeInstalacoes::mouseMoveEvent(QMouseEvent* evento)
{
    m_ponteiro = evento->position().toPoint();
    const QModelIndex indice = indexAt(m_ponteiro);
    const bool mao = indice.isValid() && m_modelo != nullptr &&
                     (indice.column() == TModeloInstalacoes::ColunaSigla ||
                      (indice.column() == TModeloInstalacoes::ColunaDetalhes &&
                       m_modelo->Celula(indice.row(), TModeloInstalacoes::ColunaDetalhes) == QStringLiteral("-")));
    viewport()->setCursor(mao ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(evento);
}

void TGradeInstalacoes::NotificacaoDeClique()
{
    if (m_rolando) {
        m_rolando = false;
        return;
    }
    const QModelIndex indice = indexAt(m_ponteiro);
    // The pointer may be over empty space below the rows, or still at its initial (-1, -1).
    if (!indice.isValid()) {
        return;
    }
    switch (indice.column()) {
    case TModeloInstalacoes::ColunaSigla:
        emit AbrirSistema(indice.row());
        break;
    case TModeloInstalacoes::ColunaBaixar:
        // Only a drawn box takes a click: a row that shows "Atualizado" or "Indisponível" would
        // otherwise be marked for download with nothing on the screen to say so.
        if (indice.data(TModeloInstalacoes::PapelCaixa).toInt() >= 0) {
            emit MarcarDesmarcarModulo(indice.row());
        }
        break;
    case TModeloInstalacoes::ColunaDetalhes:
        emit MostrarDetalhesVersao(indice.row());
        break;
    default:
        break;
    }
}
