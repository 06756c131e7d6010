#pragma once

#include <QPropertyAnimation>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace TTextosNotificacaoJanela {
inline constexpr auto kTitulo = u"Orbitel";
inline constexpr auto kDetalhes = u"Ver detalhes e baixar atualizações";
} // namespace TTextosNotificacaoJanela

// The notice of new versions: a small window that stays on top and slides up from the bottom
// edge of the screen to the bottom of the work area. It has no owner, may stand beside others
// like it, and is destroyed when closed.
class TFORM_NOTIFICACOES : public QWidget
{
    Q_OBJECT

public:
    // The lines are read here and only here.
    explicit TFORM_NOTIFICACOES(const QStringList& AListaNotificacoes);

    // The slide, for whoever wants to see it end.
    const QPropertyAnimation& Deslizamento() const { return m_deslizamento; }
    // Milliseconds the slide takes per pixel: quick, as a step per pixel with no pause would be,
    // but spread over the event loop.
    static constexpr int kMsPorPixel = 2;

signals:
    // "Ver detalhes e baixar atualizações": the main window opens on "Instalações".
    void DetalhesSolicitados();

protected:
    void showEvent(QShowEvent* evento) override;

private:
    void ExibirLogo();
    void ExibirNotificacoes(const QStringList& linhas);
    void Posicionar();
    void Deslizar();

    QPlainTextEdit* ME_SISTEMASNOVAVERSAO = nullptr;
    QPushButton* BBT_DETALHESATUALIZACAO = nullptr;
    QPropertyAnimation m_deslizamento;
    bool m_deslizou = false;
};
