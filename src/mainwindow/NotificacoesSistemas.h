#pragma once

#include "instalacoes/Instalacoes.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace TTextosNotificacoes {
inline constexpr auto kCabecalho = u"Atualizações disponíveis:";
inline constexpr auto kVersao = u" versão ";
inline constexpr auto kDesde = u" desde ";
} // namespace TTextosNotificacoes

// The lines of the new-version notice, built from the installations table. The table is read,
// never owned; it must not change while GravarNotificacoes runs (it may run on a worker task).
class TNotificacoesSistemas
{
public:
    explicit TNotificacoesSistemas(const TTabelaInstalacoes& AMT_Instalacoes);

    // The header, an empty line, then one line per installed module with a newer published
    // version, in table order: code + " versão " + published version + " desde " + date.
    void GravarNotificacoes();

    // Hands the lines to `exibir` when there is something to show: the table is available and
    // at least one module line was written.
    void MostrarNotificacoes(bool AIndisponivel, const std::function<void(const QStringList&)>& exibir) const;

    const QStringList& ListaNotificacoes() const { return FListaNotificacoes; }

private:
    const TTabelaInstalacoes& FMT_Instalacoes;
    QStringList FListaNotificacoes;
};

// Where the notice window stands and slides: its right edge on the screen's right edge, its top
// from just below the screen up to where its bottom meets the bottom of the work area (above a
// taskbar at the bottom of the screen). `tamanho` is the window's outer size, frame included.
struct TTrajetoDaNotificacao
{
    QPoint Criacao; // where it is placed when created, hidden under the screen's bottom edge
    QPoint Inicio;  // the first step of the slide
    QPoint Fim;     // where it rests
    // False when the screen already ends above the resting place: the window is not moved.
    bool Desliza = true;
};
TTrajetoDaNotificacao TrajetoDaNotificacao(const QRect& tela, const QRect& areaDeTrabalho, const QSize& tamanho);
