/*
 * Serves the history rows to a Qt view as centred text on alternating backgrounds. Preencher
 * replaces the whole set of rows and Configurar sets the columns to five, each inside a model
 * reset so that attached views drop their old indexes and ask again. The two are independent and
 * may come in either order.
 */
#include "ModeloHistorico.h"

#include <QColor>

// Starts with one blank row, the same state Limpar returns to.
TModeloHistorico::TModeloHistorico(QObject* pai) : QAbstractTableModel(pai), m_linhas(1) {}

int TModeloHistorico::rowCount(const QModelIndex& pai) const
{
    // Cells have no children in a table model, so a valid parent answers 0.
    return pai.isValid() ? 0 : static_cast<int>(m_linhas.size());
}

int TModeloHistorico::columnCount(const QModelIndex& pai) const
{
    return pai.isValid() ? 0 : m_colunas;
}

QVariant TModeloHistorico::data(const QModelIndex& indice, int papel) const
{
    if (!indice.isValid() || indice.row() >= rowCount() || indice.column() >= m_colunas) {
        return {};
    }
    switch (papel) {
    case Qt::DisplayRole:
        if (indice.column() < 5) {
            return m_linhas[static_cast<std::size_t>(indice.row())][static_cast<std::size_t>(indice.column())];
        }
        return QString();
    // Row 1 gives (1 + 1) % 2 == 0 and takes the tinted colour; row 0 stays white.
    case Qt::BackgroundRole:
        // Grid row 0 is the header, so the first data row is odd: white.
        return (indice.row() + 1) % 2 == 0 ? QColor(0xF0, 0xF8, 0xFF) : QColor(Qt::white);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop));
    default:
        return {};
    }
}

QVariant TModeloHistorico::headerData(int secao, Qt::Orientation orientacao, int papel) const
{
    if (orientacao != Qt::Horizontal || secao < 0 || secao >= m_colunas) {
        return {};
    }
    if (papel == Qt::DisplayRole) {
        return Configurada() ? TTextosHistorico::kCabecalhos.value(secao) : QString();
    }
    if (papel == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

void TModeloHistorico::Configurar()
{
    if (Configurada()) {
        return;
    }
    beginResetModel();
    m_colunas = 5;
    endResetModel();
}

void TModeloHistorico::Preencher(std::vector<TLinhaHistorico> linhas)
{
    // An empty set becomes one blank row, which Limpar relies on.
    if (linhas.empty()) {
        linhas.resize(1);
    }
    beginResetModel();
    m_linhas = std::move(linhas);
    endResetModel();
}

void TModeloHistorico::Limpar() { Preencher({}); }

int TModeloHistorico::Largura(int coluna)
{
    // The check for negatives comes before the cast, which would turn -1 into a huge index;
    // columns outside the table of widths get 64.
    return coluna >= 0 && coluna < static_cast<int>(TTextosHistorico::kLarguras.size())
               ? TTextosHistorico::kLarguras[static_cast<std::size_t>(coluna)]
               : 64;
}
