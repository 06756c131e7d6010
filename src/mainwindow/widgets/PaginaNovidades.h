#pragma once

#include "instalacoes/NotasDaVersao.h"

#include <QWidget>

class QLabel;
class QTextBrowser;
class TTabelaInstalacoes;

// The "O que há de novo" page: the release notes of one module over the brand's background.
class TPaginaNovidades : public QWidget
{
    Q_OBJECT

public:
    explicit TPaginaNovidades(QWidget* pai);

    // Back to the hint, as every visit to the page starts.
    void Redefinir();

    // The "Detalhes" link of a module: its name, the release date of its published version from
    // the table, and its notes. False when there is nothing to show (no notes file), or when a
    // failure was reported to the user; the window then leaves the page where it is.
    bool MostrarDetalhesVersao(const QString& sigla, const QString& nome, const TTabelaInstalacoes& tabela);

private:
    QLabel* LB_SISTEMA = nullptr;
    QLabel* LB_DATALIBERACAO = nullptr;
    QTextBrowser* RE_DETALHESVERSAO = nullptr;
};
