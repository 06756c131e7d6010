/*
 * Builds the history page and fills its grid without reading the file on the interface thread. A
 * load starts a pool task that reads and parses the history, then posts the finished rows back to
 * the interface thread, where the model takes them; each model reset sets the column widths again.
 * The task never touches the model directly, and it carries a guarded pointer, so a page destroyed
 * during the load is skipped. Cells are painted by a delegate that asks the model for text and
 * background.
 */
#include "PaginaHistorico.h"

#include "download/Historico.h"
#include "mainwindow/ModeloHistorico.h"
#include "support/widgets/Desenhados.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent>

void TDesenhoHistorico::paint(QPainter* pintor, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const
{
    const QRect celula = opcao.rect;
    pintor->save();
    // The background is filled by hand from the model's value. The base paint is not called, so no
    // selection or focus mark is drawn.
    pintor->fillRect(celula, indice.data(Qt::BackgroundRole).value<QColor>());
    QFont fonte = opcao.font;
    fonte.setBold(false);
    pintor->setFont(fonte);
    pintor->setPen(opcao.palette.color(QPalette::Text));
    // The text box is one font line high and starts 4 pixels below the cell top: in a 24-pixel row
    // starting at y = 48, the text starts at y = 52.
    pintor->drawText(QRect(celula.left(), celula.top() + 4, celula.width(), pintor->fontMetrics().height()), Qt::AlignHCenter,
                     indice.data(Qt::DisplayRole).toString());
    pintor->restore();
}

TPaginaHistorico::TPaginaHistorico(QWidget* pai, TJanelaDasPaginas janela) : QWidget(pai), m_janela(std::move(janela))
{
    auto* titulo = new QLabel(QString::fromUtf16(TTextosHistorico::kTitulo), this);
    titulo->setGeometry(16, 10, 400, 22);
    QFont fonteTitulo(QStringLiteral("Tahoma"));
    fonteTitulo.setPointSize(12);
    fonteTitulo.setBold(true);
    titulo->setFont(fonteTitulo);

    auto* linha = new QWidget(this);
    linha->setObjectName(QStringLiteral("SH_LINHAHISTORICO"));
    linha->setGeometry(16, 36, 762, 1);
    linha->setAutoFillBackground(true);
    QPalette paleta = linha->palette();
    paleta.setColor(QPalette::Window, Qt::black);
    linha->setPalette(paleta);

    m_modelo = new TModeloHistorico(this);
    SGHISTORICO = new QTableView(this);
    SGHISTORICO->setObjectName(QStringLiteral("SGHISTORICO"));
    SGHISTORICO->setGeometry(16, 46, 762, 404);
    SGHISTORICO->setModel(m_modelo);
    SGHISTORICO->setItemDelegate(new TDesenhoHistorico(SGHISTORICO));
    SGHISTORICO->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGHISTORICO->setWordWrap(false);
    SGHISTORICO->verticalHeader()->hide();
    // Fixed heights: the view never measures rows, so 100,000 of them cost nothing to show.
    SGHISTORICO->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SGHISTORICO->verticalHeader()->setDefaultSectionSize(24);
    SGHISTORICO->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SGHISTORICO->horizontalHeader()->setDefaultSectionSize(64);
    SGHISTORICO->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SGHISTORICO->horizontalHeader()->setSectionsClickable(false);
    SGHISTORICO->horizontalHeader()->setHighlightSections(false);
    connect(m_modelo, &QAbstractItemModel::modelReset, this, &TPaginaHistorico::AplicarLarguras);

    LD_PROGRESSHISTORICO = new TIndicadorCarregando(this);
    LD_PROGRESSHISTORICO->setObjectName(QStringLiteral("LD_PROGRESSHISTORICO"));
    LD_PROGRESSHISTORICO->setGeometry(16, 150, 762, 120);
}

void TPaginaHistorico::DefinirCor(const QColor& cor) { LD_PROGRESSHISTORICO->DefinirCor(cor); }

void TPaginaHistorico::ConfigurarGrade() { m_modelo->Configurar(); }

void TPaginaHistorico::AplicarLarguras()
{
    // A reset that comes while the model is not yet configured sets no widths; a later one does.
    if (!m_modelo->Configurada()) {
        return;
    }
    for (int coluna = 0; coluna < m_modelo->columnCount(); ++coluna) {
        SGHISTORICO->setColumnWidth(coluna, TModeloHistorico::Largura(coluna));
    }
}

void TPaginaHistorico::CarregarHistoricoEmThread()
{
    if (m_janela.Liberando()) {
        return;
    }
    // The task only reads and parses; the rows reach the model on this thread, in one step.
    QPointer<TPaginaHistorico> pagina(this);
    // Both calls the task makes are queued to the same receiver, so clearing runs before filling.
    // If reading throws, only the clearing has been posted and no rows follow it.
    QFuture<void> tarefa = QtConcurrent::run([pagina] {
        // Posted to the application, not the page: the page may be gone by the time it runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [pagina] {
            if (pagina) {
                pagina->m_modelo->Limpar();
            }
        }, Qt::QueuedConnection);
        std::vector<TLinhaHistorico> linhas;
        try {
            linhas = LinhasDaGradeHistorico(TArquivoHistorico().CarregarHistorico());
        } catch (...) {
            // An unreadable file shows as an empty history, like a missing one.
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [pagina, linhas = std::move(linhas)]() mutable {
            if (pagina) {
                pagina->m_modelo->Preencher(std::move(linhas));
            }
        }, Qt::QueuedConnection);
    });
    LD_PROGRESSHISTORICO->Iniciar();
    m_janela.Aguardar(tarefa);
    // When the task has ended, its calls may still sit in the queue. Delivering them here fills
    // the grid before the indicator stops.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    // The page may be gone after the wait, so its members are touched only if this test passes.
    if (pagina) {
        LD_PROGRESSHISTORICO->Parar();
        SGHISTORICO->viewport()->update();
    }
}
