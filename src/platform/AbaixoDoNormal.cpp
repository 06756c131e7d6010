#include "Plataforma.h"

#include <exception>
#include <thread>

namespace Plataforma {

// A thread of its own, so that no thread of the caller's (nor a pool's, which other work reuses)
// is left lowered where the system will not raise it again.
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

} // namespace Plataforma
