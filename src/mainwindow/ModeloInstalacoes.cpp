/*
 * Works out what the grid shows from two version texts in each row and one availability flag.
 * Preencher copies the table into raw cells, Ofertada compares the installed and available
 * versions, and data turns the result into colours, box, link and text for the role asked.
 * DefinirIndisponivel has to follow Preencher: it is the step that rewrites the cells of rows with
 * nothing newer. Each row stores eight texts even after Configurar has cut the visible columns to
 * seven.
 */
#include "ModeloInstalacoes.h"

#include "support/Cores.h"

#include <QColor>

using TComparacaoDeVersoes::Menor;

namespace {
// Works on its own copy of the text, so the caller's text keeps its blanks.
QString SemBrancos(QString texto)
{
    texto.remove(QLatin1Char(' '));
    return texto;
}
const QString kTraco = QStringLiteral("-");
} // namespace

TModeloInstalacoes::TModeloInstalacoes(QObject* pai) : QAbstractTableModel(pai) {}

int TModeloInstalacoes::rowCount(const QModelIndex& pai) const
{
    return pai.isValid() ? 0 : static_cast<int>(m_celulas.size());
}

int TModeloInstalacoes::columnCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : m_colunas; }

QString TModeloInstalacoes::Celula(int linha, int coluna) const
{
    // The limit is the eight stored texts, not m_colunas. A position outside gives an empty text,
    // so callers may ask without checking first.
    if (linha < 0 || linha >= rowCount() || coluna < 0 || coluna >= 8) {
        return {};
    }
    return m_celulas[static_cast<std::size_t>(linha)][static_cast<std::size_t>(coluna)];
}

void TModeloInstalacoes::DefinirCelula(int linha, int coluna, const QString& texto)
{
    if (linha < 0 || linha >= rowCount() || coluna < 0 || coluna >= 8) {
        return;
    }
    m_celulas[static_cast<std::size_t>(linha)][static_cast<std::size_t>(coluna)] = texto;
    // The whole row is announced, not one cell: a changed version also changes the colours, the
    // box and the text of the other columns.
    emit dataChanged(index(linha, 0), index(linha, m_colunas - 1));
}

bool TModeloInstalacoes::Ofertada(int linha) const
{
    const QString vs = Celula(linha, ColunaDisponivel);
    // A "-" as the available version is no offer, whatever the comparison says.
    // AplicarApresentacao writes that "-", so a row it has settled stays settled.
    return Menor(Celula(linha, ColunaInstalada), vs) && vs != kTraco;
}

bool TModeloInstalacoes::MostraIniciar(int linha) const
{
    const QString vc = Celula(linha, ColunaInstalada);
    // The start icon needs an installed version that is not older than the available one.
    return vc != kTraco && !Menor(vc, Celula(linha, ColunaDisponivel));
}

int TModeloInstalacoes::Largura(int coluna) const
{
    // 64 is the width for a grid not yet configured and for columns without an entry in kLarguras.
    if (!Configurada() || coluna < 0 || coluna >= 7) {
        return 64;
    }
    if (coluna == ColunaBaixar && m_colunaBaixarLarga) {
        return 80;
    }
    return TTextosInstalacoes::kLarguras[static_cast<std::size_t>(coluna)];
}

void TModeloInstalacoes::Limpar()
{
    beginResetModel();
    m_celulas.assign(1, {});
    endResetModel();
}

void TModeloInstalacoes::Configurar()
{
    // Going from 8 to 7 columns removes the range 7 to 7. A second call removes nothing but still
    // announces headers and widths.
    if (m_colunas != 7) {
        beginRemoveColumns({}, 7, m_colunas - 1);
        m_colunas = 7;
        endRemoveColumns();
    }
    // headerData gives nothing before the grid is configured, so the view must be told to ask
    // again.
    emit headerDataChanged(Qt::Horizontal, 0, m_colunas - 1);
    emit LargurasAlteradas();
}

void TModeloInstalacoes::Preencher(const TTabelaInstalacoes& tabela)
{
    beginResetModel();
    m_celulas.clear();
    for (const TRegistroInstalacao& r : tabela.Registros()) {
        std::array<QString, 8> linha{};
        linha[ColunaSigla] = r.SiglaSistema;
        linha[ColunaSistema] = r.NomeSistema;
        linha[ColunaInstalada] = r.VersaoCliente;
        linha[ColunaDisponivel] = r.VersaoServidor;
        linha[ColunaLiberacao] = r.DataLiberacao;
        // Rows with an older installed version start ticked. One that reads "-", with or without
        // blanks around it, starts unticked; the blanks are dropped for this test only and stay in
        // the cell.
        if (SemBrancos(r.VersaoCliente) != kTraco && Menor(r.VersaoCliente, r.VersaoServidor)) {
            linha[ColunaBaixar] = QStringLiteral("x");
        }
        m_celulas.push_back(std::move(linha));
    }
    endResetModel();
}

