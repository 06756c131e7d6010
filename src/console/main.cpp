#include "Console.h"
#include "SaidaDoConsole.h"

#include "platform/Plataforma.h"
#include "support/LacoDeEventos.h"
#include "support/Sinais.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>

namespace {

extern "C" void AoSinal(int /*sinal*/) { TConsole::SinalizarInterrupcao(); }

int Executar(int argc, char* argv[])
{
    PrepararLacoDeEventos();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orbitel"));
    Plataforma::PrepararConsoleUtf8();
    // Ctrl-C, a termination request and a closed terminal end the command at its next safe
    // point, so no file is left half written and the folder's locks go with the process; a write
    // over the file size limit fails as a step, reported and logged.
    TSinais::Encaminhar(AoSinal);

    TSaidaDoConsole saida(stdout, stderr, Plataforma::SaidaPadraoEhTerminal());
    const int codigo = TConsole(saida).Executar(QCoreApplication::arguments().mid(1));
    // The pool's threads end before the program does; the command's own task has ended already.
    QThreadPool::globalInstance()->waitForDone(10000);
    return codigo;
}

} // namespace

int main(int argc, char* argv[])
{
    const int codigo = Executar(argc, argv);
    // As the window program ends (Plataforma.h says why).
    Plataforma::EncerrarProcessoAtual(codigo);
    return codigo;
}
