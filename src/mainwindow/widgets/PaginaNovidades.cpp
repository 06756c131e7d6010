#include "PaginaNovidades.h"

#include "Elementos.h"
#include "support/widgets/Imagens.h"

#include <QLabel>
#include <QTextBrowser>

using namespace TElementosDaJanela;

TPaginaNovidades::TPaginaNovidades(QWidget* pai) : QWidget(pai)
{
    for (const char* marca : {"VT", "KF", "ZT"}) {
        const QString sigla = QLatin1String(marca);
        TImagens::FiguraOculta(this, QStringLiteral("IM_FUNDO_") + sigla, QStringLiteral("fundo_novo_%1.svg").arg(sigla.toLower()),
                               QRect(0, 0, 794, 461));
    }
    auto rotulo = [this](const QString& nome, const QString& texto, const QRect& area, bool negrito) {
        auto* r = new QLabel(texto, this);
        r->setObjectName(nome);
        r->setGeometry(area);
        r->setFont(Fonte(QStringLiteral("Tahoma"), 9, negrito));
        return r;
    };
    rotulo(QStringLiteral("LB_SISTEMA_LABEL"), QStringLiteral("Sistema:"), QRect(16, 12, 120, 18), true);
    LB_SISTEMA = rotulo(QStringLiteral("LB_SISTEMA"), QStringLiteral("..."), QRect(140, 12, 630, 18), false);
    rotulo(QStringLiteral("LB_DATALIBERACAO_LABEL"), QStringLiteral("Data de liberação:"), QRect(16, 34, 120, 18), true);
    LB_DATALIBERACAO = rotulo(QStringLiteral("LB_DATALIBERACAO"), QStringLiteral("..."), QRect(140, 34, 630, 18), false);
    RE_DETALHESVERSAO = new QTextBrowser(this);
    RE_DETALHESVERSAO->setObjectName(QStringLiteral("RE_DETALHESVERSAO"));
    RE_DETALHESVERSAO->setGeometry(16, 60, 762, 390);
    RE_DETALHESVERSAO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RE_DETALHESVERSAO->setOpenLinks(false);
    RE_DETALHESVERSAO->setPlainText(QString::fromUtf16(TTextosNovidades::kDica));
}

void TPaginaNovidades::Redefinir()
{
    LB_SISTEMA->setText(QStringLiteral("..."));
    LB_DATALIBERACAO->setText(QStringLiteral("..."));
    RE_DETALHESVERSAO->setPlainText(QString::fromUtf16(TTextosNovidades::kDica));
}
