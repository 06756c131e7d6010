/*
 * Keeps only the newest progress values, guarded by one mutex, with a bit for each kind of change.
 * The first change after a delivery queues Programar into the object's thread, where a single-shot
 * timer leads to Entregar. That copies the state under the lock and emits signals for the marked
 * kinds.
 */
#include "ProgressoCoalescido.h"

#include <algorithm>
#include <limits>

TProgressoCoalescido::TProgressoCoalescido(QObject* pai, int intervaloMs)
    : QObject(pai), m_intervaloMs(intervaloMs)
{
    m_temporizador.setSingleShot(true);
    connect(&m_temporizador, &QTimer::timeout, this, &TProgressoCoalescido::Entregar);
}

void TProgressoCoalescido::Posicao(qint64 bytes)
{
    Alterar(kBarra, [&] { m_posicao = bytes; });
}

void TProgressoCoalescido::Maximo(qint64 bytes)
{
    Alterar(kBarra, [&] { m_maximo = bytes; });
}

void TProgressoCoalescido::Contador(const QString& texto)
{
    Alterar(kContador, [&] { m_contador = texto; });
}

void TProgressoCoalescido::NomeArquivo(const QString& texto)
{
    Alterar(kNome, [&] { m_nome = texto; });
}

void TProgressoCoalescido::RotulosVisiveis(bool visiveis)
{
    Alterar(kVisibilidade, [&] { m_visiveis = visiveis; });
}

void TProgressoCoalescido::Alterar(unsigned mudanca, const std::function<void()>& guardar)
{
    QMutexLocker trava(&m_trava);
    // Runs with the non-recursive mutex held, so the callback must not call another setter.
    guardar();
    m_mudancas |= mudanca;
    if (m_agendado) {
        return;
    }
    m_agendado = true;
    trava.unlock();
    // One queued call per delivery, however many changes arrive meanwhile.
    QMetaObject::invokeMethod(this, &TProgressoCoalescido::Programar, Qt::QueuedConnection);
}

void TProgressoCoalescido::Programar()
{
    qint64 espera = 0;
    if (m_ultimaEntrega.isValid()) {
        // With a 40 ms interval, 15 ms elapsed leaves a 25 ms wait; 60 ms leaves none.
        espera = std::max<qint64>(0, m_intervaloMs - m_ultimaEntrega.elapsed());
    }
    m_temporizador.start(static_cast<int>(espera));
}

void TProgressoCoalescido::Entregar()
{
    QMutexLocker trava(&m_trava);
    const unsigned mudancas = m_mudancas;
    m_mudancas = 0;
    // Cleared under the same lock as the copy, so a change arriving during the signals schedules
    // another delivery.
    m_agendado = false;
    qint64 posicao = m_posicao;
    qint64 maximo = m_maximo;
    const QString contador = m_contador;
    const QString nome = m_nome;
    const bool visiveis = m_visiveis;
    trava.unlock();
    m_ultimaEntrega.start();

    if ((mudancas & kVisibilidade) != 0) {
        emit RotulosVisiveisAlterado(visiveis);
    }
    if ((mudancas & kContador) != 0) {
        emit ContadorAlterado(contador);
    }
    if ((mudancas & kNome) != 0) {
        emit NomeArquivoAlterado(nome);
    }
    if ((mudancas & kBarra) != 0) {
        constexpr qint64 kLimite = std::numeric_limits<int>::max();
        // Halving both keeps their ratio: 3,000,000,000 of 6,000,000,000 becomes 750,000,000 of
        // 1,500,000,000.
        while (maximo > kLimite) {
            maximo >>= 1;
            posicao >>= 1;
        }
        emit MaximoAlterado(static_cast<int>(std::max<qint64>(0, maximo)));
        // Clamped to what an int holds, not to the maximum.
        emit PosicaoAlterada(static_cast<int>(std::clamp<qint64>(posicao, 0, kLimite)));
    }
}
