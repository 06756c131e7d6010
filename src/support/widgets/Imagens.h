#pragma once

class QWidget;

#include <QIcon>
#include <QRect>
#include <QPixmap>
#include <QString>

// The program's pictures: drawn by us, kept as SVG in the resources or painted in code.
namespace TImagens {

// A picture of the resources (named as its SVG) at its natural size (or the size asked).
QPixmap Figura(const QString& nome, QSize tamanho = {});
bool Existe(const QString& nome);
QIcon IconeDaBandeja();

// The icon collection of the brand: "cxImage" + the module's display name, or the collection's
// default icon when it has none by that name; and the start icon.
QPixmap IconeDoModulo(const QString& nomeDoSistema);
QPixmap IconeIniciar();

// A hidden picture named `nome` filling `area` of `pai`; windows carry one per brand and show
// their brand's own.
void FiguraOculta(QWidget* pai, const QString& nome, const QString& arquivo, const QRect& area);

// IL_GRID: 0 empty and 1 ticked box on odd rows, 4 and 5 on even rows.
QPixmap CaixaDaGrade(int indice);

} // namespace TImagens

// Tahoma, Arial and Times New Roman as the windows name them; on Linux the packages the
// program depends on give their metric twins, loaded here when the system lacks them.
void CarregarFontes();
