#include "ApresentadorQMessageBox.h"

#include "support/Encerramento.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

namespace {

struct Pedido
{
    QMutex trava;
    QWaitCondition pronto;
    bool respondido = false;
    int resposta = 0;
};

} // namespace

TApresentadorQMessageBox::TApresentadorQMessageBox()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        auto encerrado = m_encerrado;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [encerrado] { encerrado->store(true); });
    }
}

int TApresentadorQMessageBox::MostrarCaixa(const QString& texto, const QString& titulo, TTipoMensagem tipo)
{
    QMessageBox::Icon icone = QMessageBox::Information;
    QMessageBox::StandardButtons botoes = QMessageBox::Ok;
    QMessageBox::StandardButton padrao = QMessageBox::Ok;
    switch (tipo) {
    case TTipoMensagem::Informacao:
        break;
    case TTipoMensagem::Aviso:
        icone = QMessageBox::Warning;
        break;
    case TTipoMensagem::AvisoRepetir:
        icone = QMessageBox::Warning;
        botoes = QMessageBox::Retry | QMessageBox::Cancel;
        padrao = QMessageBox::Retry;
        break;
    case TTipoMensagem::Confirmacao:
        icone = QMessageBox::Question;
        botoes = QMessageBox::Yes | QMessageBox::No;
        padrao = QMessageBox::Yes;
        break;
    case TTipoMensagem::ConfirmacaoNaoPrimeiro:
        icone = QMessageBox::Question;
        botoes = QMessageBox::Yes | QMessageBox::No;
        padrao = QMessageBox::No;
        break;
    }
    QString corpo = texto;
    corpo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // No owner: the box stands on its own above the program's windows, which may be hidden.
    QMessageBox caixa(icone, titulo, corpo, botoes);
    caixa.setObjectName(QStringLiteral("CaixaDeMensagem"));
    caixa.setDefaultButton(padrao);
    caixa.setWindowFlag(Qt::WindowStaysOnTopHint);
    caixa.exec();
    switch (caixa.standardButton(caixa.clickedButton())) {
    case QMessageBox::Ok: return TResposta::Ok;
    case QMessageBox::Retry: return TResposta::Repetir;
    case QMessageBox::Yes: return TResposta::Sim;
    case QMessageBox::No: return TResposta::Nao;
    case QMessageBox::Cancel: return TResposta::Cancelar;
    default: return RespostaNegativa(tipo);
    }
}

int TApresentadorQMessageBox::Apresentar(const QString& texto, const QString& titulo, TTipoMensagem tipo)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Nothing is put in front of a user who asked to quit.
    if (app == nullptr || m_encerrado->load() || TEncerramento::Solicitado()) {
        return RespostaNegativa(tipo);
    }
    if (QThread::currentThread() == app->thread()) {
        return MostrarCaixa(texto, titulo, tipo);
    }
    // From a worker task: the UI thread shows the box while only this task waits. The wait
    // checks now and then whether the event loop has ended, so a box that can no longer be
    // shown never holds the task forever.
    auto pedido = std::make_shared<Pedido>();
    QMetaObject::invokeMethod(app, [pedido, texto, titulo, tipo] {
        const int resposta = MostrarCaixa(texto, titulo, tipo);
        QMutexLocker trava(&pedido->trava);
        pedido->resposta = resposta;
        pedido->respondido = true;
        pedido->pronto.wakeAll();
    }, Qt::QueuedConnection);
    QMutexLocker trava(&pedido->trava);
    while (!pedido->respondido) {
        if (m_encerrado->load() || QCoreApplication::closingDown() || TEncerramento::Solicitado()) {
            return RespostaNegativa(tipo);
        }
        pedido->pronto.wait(&pedido->trava, 100);
    }
    return pedido->resposta;
}
