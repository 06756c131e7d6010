#include "GradeInstalacoes.h"

#include "mainwindow/ModeloInstalacoes.h"
#include "support/widgets/Imagens.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>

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

// The widths a column's cells need as the drawing below lays them out. The pictures are the same
// for every row, so each is looked up once per pass.
class TLarguraNecessaria
{
public:
    int operator()(int coluna, int larguraDoTexto, int caixa)
    {
        using M = TModeloInstalacoes;
        switch (coluna) {
        case M::ColunaSigla:
            if (m_iniciar < 0) {
                m_iniciar = TImagens::IconeIniciar().deviceIndependentSize().toSize().width();
            }
            return 1 + m_iniciar + kFolga;
        case M::ColunaSistema:
            return 20 + larguraDoTexto + kFolga;
        case M::ColunaBaixar:
            if (caixa < 0 || caixa >= static_cast<int>(m_caixas.size())) {
                return 5 + larguraDoTexto + kFolga;
            }
            if (m_caixas[static_cast<std::size_t>(caixa)] < 0) {
                m_caixas[static_cast<std::size_t>(caixa)] = TImagens::CaixaDaGrade(caixa).deviceIndependentSize().toSize().width();
            }
            return 22 + m_caixas[static_cast<std::size_t>(caixa)] + kFolga;
        default:
            return larguraDoTexto + 2 * kFolga;
        }
    }

private:
    int m_iniciar = -1;
    std::array<int, 6> m_caixas{-1, -1, -1, -1, -1, -1};
};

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
    connect(modelo, &QAbstractItemModel::modelReset, this, &TGradeInstalacoes::NovasLinhas);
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
    // The table's own widths are each column's least; a column widens to its header and to
    // every cell's text (a date, "Indisponível") in whatever faces and scale this machine draws
    // them. The names take what the others leave, so no strip stays empty on the right, and
    // give up room down to what the names themselves need before a scroll bar appears.
    constexpr auto kNomes = static_cast<std::size_t>(TModeloInstalacoes::ColunaSistema);
    std::array<int, 7> larguras = LargurasNecessarias(0, m_modelo->rowCount() - 1);
    int outras = 0;
    for (int coluna = 0; coluna < 7; ++coluna) {
        int& largura = larguras[static_cast<std::size_t>(coluna)];
        largura = std::max(largura, horizontalHeader()->sectionSizeHint(coluna));
        if (static_cast<std::size_t>(coluna) != kNomes) {
            largura = std::max(largura, m_modelo->Largura(coluna));
            outras += largura;
        }
    }
    larguras[kNomes] = std::max(larguras[kNomes], viewport()->width() - outras);
    for (int coluna = 0; coluna < 7; ++coluna) {
        if (columnWidth(coluna) != larguras[static_cast<std::size_t>(coluna)]) {
            setColumnWidth(coluna, larguras[static_cast<std::size_t>(coluna)]);
        }
    }
}

std::array<int, 7> TGradeInstalacoes::LargurasNecessarias(int primeira, int ultima)
{
    std::array<int, 7> larguras{};
    const QFontMetrics medidas(FonteDaCelula(font()), viewport());
    TLarguraNecessaria necessaria;
    for (int linha = std::max(primeira, 0); linha <= ultima && linha < m_modelo->rowCount(); ++linha) {
        for (int coluna = 0; coluna < 7; ++coluna) {
            const QModelIndex indice = m_modelo->index(linha, coluna);
            const QString texto = indice.data(Qt::DisplayRole).toString();
            // A table holds the same dates and versions many times over: each text is measured once.
            auto medida = m_larguraDosTextos.constFind(texto);
            if (medida == m_larguraDosTextos.cend()) {
                medida = m_larguraDosTextos.insert(texto, medidas.horizontalAdvance(texto));
            }
            const int caixa = coluna == TModeloInstalacoes::ColunaBaixar ? indice.data(TModeloInstalacoes::PapelCaixa).toInt() : -1;
            int& largura = larguras[static_cast<std::size_t>(coluna)];
            largura = std::max(largura, necessaria(coluna, *medida, caixa));
        }
    }
    return larguras;
}

void TGradeInstalacoes::CelulasAlteradas(const QModelIndex& inicio, const QModelIndex& fim)
{
    // A row marked or unmarked changes no width; only a text wider than its column (a row that
    // now reads "Indisponível") makes the columns be worked out again.
    if (m_modelo == nullptr || !m_modelo->Configurada() || !inicio.isValid() || !fim.isValid()) {
        return;
    }
    const std::array<int, 7> larguras = LargurasNecessarias(inicio.row(), fim.row());
    for (int coluna = 0; coluna < 7; ++coluna) {
        if (larguras[static_cast<std::size_t>(coluna)] > columnWidth(coluna)) {
            AplicarLarguras();
            return;
        }
    }
}

void TGradeInstalacoes::NovasLinhas()
{
    // Measures are kept for one load: a new one may come in another face or at another scale.
    m_larguraDosTextos.clear();
    AplicarLarguras();
}

bool TGradeInstalacoes::viewportEvent(QEvent* evento)
{
    // The vertical scroll bar comes and goes with the rows, and the names' column follows.
    if (evento->type() == QEvent::Resize) {
        AplicarLarguras();
    }
    return QTableView::viewportEvent(evento);
}

void TGradeInstalacoes::changeEvent(QEvent* evento)
{
    QTableView::changeEvent(evento);
    if (evento->type() == QEvent::FontChange) {
        NovasLinhas();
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
