#include "../Plataforma.h"

#include <windows.h>

namespace Plataforma {

// The background mode lowers the thread's processor, disk and memory priorities together, and
// its end gives back exactly what it took; it applies to the calling thread only.
PrioridadeAbaixoDoNormal::PrioridadeAbaixoDoNormal()
{
    m_baixou = SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN) != FALSE;
}

PrioridadeAbaixoDoNormal::~PrioridadeAbaixoDoNormal()
{
    if (m_baixou) {
        SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    }
}

PrioridadeDaThread PrioridadeDaThreadAtual()
{
    return {GetThreadPriority(GetCurrentThread()), 0};
}

} // namespace Plataforma
