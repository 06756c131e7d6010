#include "platform/Plataforma.h"

// Each Windows test's own main, renamed by the build (tests/CMakeLists.txt).
int orbitel_principal_do_teste(int argc, char** argv);

// A test that leaves threads of Qt's own alive at its end (network, name lookups) could hang for
// good under Wine while the runtime libraries unload, after its last result was written: like
// the program, it ends itself once its own objects are gone.
int main(int argc, char** argv)
{
    const int estado = orbitel_principal_do_teste(argc, argv);
    Plataforma::EncerrarProcessoAtual(estado);
    return estado;
}
