#pragma once

#include <atomic>
#include <functional>

// State shared by the login window and the main window for the whole run.
namespace TSessao {
// Inside the hosted Zentra environment: leaving the program (deactivating it, closing its main
// window) ends it while this is set. True until a sign-in succeeds.
inline std::atomic<bool> EncerrarAoDesativar{true};

// Whether the desktop has a notification area to hide into. Set by the login window (tests set
// it first); without one, the program never hides where nobody could find it again.
inline std::function<bool()> BandejaDisponivel;
inline bool TemBandeja() { return !BandejaDisponivel || BandejaDisponivel(); }
} // namespace TSessao
