#include "../Plataforma.h"

#include <windows.h>

#include <exception>
#include <thread>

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

void ExecutarAbaixoDoNormal(const std::function<void()>& trabalho)
{
    std::exception_ptr falha;
    std::thread abaixo([&] {
        const PrioridadeAbaixoDoNormal prioridade;
        try {
            trabalho();
        } catch (...) {
            falha = std::current_exception();
        }
    });
    abaixo.join();
    if (falha) {
        std::rethrow_exception(falha);
    }
}

PrioridadeDaThread PrioridadeDaThreadAtual()
{
    return {GetThreadPriority(GetCurrentThread()), 0};
}

} // namespace Plataforma
