#pragma once

#include <QWidget>

class TAutenticacaoRetorno;

// The "Meus dados" page: the customer's registration data from the sign-in.
class TPaginaMeusDados : public QWidget
{
    Q_OBJECT

public:
    explicit TPaginaMeusDados(QWidget* pai);

    void CarregarDadosDoCliente(const TAutenticacaoRetorno& cliente);
};
