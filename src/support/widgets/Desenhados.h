#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>

// Drawn controls: a filled shape with a transparent label over it. The shape's mouse-down and
// the label's click run the same action, and entering either gives both the same hover look.

class TForma : public QWidget
{
    Q_OBJECT

public:
    explicit TForma(QWidget* pai = nullptr);

    void DefinirPreenchimento(const QColor& cor);
    void DefinirContorno(const QColor& cor);
    void DefinirArredondada(bool arredondada);
    QColor Preenchimento() const { return m_preenchimento; }
    QColor Contorno() const { return m_contorno; }

signals:
    void Pressionada(Qt::MouseButton botao);
    void Entrou();
    void Saiu();
    void MouseMoveu();

protected:
    void paintEvent(QPaintEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseMoveEvent(QMouseEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;

private:
    QColor m_preenchimento = Qt::white;
    QColor m_contorno = Qt::black;
    bool m_arredondada = false;
};

class TRotulo : public QLabel
{
    Q_OBJECT

public:
    explicit TRotulo(const QString& texto = {}, QWidget* pai = nullptr);

signals:
    void Pressionado(Qt::MouseButton botao);
    void Clicado();
    void Entrou();
    void Saiu();
    void MouseMoveu();

protected:
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void mouseMoveEvent(QMouseEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;

private:
    bool m_pressionado = false;
};

// A shape and its label wired as one button. The colours of each state belong to the caller.
struct TBotaoDesenhado
{
    TForma* forma = nullptr;
    TRotulo* rotulo = nullptr;

    // `naPressao`: the label acts on mouse-down too (the login button), else on its click.
    void Conectar(QObject* contexto, const std::function<void()>& acao, const std::function<void(bool)>& destaque,
                  bool naPressao = false) const;
    void Habilitar(bool habilitado) const;
    bool Habilitado() const { return forma->isEnabled(); }
};

// The busy indicator: an animated arc and the text "Carregando ...".
class TIndicadorCarregando : public QWidget
{
    Q_OBJECT

public:
    explicit TIndicadorCarregando(QWidget* pai = nullptr);

    void DefinirCor(const QColor& cor);
    void Iniciar();
    void Parar();
    bool Animando() const { return m_temporizador != 0; }

protected:
    void paintEvent(QPaintEvent* evento) override;
    void timerEvent(QTimerEvent* evento) override;

private:
    QColor m_cor;
    int m_angulo = 0;
    int m_temporizador = 0;
};
