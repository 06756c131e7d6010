#include "Imagens.h"

#include "support/Cores.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

// The pictures live in a static library, whose resources the linker keeps only when asked for.
static void IniciarRecursos()
{
    static const bool iniciados = [] {
        Q_INIT_RESOURCE(imagens);
        return true;
    }();
    Q_UNUSED(iniciados);
}

namespace TImagens {

QPixmap Figura(const QString& nome, QSize tamanho)
{
    IniciarRecursos();
    QSvgRenderer desenho(QStringLiteral(":/imagens/") + nome);
    if (!desenho.isValid()) {
        return {};
    }
    if (!tamanho.isValid()) {
        tamanho = desenho.defaultSize();
    }
    QPixmap figura(tamanho);
    figura.fill(Qt::transparent);
    QPainter pintor(&figura);
    desenho.render(&pintor);
    return figura;
}

QIcon IconeDaBandeja()
{
    QIcon icone;
    for (const int lado : {16, 22, 24, 32, 48, 64}) {
        icone.addPixmap(Figura(QStringLiteral("bandeja.svg"), QSize(lado, lado)));
    }
    return icone;
}

QPixmap IconeDoModulo(const QString& nomeDoSistema)
{
    static QHash<QString, QPixmap> cache;
    const auto encontrado = cache.constFind(nomeDoSistema);
    if (encontrado != cache.constEnd()) {
        return *encontrado;
    }
    IniciarRecursos();
    const QString proprio = QStringLiteral("modulos/cxImage") + nomeDoSistema + QStringLiteral(".svg");
    QPixmap icone = QFile::exists(QStringLiteral(":/imagens/") + proprio) ? Figura(proprio, QSize(16, 16))
                                                                          : Figura(QStringLiteral("modulo_padrao.svg"), QSize(16, 16));
    cache.insert(nomeDoSistema, icone);
    return icone;
}

QPixmap IconeIniciar()
{
    static const QPixmap icone = Figura(QStringLiteral("iniciar.svg"), QSize(16, 16));
    return icone;
}

void FiguraOculta(QWidget* pai, const QString& nome, const QString& arquivo, const QRect& area)
{
    auto* figura = new QLabel(pai);
    figura->setObjectName(nome);
    figura->setGeometry(area);
    figura->setPixmap(Figura(arquivo, area.size()));
    figura->hide();
}

QPixmap CaixaDaGrade(int indice)
{
    const bool marcada = indice == 1 || indice == 5;
    const bool linhaPar = indice >= 4;
    QPixmap caixa(16, 16);
    caixa.fill(linhaPar ? TCores::De(TCores::kLinhaPar) : QColor(Qt::white));
    QPainter pintor(&caixa);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(QPen(marcada ? TCores::Marca() : TCores::De(TCores::kContorno), 1));
    pintor.setBrush(marcada ? TCores::Marca() : QColor(Qt::white));
    pintor.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    if (marcada) {
        pintor.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        pintor.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.7), QPointF(11.5, 5.3)}));
    }
    return caixa;
}

} // namespace TImagens

void CarregarFontes()
{
#ifndef Q_OS_WIN
    static bool carregadas = false;
    if (carregadas) {
        return;
    }
    carregadas = true;
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) {
        for (const char* arquivo : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(arquivo));
        }
    }
    // fonts-liberation's metric twins stand in for the Windows faces the windows name.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
#endif
}
