#pragma once

// The operating system's requests to end (Ctrl-C, a termination request, a closed terminal or
// session) reach the program's own quit, so it ends at a safe point instead of mid-write; and a
// write over the file size limit fails with an error the caller reports, instead of killing the
// process. Nothing of this exists on Windows but Ctrl-C in a console.
namespace TSinais {

// Routes SIGINT, SIGTERM and SIGHUP to `aoSinal`, which runs inside the handler (only
// async-signal-safe work there), and ignores SIGXFSZ. Call early in main, before any thread.
void Encaminhar(void (*aoSinal)(int));

// Routes them to TEncerramento::Solicitar on the event loop's thread. Needs the application
// object.
void EncaminharAoEncerramento();

// Puts the routing back where a library replaced it: the database client installs handlers of
// its own when it starts, and those neither end the program nor let it end. Any thread; cheap
// when nothing changed.
void Reafirmar();

} // namespace TSinais
