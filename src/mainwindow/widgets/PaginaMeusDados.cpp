/*
 * Lays out a fixed page of caption and value label pairs and later fills the values from the
 * sign-in result. The constructor gives each value label an object name, and
 * CarregarDadosDoCliente finds the label again by that name, since the page keeps no pointers to
 * them. The names must therefore stay the same in both places: the search result is used without a
 * null check.
 */
#include "PaginaMeusDados.h"

#include "Elementos.h"
#include "support/FormatosRegionais.h"
#include "webservices/Servicos.h"

#include <QLabel>

#include <tuple>

using namespace TElementosDaJanela;

TPaginaMeusDados::TPaginaMeusDados(QWidget* pai) : QWidget(pai)
{
    auto* titulo = new QLabel(QStringLiteral("Meus dados"), this);
    titulo->setGeometry(16, 10, 400, 22);
    titulo->setFont(Fonte(QStringLiteral("Tahoma"), 12, true));
    Painel(this, QStringLiteral("SH_LINHAMEUSDADOS"), QRect(16, 36, 762, 1), Qt::black);
    // Each entry holds the caption, the object name of its value label, and the text shown until
    // the data arrives.
    const QList<std::tuple<QString, QString, QString>> pares = {
        {QStringLiteral("Nome / Razão Social:"), QStringLiteral("LB_RAZSOC"), QString()},
        {QStringLiteral("Cidade:"), QStringLiteral("LB_CIDADE"), QStringLiteral("-")},
        {QStringLiteral("Cliente desde:"), QStringLiteral("LB_CLIENTEDESDE"), QStringLiteral("-")},
        {QStringLiteral("E-mail:"), QStringLiteral("LB_EMAIL"), QStringLiteral("-")},
    };
    // Rows advance by 32 pixels, so the four pairs sit at 56, 88, 120 and 152.
    int y = 56;
    for (const auto& [legenda, nome, inicial] : pares) {
        auto* l = new QLabel(legenda, this);
        l->setGeometry(16, y, 170, 20);
        l->setFont(Fonte(QStringLiteral("Tahoma"), 10, true));
        auto* valor = new QLabel(inicial, this);
        valor->setObjectName(nome);
        valor->setGeometry(190, y, 580, 20);
        valor->setFont(Fonte(QStringLiteral("Tahoma"), 10));
        // Lets the user select a value with the mouse to copy it.
        valor->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // What the web API sends is shown as it is written, never read as markup.
        valor->setTextFormat(Qt::PlainText);
        y += 32;
    }
}

void TPaginaMeusDados::CarregarDadosDoCliente(const TAutenticacaoRetorno& cliente)
{
    const auto& dados = cliente.Dados();
    findChild<QLabel*>(QStringLiteral("LB_RAZSOC"))->setText(dados.Razsoc);
    // The separator is added even when either part is empty.
    findChild<QLabel*>(QStringLiteral("LB_CIDADE"))->setText(dados.CId + QStringLiteral(" - ") + dados.Est);
    // The zero date, as an empty "dtcad" reads, is shown as the date it stands for.
    findChild<QLabel*>(QStringLiteral("LB_CLIENTEDESDE"))
        ->setText(TFormatosRegionais::DataHora(dados.Dtcad.isValid() ? dados.Dtcad : QDateTime(QDate(1899, 12, 30), QTime(0, 0))));
    findChild<QLabel*>(QStringLiteral("LB_EMAIL"))->setText(dados.Email);
}
