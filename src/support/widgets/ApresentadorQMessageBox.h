#pragma once

#include "support/Mensagens.h"

#include <atomic>
#include <memory>

// Shows the boxes as real dialogs on the UI thread. Created on the UI thread, after the
// application object.
class TApresentadorQMessageBox final : public IApresentadorDeMensagens
{
public:
    TApresentadorQMessageBox();

    int Apresentar(const QString& texto, const QString& titulo, TTipoMensagem tipo) override;

    // Builds the dialog and runs it; UI thread only.
    static int MostrarCaixa(const QString& texto, const QString& titulo, TTipoMensagem tipo);

private:
    // Set once the event loop has ended: a worker asking then would wait forever.
    std::shared_ptr<std::atomic<bool>> m_encerrado = std::make_shared<std::atomic<bool>>(false);
};
