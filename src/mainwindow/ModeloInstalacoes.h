#pragma once

#include "instalacoes/Instalacoes.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <vector>

namespace TTextosInstalacoes {
inline constexpr auto kIndisponivel = u"Indisponível";
inline constexpr auto kAtualizado = u"Atualizado";
inline constexpr auto kDetalhes = u"Detalhes";
inline constexpr auto kCarregando = u"Carregando ...";
inline const QStringList kCabecalhos = {QString(), QStringLiteral("Sistema"), QStringLiteral("  Versão instalada"),
                                        QStringLiteral(" Versão disponível"), QStringLiteral("     Liberado em"),
                                        QStringLiteral("    Baixar"), QStringLiteral("  Detalhes")};
inline const std::array<int, 7> kLarguras = {30, 255, 100, 100, 100, 64, 64};
} // namespace TTextosInstalacoes

// The cells of the installations grid, SGINSTALACOES. The cells are texts as the table fills
// them; everything the drawing shows (colours, the check box, "Atualizado", "Indisponível",
// the link) is derived here, and the changes the presentation makes to cells are made when the
// rows are filled or the state changes, never while painting.
class TModeloInstalacoes : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColuna { ColunaSigla = 0, ColunaSistema, ColunaInstalada, ColunaDisponivel, ColunaLiberacao, ColunaBaixar, ColunaDetalhes };

    // What the delegate draws in a cell.
    enum TPapel {
        PapelCelula = Qt::UserRole + 1, // the raw cell text
        PapelOfertada,                  // bool: the row is offered for download
        PapelMostrarIniciar,            // bool: column 0 shows the start icon
        PapelCaixa,                     // int: -1 no check box, else 0/1 (odd row) or 4/5 (even row)
        PapelLinhaPar,                  // bool
        PapelLink,                      // bool: column 6 shows the "Detalhes" link
    };

    explicit TModeloInstalacoes(QObject* pai = nullptr);

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;

    // Load steps.
    void Limpar();     // one blank row
    void Configurar(); // 7 columns with their headers and widths
    void Preencher(const TTabelaInstalacoes& tabela);
    void DefinirIndisponivel(bool indisponivel);
    bool Indisponivel() const { return m_indisponivel; }
    bool Configurada() const { return m_colunas == 7; }

    QString Celula(int linha, int coluna) const;
    void DefinirCelula(int linha, int coluna, const QString& texto);
    bool Ofertada(int linha) const;
    bool MostraIniciar(int linha) const;
    int Largura(int coluna) const;

signals:
    void LargurasAlteradas();

private:
    void AplicarApresentacao();

    int m_colunas = 8;
    bool m_indisponivel = false;
    bool m_colunaBaixarLarga = false;
    std::vector<std::array<QString, 8>> m_celulas;
};
