/*
 * Answers the time from a replaceable source, which runs under the mutex and so must not call back
 * here.
 */
#include "Relogio.h"

#include <QMutex>

namespace {
QMutex g_trava;
std::function<QDateTime()> g_fonte;
} // namespace

namespace TRelogio {

QDateTime Agora()
{
    QMutexLocker trava(&g_trava);
    return g_fonte ? g_fonte() : QDateTime::currentDateTime();
}

void Definir(std::function<QDateTime()> fonte)
{
    QMutexLocker trava(&g_trava);
    g_fonte = std::move(fonte);
}

} // namespace TRelogio
