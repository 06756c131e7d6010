#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

// Longest gap, in milliseconds, between two ticks of a 1 ms timer on the calling (UI) thread
// while `trabalho` runs: how long the thread was held at a time.
inline double MaiorIntervalo(const std::function<void()>& trabalho)
{
    QElapsedTimer relogio;
    relogio.start();
    qint64 ultimo = relogio.nsecsElapsed();
    qint64 maior = 0;
    QTimer tique;
    tique.setInterval(1);
    QObject::connect(&tique, &QTimer::timeout, [&] {
        const qint64 agora = relogio.nsecsElapsed();
        maior = std::max(maior, agora - ultimo);
        ultimo = agora;
    });
    tique.start();
    trabalho();
    maior = std::max(maior, relogio.nsecsElapsed() - ultimo);
    return static_cast<double>(maior) / 1e6;
}
