#include "PaginaNovidades.h"

#include "Elementos.h"
#include "instalacoes/Instalacoes.h"
#include "formatos/LeitorRtf.h"
#include "escrita/Excecoes.h"
#include "support/FormatosRegionais.h"
#include "support/Mensagens.h"
#include "support/widgets/Imagens.h"

#include <QLabel>
#include <QTextBrowser>

using namespace TElementosDaJanela;

TPaginaNovidades::TPaginaNovidades(QWidget* pai) : QWidget(pai)
{
    // One picture per code, all over the same area: "VT" gives the object name IM_FUNDO_VT and the
    // file fundo_novo_vt.svg. They come before the labels and the viewer because Qt stacks later
    // siblings on top.
    for (const char* marca : {"VT", "KF", "ZT"}) {
        const QString sigla = QLatin1String(marca);
        TImagens::FiguraOculta(this, QStringLiteral("IM_FUNDO_") + sigla, QStringLiteral("fundo_novo_%1.svg").arg(sigla.toLower()),
                               QRect(0, 0, 794, 461));
    }
    // Returns the label so that the value labels can be kept in members; the captions are left to
    // their parent, which deletes them.
    auto rotulo = [this](const QString& nome, const QString& texto, const QRect& area, bool negrito) {
        auto* r = new QLabel(texto, this);
        r->setObjectName(nome);
        r->setGeometry(area);
        r->setFont(Fonte(QStringLiteral("Tahoma"), 9, negrito));
        // The system's name comes from the web API: shown as written, never read as markup.
        r->setTextFormat(Qt::PlainText);
        return r;
    };
    rotulo(QStringLiteral("LB_SISTEMA_LABEL"), QStringLiteral("Sistema:"), QRect(16, 12, 120, 18), true);
    LB_SISTEMA = rotulo(QStringLiteral("LB_SISTEMA"), QString::fromUtf16(TTextosNovidades::kReticencias), QRect(140, 12, 630, 18), false);
    rotulo(QStringLiteral("LB_DATALIBERACAO_LABEL"), QStringLiteral("Data de liberação:"), QRect(16, 34, 120, 18), true);
    LB_DATALIBERACAO =
        rotulo(QStringLiteral("LB_DATALIBERACAO"), QString::fromUtf16(TTextosNovidades::kReticencias), QRect(140, 34, 630, 18), false);
    RE_DETALHESVERSAO = new QTextBrowser(this);
    RE_DETALHESVERSAO->setObjectName(QStringLiteral("RE_DETALHESVERSAO"));
    RE_DETALHESVERSAO->setGeometry(16, 60, 762, 390);
    // A permanent scroll bar keeps the text width the same for short and long notes.
    RE_DETALHESVERSAO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RE_DETALHESVERSAO->setReadOnly(true);
    // A click on a link in the notes neither navigates the viewer nor opens a browser.
    RE_DETALHESVERSAO->setOpenLinks(false);
    // White whatever the style: the page's background picture must not show through the notes.
    QPalette paleta = RE_DETALHESVERSAO->palette();
    paleta.setColor(QPalette::Base, Qt::white);
    paleta.setColor(QPalette::Text, Qt::black);
    RE_DETALHESVERSAO->setPalette(paleta);
    RE_DETALHESVERSAO->setAutoFillBackground(true);
    RE_DETALHESVERSAO->setPlainText(QString::fromUtf16(TTextosNovidades::kDica));
}

void TPaginaNovidades::Redefinir()
{
    LB_SISTEMA->setText(QString::fromUtf16(TTextosNovidades::kReticencias));
    LB_DATALIBERACAO->setText(QString::fromUtf16(TTextosNovidades::kReticencias));
    RE_DETALHESVERSAO->setPlainText(QString::fromUtf16(TTextosNovidades::kDica));
}

bool TPaginaNovidades::MostrarDetalhesVersao(const QString& sigla, const QString& nome, const TTabelaInstalacoes& tabela)
{
    // Tested before any widget is touched, so a module without notes leaves the page unchanged and
    // shows no message.
    if (!TNotasDaVersao::Existe(sigla)) {
        return false;
    }
    try {
        LB_SISTEMA->setText(nome + QStringLiteral(" (") + sigla + QLatin1Char(')'));
        // The code must match exactly, including case, and the first matching row wins.
        const auto registro = std::find_if(tabela.Registros().begin(), tabela.Registros().end(),
                                           [&sigla](const TRegistroInstalacao& r) { return r.SiglaSistema == sigla; });
        // A module missing from the table is not an error: the date label keeps its text and the
        // notes are still loaded.
        if (registro != tabela.Registros().end()) {
            // Written with the short date (and time) format; read back the same way.
            const QDateTime liberacao = TFormatosRegionais::LeitorDeDataHora().Ler(registro->DataLiberacao);
            if (!liberacao.isValid()) {
                // Caught at the end of this same function, so the user sees the offending text and
                // the notes are not loaded.
                throw EErro(QString::fromUtf16(TTextosNovidades::kDataInvalida).arg(registro->DataLiberacao));
            }
            LB_DATALIBERACAO->setText(TFormatosRegionais::DataLonga(liberacao.date()));
        }
        // Read before the page changes, so a file that cannot be read leaves the page as it was
        // rather than half switched with the tab buttons still showing the old one.
        const QByteArray notas = TNotasDaVersao::Ler(TNotasDaVersao::Caminho(sigla));
        TLeitorRtf::Carregar(notas, *RE_DETALHESVERSAO->document());
        RE_DETALHESVERSAO->moveCursor(QTextCursor::Start);
        return true;
    } catch (const EErro& erro) {
        // Only EErro is turned into a message here; an exception of an unrelated type passes on to
        // the caller.
        ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
    }
    return false;
}
