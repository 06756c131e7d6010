/*
 * Builds the lines of the notice from the installations table and works out the path of its window
 * on the screen. GravarNotificacoes must run before MostrarNotificacoes, which only looks at how
 * many lines were written.
 */
#include "NotificacoesSistemas.h"

namespace {
// The header and the empty line under it.
constexpr qsizetype kLinhasSemModulos = 2;
} // namespace

TNotificacoesSistemas::TNotificacoesSistemas(const TTabelaInstalacoes& AMT_Instalacoes) : FMT_Instalacoes(AMT_Instalacoes) {}

void TNotificacoesSistemas::GravarNotificacoes()
{
    // Starting from an empty list lets it run again without repeating lines.
    FListaNotificacoes.clear();
    FListaNotificacoes << QString::fromUtf16(TTextosNotificacoes::kCabecalho) << QString();
    for (const TRegistroInstalacao& registro : FMT_Instalacoes.Registros()) {
        // A copy, because remove changes the text in place and the record must keep its own.
        QString instalada = registro.VersaoCliente;
        // "-" is a module that is not installed: a published version is no news for it.
        if (instalada.remove(QLatin1Char(' ')) == QStringLiteral("-")) {
            continue;
        }
        if (TComparacaoDeVersoes::Menor(registro.VersaoCliente, registro.VersaoServidor)) {
            FListaNotificacoes << registro.SiglaSistema + QString::fromUtf16(TTextosNotificacoes::kVersao) + registro.VersaoServidor +
                                      QString::fromUtf16(TTextosNotificacoes::kDesde) + registro.DataLiberacao;
        }
    }
}

void TNotificacoesSistemas::MostrarNotificacoes(bool AIndisponivel, const std::function<void(const QStringList&)>& exibir) const
{
    // With one module to tell of the list has three lines; two or fewer mean there is no news.
    if (AIndisponivel || FListaNotificacoes.size() <= kLinhasSemModulos) {
        return;
    }
    exibir(FListaNotificacoes);
}

TTrajetoDaNotificacao TrajetoDaNotificacao(const QRect& tela, const QRect& areaDeTrabalho, const QSize& tamanho)
{
    TTrajetoDaNotificacao trajeto;
    // On a 1920 x 1080 screen with a work area 1040 high, a 466 x 228 window gets x = 1454 and
    // slides from y = 1080 to 1040 - 228 = 812.
    const int esquerda = tela.x() + tela.width() - tamanho.width();
    const int baseDaTela = tela.y() + tela.height();
    trajeto.Criacao = QPoint(esquerda, baseDaTela - 1);
    trajeto.Inicio = QPoint(esquerda, baseDaTela);
    trajeto.Fim = QPoint(esquerda, areaDeTrabalho.y() + areaDeTrabalho.height() - tamanho.height());
    // With the screen ending at 768 and a resting place at 852, the slide would run downwards, so
    // the window stays at its creation point, y = 767.
    if (baseDaTela < trajeto.Fim.y()) {
        trajeto.Desliza = false;
        trajeto.Fim = trajeto.Criacao;
    }
    return trajeto;
}
