#pragma once

#include "Elementos.h"

#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

class TIndicadorCarregando;
class TModeloHistorico;

// Data cells of SGHISTORICO: alternating background, text centred at top + 4, never bold.
class TDesenhoHistorico : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pintor, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const override;
};

// The "Histórico" page: its title, the grid SGHISTORICO and the busy indicator; it loads the
// history file on the task pool.
class TPaginaHistorico : public QWidget
{
    Q_OBJECT

public:
    TPaginaHistorico(QWidget* pai, TJanelaDasPaginas janela);

    void CarregarHistoricoEmThread();
    // The columns and headers, which the installations load applies.
    void ConfigurarGrade();
    void DefinirCor(const QColor& cor);

    TModeloHistorico* Modelo() const { return m_modelo; }
    QTableView* Grade() const { return SGHISTORICO; }

private:
    void AplicarLarguras();

    TJanelaDasPaginas m_janela;
    TModeloHistorico* m_modelo = nullptr;
    QTableView* SGHISTORICO = nullptr;
    TIndicadorCarregando* LD_PROGRESSHISTORICO = nullptr;
};
