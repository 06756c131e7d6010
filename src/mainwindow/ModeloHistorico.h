#pragma once

#include "download/Historico.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <vector>

namespace TTextosHistorico {
// The leading blanks belong to the texts: they place the headers over the centred cells.
inline const QStringList kCabecalhos = {QStringLiteral("            Data e Hora"), QStringLiteral("          Sistema"),
                                        QStringLiteral("               Tipo"), QStringLiteral("     Versão atual"),
                                        QStringLiteral("  Versão baixada")};
inline const std::array<int, 5> kLarguras = {150, 100, 120, 100, 100};
} // namespace TTextosHistorico

// The cells of SGHISTORICO. Until the installations load configures it the grid has the eight
// blank columns it was created with; until the first history load, one empty row.
class TModeloHistorico : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TModeloHistorico(QObject* pai = nullptr);

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;

    // The five columns and their headers.
    void Configurar();
    bool Configurada() const { return m_colunas == 5; }
    // Replaces every row at once: a view over 100,000 rows is reset, never fed row by row.
    void Preencher(std::vector<TLinhaHistorico> linhas);
    // One empty row.
    void Limpar();

    static int Largura(int coluna);

private:
    std::vector<TLinhaHistorico> m_linhas;
    int m_colunas = 8;
};
