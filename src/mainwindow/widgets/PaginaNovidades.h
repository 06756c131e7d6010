#pragma once

#include <QWidget>

class QLabel;
class QTextBrowser;

namespace TTextosNovidades {
inline constexpr auto kDica =
    u"Para ver as alterações da nova versão, selecione um sistema na aba 'Instalações' clicando em 'detalhes'.";
} // namespace TTextosNovidades

// The "O que há de novo" page: the release notes of one module over the brand's background.
class TPaginaNovidades : public QWidget
{
    Q_OBJECT

public:
    explicit TPaginaNovidades(QWidget* pai);

    // Back to the hint, as every visit to the page starts.
    void Redefinir();

private:
    QLabel* LB_SISTEMA = nullptr;
    QLabel* LB_DATALIBERACAO = nullptr;
    QTextBrowser* RE_DETALHESVERSAO = nullptr;
};
