// A program of its own for what only a whole process shows: auxiliar_backup <mode> <folder>
//   sinais: routes the end signals as the window program does, makes the day's backup, says
//           "pronto" and waits in the event loop for the quit; exits 0 once it ends.
//   trava:  holds the folder's run lock, says "obtida", and keeps it until its input closes.
#include "app/ExecucaoNaPasta.h"
#include "database/BackupBancoDeDados.h"
#include "support/Encerramento.h"
#include "support/Sinais.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        return 2;
    }
    qputenv("ORBITEL_DIRETORIO", argv[2]);
    QCoreApplication aplicacao(argc, argv);
    const QByteArray modo(argv[1]);
    if (modo == "sinais") {
        TSinais::EncaminharAoEncerramento();
        TSinalDeInterrupcao nunca{false};
        QString motivo;
        const auto resultado = TBackupBancoDeDados::Executar(nunca, &motivo);
        std::printf("%s\n", resultado == TBackupBancoDeDados::TResultado::Feito ? "pronto" : qPrintable(QStringLiteral("falhou: ") + motivo));
        std::fflush(stdout);
        return TEncerramento::ExecutarLacoPrincipal();
    }
    if (modo == "trava") {
        TExecucaoNaPasta execucao;
        std::printf("%s\n", execucao.Obter() ? "obtida" : "ocupada");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    return 2;
}
