// Starts an archive and stops for good partway through, so a test can kill it there as a crash
// or a power cut would: compactar <file> <archive>
#include "database/Compactacao.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication aplicacao(argc, argv);
    if (argc != 3) {
        return 2;
    }
    bool avisado = false;
    TCompactacao::CompactarArquivo(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), false, nullptr,
                                   [&avisado](double parte) {
                                       if (parte >= 0.2 && !avisado) {
                                           avisado = true;
                                           std::puts("meio");
                                           std::fflush(stdout);
                                           for (;;) {
                                               pause();
                                           }
                                       }
                                   });
    return 1;
}
