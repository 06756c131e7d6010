/*
 * Carries termination signals to a callback and, outside Windows, on to the event loop through a
 * pipe. Tratar is the handler installed for them and calls whatever g_aoSinal holds. With
 * EscreverNoTubo as that callback, a signal writes one byte, and a notifier on the reading end
 * then asks for the quit outside signal context.
 */
#include "Sinais.h"

#include "Encerramento.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<void (*)(int)> g_aoSinal{nullptr};
// An atomic built on a lock could deadlock if the signal interrupted its holder.
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);

extern "C" void Tratar(int sinal)
{
#ifndef Q_OS_WIN
    // The callback may change errno, which the interrupted code may be about to read, so it is put
    // back afterwards.
    const int erro = errno;
#endif
    if (auto* aoSinal = g_aoSinal.load()) {
        aoSinal(sinal);
    }
#ifndef Q_OS_WIN
    errno = erro;
#else
    // The C runtime puts the default back before each call.
    std::signal(sinal, Tratar);
#endif
}

#ifndef Q_OS_WIN

constexpr int kSinais[] = {SIGINT, SIGTERM, SIGHUP};

int g_tubo[2] = {-1, -1};

extern "C" void EscreverNoTubo(int /*sinal*/)
{
    const char byte = 1;
    // Full pipe: a byte is already waiting, which is all the reader needs.
    [[maybe_unused]] const ssize_t escritos = ::write(g_tubo[1], &byte, 1);
}

void Instalar(int sinal, void (*tratador)(int))
{
    struct sigaction acao {};
    acao.sa_handler = tratador;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    ::sigaction(sinal, &acao, nullptr);
}

void InstalarTodos()
{
    for (const int sinal : kSinais) {
        Instalar(sinal, Tratar);
    }
    Instalar(SIGXFSZ, SIG_IGN);
}

#endif

} // namespace

namespace TSinais {

void Encaminhar(void (*aoSinal)(int))
{
    // Stored before the handlers go in, so the first signal already finds its callback.
    g_aoSinal.store(aoSinal);
#ifdef Q_OS_WIN
    std::signal(SIGINT, Tratar);
    std::signal(SIGTERM, Tratar);
#else
    InstalarTodos();
#endif
}

void EncaminharAoEncerramento()
{
#ifndef Q_OS_WIN
    if (g_tubo[0] < 0) {
        // Non-blocking at both ends: a full pipe cannot stall the handler, and the draining loop
        // below ends once the pipe is empty.
        if (::pipe2(g_tubo, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        auto* leitor = new QSocketNotifier(g_tubo[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(leitor, &QSocketNotifier::activated, leitor, [] {
            char bytes[64];
            while (::read(g_tubo[0], bytes, sizeof bytes) > 0) {
            }
            TEncerramento::Solicitar();
        });
    }
    Encaminhar(EscreverNoTubo);
#endif
}

void Reafirmar()
{
#ifndef Q_OS_WIN
    if (g_aoSinal.load() == nullptr) {
        return;
    }
    for (const int sinal : kSinais) {
        struct sigaction atual {};
        // With a null new action sigaction only reads the current one, so an intact handler is not
        // reinstalled.
        if (::sigaction(sinal, nullptr, &atual) == 0 && atual.sa_handler != Tratar) {
            Instalar(sinal, Tratar);
        }
    }
    struct sigaction atual {};
    if (::sigaction(SIGXFSZ, nullptr, &atual) == 0 && atual.sa_handler != SIG_IGN) {
        Instalar(SIGXFSZ, SIG_IGN);
    }
#endif
}

} // namespace TSinais
