#include "../Plataforma.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Plataforma {

namespace {

// The disk's priority is a system call without a library wrapper; the values are the kernel's.
constexpr int kIoprioQuem = 1;       // IOPRIO_WHO_PROCESS: a thread, by its id
constexpr int kIoprioDeslocamento = 13;
constexpr int kIoprioMelhorEsforco = 2; // IOPRIO_CLASS_BE
constexpr int kIoprioNivelMaisBaixo = 7;
constexpr int kNiceMaisAlto = 19;

pid_t Thread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int LerDisco(pid_t thread) { return static_cast<int>(::syscall(SYS_ioprio_get, kIoprioQuem, thread)); }

bool GravarDisco(pid_t thread, int valor) { return ::syscall(SYS_ioprio_set, kIoprioQuem, thread, valor) == 0; }

// getpriority answers -1 for nice -1 too; only errno tells a failure.
bool LerNice(pid_t thread, int& nice)
{
    errno = 0;
    nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return errno == 0;
}

} // namespace

PrioridadeAbaixoDoNormal::PrioridadeAbaixoDoNormal()
{
    const pid_t thread = Thread();
    if (LerNice(thread, m_processador) && m_processador < kNiceMaisAlto) {
        m_baixou = ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kNiceMaisAlto) == 0;
    }
    m_disco = LerDisco(thread);
    if (m_disco >= 0 && !GravarDisco(thread, (kIoprioMelhorEsforco << kIoprioDeslocamento) | kIoprioNivelMaisBaixo)) {
        m_disco = -1;
    }
}

PrioridadeAbaixoDoNormal::~PrioridadeAbaixoDoNormal()
{
    const pid_t thread = Thread();
    if (m_disco >= 0) {
        GravarDisco(thread, m_disco);
    }
    if (m_baixou) {
        // Refused without the right to raise a priority: the thread stays low (see the header).
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), m_processador);
    }
}

PrioridadeDaThread PrioridadeDaThreadAtual()
{
    const pid_t thread = Thread();
    PrioridadeDaThread prioridade;
    LerNice(thread, prioridade.processador);
    prioridade.disco = LerDisco(thread);
    return prioridade;
}

} // namespace Plataforma
