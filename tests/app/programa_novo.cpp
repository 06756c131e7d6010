// Stands in for a newly published program in the self-update's restart test. Started by the
// instance being updated with "-reiniciando <id>", it writes its own process id beside itself
// (novo.pid) and then, as ORBITEL_TESTE_INICIO says:
//   confirma  says it is up, as the program does, and ends;
//   cala      never says it, and waits to be ended (at most two minutes);
//   termina   ends at once without saying it, as a program that crashes on start.

#include "app/Aplicacao.h"
#include "escrita/EscritaSegura.h"

#include <QCoreApplication>
#include <QThread>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray modo = qgetenv("ORBITEL_TESTE_INICIO");
    TEscritaSegura::Gravar(TAplicacao::Diretorio() + QStringLiteral("novo.pid"),
                           QByteArray::number(QCoreApplication::applicationPid()));
    if (modo == "confirma") {
        TAplicacao::ConfirmarInicio();
    } else if (modo == "cala") {
        QThread::sleep(120);
    }
    return 0;
}