void TModeloInstalacoes::DefinirIndisponivel(bool indisponivel)
{
    // Stored first, because AplicarApresentacao reads it: while the table is unavailable the cells
    // keep their texts.
    m_indisponivel = indisponivel;
    // The column grows from 64 to 80, and the signal goes out only on that one change.
    if (indisponivel && Configurada() && !m_colunaBaixarLarga) {
        m_colunaBaixarLarga = true; // once widened, it stays so
        emit LargurasAlteradas();
    }
    AplicarApresentacao();
    // Without rows the last index would be row -1, so nothing is announced.
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, m_colunas - 1));
    }
}

// A row that is not offered reads "Atualizado" and loses its available version and date to "-",
// which also makes its "Detalhes" link appear.
void TModeloInstalacoes::AplicarApresentacao()
{
    if (m_indisponivel || !Configurada()) {
        return;
    }
    for (int linha = 0; linha < rowCount(); ++linha) {
        // The blank row left by Limpar has no system name and must stay blank instead of filling
        // with dashes.
        if (!Ofertada(linha) && !Celula(linha, ColunaSistema).trimmed().isEmpty()) {
            // Written straight into the cells, since DefinirCelula would announce every one;
            // DefinirIndisponivel announces all rows once afterwards.
            auto& celulas = m_celulas[static_cast<std::size_t>(linha)];
            celulas[ColunaDisponivel] = kTraco;
            celulas[ColunaLiberacao] = kTraco;
            celulas[ColunaDetalhes] = kTraco;
        }
    }
}

QVariant TModeloInstalacoes::data(const QModelIndex& indice, int papel) const
{
    if (!indice.isValid()) {
        return {};
    }
    const int linha = indice.row();
    const int coluna = indice.column();
    const QString celula = Celula(linha, coluna);
    // Row 0 is grid row 1 and odd; row 1 is grid row 2 and even.
    const bool linhaPar = (linha + 1) % 2 == 0; // grid rows count from 1 below the header
    const QString vc = Celula(linha, ColunaInstalada);
    const bool ofertada = Ofertada(linha);

    switch (papel) {
    case PapelCelula:
        return celula;
    case PapelOfertada:
        return ofertada;
    case PapelLinhaPar:
        return linhaPar;
    case PapelMostrarIniciar:
        return coluna == ColunaSigla && MostraIniciar(linha);
    case PapelCaixa:
        // "x" is a ticked box and a blank cell an unticked one; another text in the cell means no
        // box.
        if (coluna == ColunaBaixar && !m_indisponivel && ofertada &&
            (celula == QStringLiteral("x") || celula.trimmed().isEmpty())) {
            const int marcada = celula == QStringLiteral("x") ? 1 : 0;
            // A ticked box in row 1 gives 4 + 1 = 5, in row 0 it gives 1.
            return linhaPar ? 4 + marcada : marcada;
        }
        return -1;
    case PapelLink:
        return coluna == ColunaDetalhes && celula == kTraco;
    case Qt::BackgroundRole:
        return linhaPar ? TCores::De(TCores::kLinhaPar) : QColor(Qt::white);
    case Qt::ForegroundRole:
        // Tested before availability, so the link stays blue while the rest of the row is greyed.
        if (coluna == ColunaDetalhes && celula == kTraco) {
            return QColor(0x00, 0x00, 0xFF);
        }
        if (m_indisponivel) {
            return TCores::De(TCores::kContorno);
        }
        // Not installed is black and must be tested before the offer, which would otherwise colour
        // the row red or green.
        if (vc == kTraco) {
            return QColor(Qt::black);
        }
        return ofertada ? QColor(0xFF, 0x00, 0x00) : QColor(0x00, 0x80, 0x00);
    case Qt::DisplayRole:
        switch (coluna) {
        case ColunaSigla:
            // The code is kept out of the drawn text; PapelCelula still gives it.
            return QString();
        case ColunaInstalada:
        case ColunaDisponivel:
        case ColunaLiberacao:
            // The dash is only shown, not stored, so the versions reappear as soon as the table is
            // available again.
            return m_indisponivel ? kTraco : celula;
        case ColunaBaixar:
            if (m_indisponivel) {
                return QString::fromUtf16(TTextosInstalacoes::kIndisponivel);
            }
            // The same test as for PapelCaixa: where a box is drawn there must be no text under
            // it.
            if (ofertada && (celula == QStringLiteral("x") || celula.trimmed().isEmpty())) {
                return QString();
            }
            return Celula(linha, ColunaSistema).trimmed().isEmpty() ? celula : QString::fromUtf16(TTextosInstalacoes::kAtualizado);
        case ColunaDetalhes:
            return celula == kTraco ? QString::fromUtf16(TTextosInstalacoes::kDetalhes) : celula;
        default:
            return celula;
        }
    case Qt::TextAlignmentRole:
        if (coluna >= ColunaInstalada && coluna <= ColunaLiberacao) {
            return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignTop);
        }
        if (coluna == ColunaDetalhes) {
            return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignTop);
        }
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignTop);
    default:
        return {};
    }
}

QVariant TModeloInstalacoes::headerData(int secao, Qt::Orientation orientacao, int papel) const
{
    if (orientacao != Qt::Horizontal || papel != Qt::DisplayRole || !Configurada() || secao < 0 || secao >= 7) {
        return {};
    }
    return TTextosInstalacoes::kCabecalhos.at(secao);
}
