/*
 * Supplies pixmaps by resource name, either rendered from SVG at run time or picked from ready
 * PNGs, as the build macro decides. Figura is the common path: the tray, module and start icons
 * and the hidden labels get their pictures from it, while the grid's check boxes are painted
 * directly. Existe and Figura register the resources before touching them. CarregarFontes stands
 * apart and prepares font families and substitutions.
 */
#include "Imagens.h"

#include "support/Cores.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#ifdef ORBITEL_FIGURAS_EM_PNG
#include <QGuiApplication>
#else
#include <QSvgRenderer>
#endif

// The pictures live in a static library, whose resources the linker keeps only when asked for.
static void IniciarRecursos()
{
    // The static's initialiser runs once, on the first call. The function stays outside the
    // namespaces because Q_INIT_RESOURCE cannot be used inside one.
    static const bool iniciados = [] {
        Q_INIT_RESOURCE(imagens);
        return true;
    }();
    Q_UNUSED(iniciados);
}

#ifdef ORBITEL_FIGURAS_EM_PNG
// A Qt without QtSvg: the build drew each picture into PNGs with the same QtSvg the Linux
// program uses, at its own size ("nome.png") and at the sizes the windows ask for
// ("nome-WxH.png"), each also twice as large ("...@2x.png") for high-DPI screens.
namespace {

QString Base(const QString& nome)
{
    // "iniciar.svg" becomes ":/imagens/iniciar", ready for a size, "@2x" or ".png" to be appended.
    return QStringLiteral(":/imagens/") + (nome.endsWith(QStringLiteral(".svg")) ? nome.chopped(4) : nome);
}

QPixmap Carregar(const QString& base)
{
    // Ratios above 1, such as 1.5, also take the double picture. Marking it 2.0 makes 32 real
    // pixels count as 16 logical ones; when there is no double, the plain PNG serves.
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QPixmap dobro(base + QStringLiteral("@2x.png"));
        if (!dobro.isNull()) {
            dobro.setDevicePixelRatio(2.0);
            return dobro;
        }
    }
    return QPixmap(base + QStringLiteral(".png"));
}

} // namespace
#endif

namespace TImagens {

bool Existe(const QString& nome)
{
    IniciarRecursos();
#ifdef ORBITEL_FIGURAS_EM_PNG
    return QFile::exists(Base(nome) + QStringLiteral(".png"));
#else
    return QFile::exists(QStringLiteral(":/imagens/") + nome);
#endif
}

// The default QSize is invalid and stands for the natural size. A picture that cannot be loaded
// gives a null pixmap.
QPixmap Figura(const QString& nome, QSize tamanho)
{
    IniciarRecursos();
#ifdef ORBITEL_FIGURAS_EM_PNG
    const QString base = Base(nome);
    if (tamanho.isValid()) {
        const QPixmap pronta = Carregar(base + QStringLiteral("-%1x%2").arg(tamanho.width()).arg(tamanho.height()));
        if (!pronta.isNull()) {
            return pronta;
        }
    }
    // A size nobody drew beforehand: the picture at its own size, scaled.
    const QPixmap propria = Carregar(base);
    // The comparison is in logical pixels, so a 48x48 double picture already satisfies a request
    // for 24x24.
    if (propria.isNull() || !tamanho.isValid() || propria.deviceIndependentSize().toSize() == tamanho) {
        return propria;
    }
    // Scaling works on real pixels: 20x20 asked of a double picture is scaled to 40x40, then
    // marked 2.0 so it still measures 20x20. Proportions give way to the requested size.
    QPixmap escalada = propria.scaled(tamanho * propria.devicePixelRatio(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    escalada.setDevicePixelRatio(propria.devicePixelRatio());
    return escalada;
#else
    QSvgRenderer desenho(QStringLiteral(":/imagens/") + nome);
    if (!desenho.isValid()) {
        return {};
    }
    if (!tamanho.isValid()) {
        tamanho = desenho.defaultSize();
    }
    QPixmap figura(tamanho);
    // A new pixmap holds undefined pixels, so it must be cleared before the SVG is drawn over it.
    figura.fill(Qt::transparent);
    QPainter pintor(&figura);
    desenho.render(&pintor);
    return figura;
#endif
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
    // Lives until the program ends and is keyed by the exact name. The default icon is stored too,
    // so a name without its own picture is looked up in the resources only once.
    static QHash<QString, QPixmap> cache;
    const auto encontrado = cache.constFind(nomeDoSistema);
    if (encontrado != cache.constEnd()) {
        return *encontrado;
    }
    const QString proprio = QStringLiteral("modulos/cxImage") + nomeDoSistema + QStringLiteral(".svg");
    QPixmap icone = Existe(proprio) ? Figura(proprio, QSize(16, 16)) : Figura(QStringLiteral("modulo_padrao.svg"), QSize(16, 16));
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
    // The parent owns the label and deletes it; callers find it again by its object name.
    auto* figura = new QLabel(pai);
    figura->setObjectName(nome);
    figura->setGeometry(area);
    figura->setPixmap(Figura(arquivo, area.size()));
    figura->hide();
}

QPixmap CaixaDaGrade(int indice)
{
    // Ticked is 1 or 5 and the even-row background starts at 4, so 5 gives a ticked box on the
    // even-row colour and 0 an empty one on white.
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
    // An installed Tahoma wins. A font file that fails to load is ignored and the program goes on
    // with what it has. The guard above lets this work happen once.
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
