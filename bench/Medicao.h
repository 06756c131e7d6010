#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Milliseconds one piece of work took.
inline double Medir(const std::function<void()>& trabalho)
{
    QElapsedTimer relogio;
    relogio.start();
    trabalho();
    return static_cast<double>(relogio.nsecsElapsed()) / 1e6;
}

// The middle of a few rounds: one round disturbed by the machine does not move it.
inline double MedianaDe(std::vector<double> tempos)
{
    std::sort(tempos.begin(), tempos.end());
    return tempos[tempos.size() / 2];
}
