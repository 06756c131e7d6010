/*
 * Hands each message box to the installed presenter, or logs it and gives the negative answer when
 * there is none.
 */
#include "Mensagens.h"

#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcMensagens, "orbitel.mensagens")

namespace {
QMutex g_trava;
std::shared_ptr<IApresentadorDeMensagens> g_apresentador;
} // namespace

std::shared_ptr<IApresentadorDeMensagens> DefinirApresentadorDeMensagens(std::shared_ptr<IApresentadorDeMensagens> apresentador)
{
    QMutexLocker trava(&g_trava);
    std::swap(g_apresentador, apresentador);
    return apresentador;
}

int RespostaNegativa(TTipoMensagem tipo)
{
    switch (tipo) {
    case TTipoMensagem::Informacao:
    case TTipoMensagem::Aviso:
        return TResposta::Ok;
    case TTipoMensagem::AvisoRepetir:
        return TResposta::Cancelar;
    case TTipoMensagem::Confirmacao:
    case TTipoMensagem::ConfirmacaoNaoPrimeiro:
        return TResposta::Nao;
    }
    // Reached only by a value outside the enum.
    return TResposta::Cancelar;
}

int ShowMessageBox(const QString& AText, const QString& ATitle, TTipoMensagem AKind)
{
    // Copied under the lock but used after releasing it: an open box must not block other threads'
    // boxes, and the copy keeps the presenter alive if it is replaced meanwhile.
    std::shared_ptr<IApresentadorDeMensagens> apresentador;
    {
        QMutexLocker trava(&g_trava);
        apresentador = g_apresentador;
    }
    if (!apresentador) {
        qCWarning(lcMensagens).noquote() << ATitle << ":" << AText;
        return RespostaNegativa(AKind);
    }
    return apresentador->Apresentar(AText, ATitle, AKind);
}
