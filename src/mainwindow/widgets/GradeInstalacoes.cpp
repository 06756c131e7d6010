#include "GradeInstalacoes.h"

#include "mainwindow/ModeloInstalacoes.h"
#include "support/widgets/Imagens.h"

#include <QHeaderView>

#include <algorithm>
#include <array>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

QFont FonteDaCelula(const QFont& daGrade)
{
    QFont fonte = daGrade;
    fonte.setPointSize(8);
    return fonte;
}

// Room left on each side of a centred text and after a left-aligned one, so a text never
// touches the grid's lines.
constexpr int kFolga = 3;

} // namespace

void TDesenhoInstalacoes::paint(QPainter* pintor, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const
{
    using M = TModeloInstalacoes;
    const QRect celula = opcao.rect;
    pintor->save();
    pintor->fillRect(celula, indice.data(Qt::BackgroundRole).value<QColor>());
    QFont fonte = FonteDaCelula(opcao.font);
    pintor->setFont(fonte);
    pintor->setPen(indice.data(Qt::ForegroundRole).value<QColor>());
    const QString texto = indice.data(Qt::DisplayRole).toString();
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

QSize TDesenhoInstalacoes::sizeHint(const QStyleOptionViewItem& opcao, const QModelIndex& indice) const
{
    using M = TModeloInstalacoes;
    QFont fonte = FonteDaCelula(opcao.font);
    if (indice.column() == M::ColunaDetalhes && indice.data(M::PapelLink).toBool()) {
        fonte.setUnderline(true);
    }
    const QFontMetrics medidas(fonte, opcao.widget);
    const int texto = medidas.horizontalAdvance(indice.data(Qt::DisplayRole).toString());
    int largura = 0;
    switch (indice.column()) {
    case M::ColunaSigla:
        largura = 1 + TImagens::IconeIniciar().deviceIndependentSize().toSize().width() + kFolga;
        break;
    case M::ColunaSistema:
        largura = 20 + texto + kFolga;
        break;
    case M::ColunaBaixar: {
        const int caixa = indice.data(M::PapelCaixa).toInt();
        largura = caixa >= 0 ? 22 + TImagens::CaixaDaGrade(caixa).deviceIndependentSize().toSize().width() + kFolga
                             : 5 + texto + kFolga;
        break;
    }
    default:
        largura = texto + 2 * kFolga;
        break;
    }
    return {largura, 24};
}

TGradeInstalacoes::TGradeInstalacoes(QWidget* pai) : QTableView(pai)
{
    setObjectName(QStringLiteral("SGINSTALACOES"));
    setItemDelegate(new TDesenhoInstalacoes(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(true);
    setMouseTracking(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(24);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    connect(this, &QTableView::clicked, this, [this](const QModelIndex&) { NotificacaoDeClique(); });
}

void TGradeInstalacoes::DefinirModelo(TModeloInstalacoes* modelo)
{
    m_modelo = modelo;
    setModel(modelo);
    connect(modelo, &TModeloInstalacoes::LargurasAlteradas, this, &TGradeInstalacoes::AplicarLarguras);
    connect(modelo, &QAbstractItemModel::modelReset, this, &TGradeInstalacoes::AplicarLarguras);
    connect(modelo, &QAbstractItemModel::columnsRemoved, this, &TGradeInstalacoes::AplicarLarguras);
    connect(modelo, &QAbstractItemModel::dataChanged, this, &TGradeInstalacoes::CelulasAlteradas);
    AplicarLarguras();
}

void TGradeInstalacoes::AplicarLarguras()
{
    if (m_modelo == nullptr) {
        return;
    }
    if (!m_modelo->Configurada()) {
        for (int coluna = 0; coluna < m_modelo->columnCount(); ++coluna) {
            setColumnWidth(coluna, m_modelo->Largura(coluna));
        }
        return;
    }
    // The widths of the table are where each column starts; a column widens to its header and
    // to every cell's text (a date, "Indisponível") in whatever fonts and scale this machine
    // draws them, and the names take what the others leave, so no strip stays empty.
    QStyleOptionViewItem opcao;
    initViewItemOption(&opcao);
    std::array<int, 7> larguras{};
    int ocupada = 0;
    for (int coluna = 0; coluna < 7; ++coluna) {
        int largura = std::max(m_modelo->Largura(coluna), horizontalHeader()->sectionSizeHint(coluna));
        for (int linha = 0; linha < m_modelo->rowCount(); ++linha) {
            largura = std::max(largura, itemDelegate()->sizeHint(opcao, m_modelo->index(linha, coluna)).width());
        }
        larguras[static_cast<std::size_t>(coluna)] = largura;
        ocupada += largura;
    }
    larguras[TModeloInstalacoes::ColunaSistema] += std::max(0, viewport()->width() - ocupada);
    for (int coluna = 0; coluna < 7; ++coluna) {
        if (columnWidth(coluna) != larguras[static_cast<std::size_t>(coluna)]) {
            setColumnWidth(coluna, larguras[static_cast<std::size_t>(coluna)]);
        }
    }
}

void TGradeInstalacoes::CelulasAlteradas(const QModelIndex& inicio, const QModelIndex& fim)
{
    // A row marked or unmarked changes no width; only a text wider than its column (a row that
    // now reads "Indisponível") makes the columns be worked out again.
    if (m_modelo == nullptr || !m_modelo->Configurada()) {
        return;
    }
    QStyleOptionViewItem opcao;
    initViewItemOption(&opcao);
    for (int linha = inicio.row(); linha <= fim.row(); ++linha) {
        for (int coluna = std::max(inicio.column(), 0); coluna <= std::min(fim.column(), 6); ++coluna) {
            if (itemDelegate()->sizeHint(opcao, m_modelo->index(linha, coluna)).width() > columnWidth(coluna)) {
                AplicarLarguras();
                return;
            }
        }
    }
}

bool TGradeInstalacoes::viewportEvent(QEvent* evento)
{
    // The vertical scroll bar comes and goes with the rows, and the names' column follows.
    if (evento->type() == QEvent::Resize) {
        AplicarLarguras();
    }
    return QTableView::viewportEvent(evento);
}

void TGradeInstalacoes::wheelEvent(QWheelEvent* evento)
{
    m_ponteiro = evento->position().toPoint();
    m_rolando = true;
    if (m_modelo != nullptr && m_modelo->rowCount() > 0 && evento->angleDelta().y() != 0) {
        const QModelIndex atual = currentIndex();
        const int linha = atual.isValid() ? atual.row() : 0;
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
    m_mouseAtivo = true;
    QTableView::mousePressEvent(evento);
    m_mouseAtivo = false;
}

void TGradeInstalacoes::mouseReleaseEvent(QMouseEvent* evento)
{
    m_ponteiro = evento->position().toPoint();
    m_mouseAtivo = true;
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
