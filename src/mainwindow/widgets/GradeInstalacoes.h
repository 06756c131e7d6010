#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>

class TModeloInstalacoes;

// Draws the cells of the installations grid from what the model says they show.
class TDesenhoInstalacoes : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pintor, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const override;
};

// SGINSTALACOES. A click works on the cell under the mouse pointer; in the "Baixar" column, only
// where a check box is drawn. A wheel step moves the current row and makes the next click
// notification do nothing; a current-cell change made with the keyboard never acts, so an arrow
// key cannot start a program.
class TGradeInstalacoes : public QTableView
{
    Q_OBJECT

public:
    explicit TGradeInstalacoes(QWidget* pai = nullptr);

    void DefinirModelo(TModeloInstalacoes* modelo);
    bool Rolando() const { return m_rolando; }

signals:
    void AbrirSistema(int linha);
    void MarcarDesmarcarModulo(int linha);
    void MostrarDetalhesVersao(int linha);

protected:
    void wheelEvent(QWheelEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void mouseMoveEvent(QMouseEvent* evento) override;
    void currentChanged(const QModelIndex& atual, const QModelIndex& anterior) override;
    bool viewportEvent(QEvent* evento) override;
    void changeEvent(QEvent* evento) override;

private:
    void NotificacaoDeClique();
    void AplicarLarguras();
    void CelulasAlteradas(const QModelIndex& inicio, const QModelIndex& fim);
    void NovasLinhas();
    std::array<int, 7> LargurasNecessarias(int primeira, int ultima);

    TModeloInstalacoes* m_modelo = nullptr;
    bool m_rolando = false;
    bool m_mudancaDaRoda = false;
    bool m_mouseAtivo = false;
    QPoint m_ponteiro{-1, -1};
    QHash<QString, int> m_larguraDosTextos;
};
