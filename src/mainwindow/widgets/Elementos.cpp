/*
 * Creates and colours the plain widgets the window is put together from; each one made here
 * belongs to the parent passed in, which frees it.
 */
#include "Elementos.h"

#include "support/Cores.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace TElementosDaJanela {

QColor Cor(const char16_t* rrggbb) { return TCores::De(rrggbb); }

QFont Fonte(const QString& familia, int pontos, bool negrito)
{
    QFont fonte(familia);
    fonte.setPointSize(pontos);
    fonte.setBold(negrito);
    return fonte;
}

QWidget* Painel(QWidget* pai, const QString& nome, const QRect& area, const QColor& cor)
{
    auto* painel = new QWidget(pai);
    painel->setObjectName(nome);
    painel->setGeometry(area);
    // A plain QWidget does not paint its own background, so without this the palette colour set
    // below would not be seen.
    painel->setAutoFillBackground(true);
    QPalette paleta = painel->palette();
    paleta.setColor(QPalette::Window, cor);
    painel->setPalette(paleta);
    return painel;
}

TBotaoDesenhado CriarBotao(QWidget* pai, const QString& forma, const QString& rotulo, const QString& texto, const QRect& area)
{
    TBotaoDesenhado botao;
    botao.forma = new TForma(pai);
    botao.forma->setObjectName(forma);
    botao.forma->setGeometry(area);
    // Made after the shape, with the same parent and area, so it is stacked above it and the text
    // is drawn over the fill.
    botao.rotulo = new TRotulo(texto, pai);
    botao.rotulo->setObjectName(rotulo);
    botao.rotulo->setGeometry(area);
    botao.rotulo->setAlignment(Qt::AlignCenter);
    botao.rotulo->setFont(Fonte(QStringLiteral("Tahoma"), 9, true));
    return botao;
}

void CorDoTexto(QLabel* rotulo, const QColor& cor)
{
    // The palette is copied, changed and set back, which keeps its other colours. A disabled label
    // shows the given colour too, not the usual grey.
    QPalette paleta = rotulo->palette();
    paleta.setColor(QPalette::WindowText, cor);
    paleta.setColor(QPalette::Disabled, QPalette::WindowText, cor);
    rotulo->setPalette(paleta);
}

} // namespace TElementosDaJanela
