/*
 * Paints plain shapes, transparent labels and a busy arc, and reports mouse activity on the shapes
 * and labels as signals. Qt calls the event handlers, which emit; Conectar joins those signals
 * from one shape and one label to a shared action and hover callback. Setters only store a value
 * and call update(), so the new look appears when Qt next runs paintEvent. The busy arc is driven
 * by a timer whose id, zero when stopped, also tells whether it is running.
 */
#include "Desenhados.h"

#include "support/Cores.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TForma::TForma(QWidget* pai) : QWidget(pai) { setMouseTracking(true); }

void TForma::DefinirPreenchimento(const QColor& cor)
{
    m_preenchimento = cor;
    update();
}

void TForma::DefinirContorno(const QColor& cor)
{
    m_contorno = cor;
    update();
}

void TForma::DefinirArredondada(bool arredondada)
{
    m_arredondada = arredondada;
    update();
}

void TForma::paintEvent(QPaintEvent*)
{
    QPainter pintor(this);
    pintor.setRenderHint(QPainter::Antialiasing, m_arredondada);
    pintor.setPen(QPen(m_contorno, 1));
    pintor.setBrush(m_preenchimento);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole outline inside
    // the widget: at 100x20 the path runs from 0.5,0.5 to 99.5,19.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_arredondada) {
        pintor.drawRoundedRect(area, 6, 6);
    } else {
        pintor.drawRect(area);
    }
}

void TForma::mousePressEvent(QMouseEvent* evento)
{
    emit Pressionada(evento->button());
    evento->accept();
}

void TForma::mouseMoveEvent(QMouseEvent* evento)
{
    emit MouseMoveu();
    QWidget::mouseMoveEvent(evento);
}

void TForma::enterEvent(QEnterEvent*) { emit Entrou(); }

void TForma::leaveEvent(QEvent*) { emit Saiu(); }

TRotulo::TRotulo(const QString& texto, QWidget* pai) : QLabel(texto, pai)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TRotulo::mousePressEvent(QMouseEvent* evento)
{
    m_pressionado = true;
    emit Pressionado(evento->button());
    evento->accept();
}

void TRotulo::mouseReleaseEvent(QMouseEvent* evento)
{
    // A click needs a press that began on this label and a release still inside it; dragging out
    // before letting go cancels it. The flag is cleared before the signal goes out, so a slot
    // finds the label already reset.
    const bool clique = m_pressionado && rect().contains(evento->position().toPoint());
    m_pressionado = false;
    if (clique) {
        emit Clicado();
    }
    evento->accept();
}

void TRotulo::mouseMoveEvent(QMouseEvent* evento)
{
    emit MouseMoveu();
    QLabel::mouseMoveEvent(evento);
}

void TRotulo::enterEvent(QEnterEvent*) { emit Entrou(); }

void TRotulo::leaveEvent(QEvent*) { emit Saiu(); }

void TBotaoDesenhado::Conectar(QObject* contexto, const std::function<void()>& acao, const std::function<void(bool)>& destaque,
                               bool naPressao) const
{
    // The lambdas keep the shape's pointer instead of `this`, so the struct may be a temporary.
    // The connections end with `contexto` or with the emitting widget. The enabled test runs at
    // event time and asks the shape on behalf of both widgets.
    TForma* f = forma;
    QObject::connect(forma, &TForma::Pressionada, contexto, [acao, f](Qt::MouseButton) {
        if (f->isEnabled()) {
            acao();
        }
    });
    if (naPressao) {
        QObject::connect(rotulo, &TRotulo::Pressionado, contexto, [acao, f](Qt::MouseButton) {
            if (f->isEnabled()) {
                acao();
            }
        });
    } else {
        QObject::connect(rotulo, &TRotulo::Clicado, contexto, [acao, f] {
            if (f->isEnabled()) {
                acao();
            }
        });
    }
    // An empty `destaque` means no hover effect; calling an empty std::function would throw.
    if (destaque) {
        QObject::connect(forma, &TForma::Entrou, contexto, [destaque] { destaque(true); });
        QObject::connect(rotulo, &TRotulo::Entrou, contexto, [destaque] { destaque(true); });
        QObject::connect(forma, &TForma::Saiu, contexto, [destaque] { destaque(false); });
        QObject::connect(rotulo, &TRotulo::Saiu, contexto, [destaque] { destaque(false); });
    }
}

void TBotaoDesenhado::Habilitar(bool habilitado) const
{
    forma->setEnabled(habilitado);
    rotulo->setEnabled(habilitado);
    const Qt::CursorShape cursor = habilitado ? Qt::PointingHandCursor : Qt::ArrowCursor;
    forma->setCursor(cursor);
    rotulo->setCursor(cursor);
}

TIndicadorCarregando::TIndicadorCarregando(QWidget* pai) : QWidget(pai), m_cor(TCores::Marca())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TIndicadorCarregando::DefinirCor(const QColor& cor)
{
    m_cor = cor;
    update();
}

void TIndicadorCarregando::Iniciar()
{
    // Without this test a second Iniciar would overwrite the id of a running timer, and Parar
    // could no longer kill the first one.
    if (m_temporizador == 0) {
        m_temporizador = startTimer(40);
    }
    show();
    raise();
}

void TIndicadorCarregando::Parar()
{
    if (m_temporizador != 0) {
        killTimer(m_temporizador);
        m_temporizador = 0;
    }
    hide();
}

void TIndicadorCarregando::timerEvent(QTimerEvent*)
{
    // With 12 degrees each 40 ms, a full turn takes 30 ticks, or 1.2 seconds; 348 + 12 wraps to 0.
    m_angulo = (m_angulo + 12) % 360;
    update();
}

void TIndicadorCarregando::paintEvent(QPaintEvent*)
{
    QPainter pintor(this);
    pintor.setRenderHint(QPainter::Antialiasing);
    const int lado = 36;
    // The circle sits centred above the middle line and the text below it: in a 200x100 widget it
    // spans x 82 to 118 and y 14 to 50, and the text starts at y 58.
    const QRectF arco((width() - lado) / 2.0, height() / 2.0 - lado, lado, lado);
    QColor trilho = m_cor;
    trilho.setAlpha(40);
    pintor.setPen(QPen(trilho, 4));
    pintor.drawEllipse(arco);
    pintor.setPen(QPen(m_cor, 4, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the negated angle makes the
    // 100-degree arc turn clockwise.
    pintor.drawArc(arco, -m_angulo * 16, 100 * 16);
    QFont fonte = font();
    fonte.setBold(true);
    pintor.setFont(fonte);
    pintor.setPen(m_cor);
    pintor.drawText(QRectF(0, height() / 2.0 + 8, width(), 20), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Carregando ..."));
}
