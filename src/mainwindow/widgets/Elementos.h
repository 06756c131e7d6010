#pragma once

#include "support/widgets/Desenhados.h"

#include <QColor>
#include <QFont>
#include <QFuture>
#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

// The small building blocks every page of the main window is drawn with.
namespace TElementosDaJanela {

QColor Cor(const char16_t* rrggbb);
QFont Fonte(const QString& familia, int pontos, bool negrito = false);
QWidget* Painel(QWidget* pai, const QString& nome, const QRect& area, const QColor& cor);
TBotaoDesenhado CriarBotao(QWidget* pai, const QString& forma, const QString& rotulo, const QString& texto, const QRect& area);
void CorDoTexto(QLabel* rotulo, const QColor& cor);

} // namespace TElementosDaJanela

// What a page needs from the window that holds it.
struct TJanelaDasPaginas
{
    // Waits for a task while window events keep flowing; the window is not freed meanwhile.
    std::function<void(const QFuture<void>&)> Aguardar;
    // The window is being freed (a log-off): a page starts nothing new.
    std::function<bool()> Liberando;
};
