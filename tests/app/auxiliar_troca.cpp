// The self-update's swap of the program in the application folder of ORBITEL_DIRETORIO, with the
// downloaded program already in the update folder (under TMPDIR), stopping for good at a chosen
// step so a test kills it there as a log-off or a power cut would:
//   auxiliar_troca guardado | ao-lado | trocado | copiando
//   auxiliar_troca recuperar
// "copiando": halfway through writing the new program beside the old one. It then prints
// "parado" and waits. "recuperar" does what every start of the programs does first.
#include "app/Aplicacao.h"
#include "app/Atualizacao.h"
#include "escrita/Excecoes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

[[noreturn]] void Parar()
{
    std::puts("parado");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication aplicacao(argc, argv);
    if (argc != 2) {
        return 2;
    }
    const char* ponto = argv[1];
    if (std::strcmp(ponto, "recuperar") == 0) {
        TAplicacao::RecuperarTrocaInterrompida();
        return 0;
    }
    TAtualizacao::TGanchos ganchos;
    ganchos.passo = [ponto](const char* passo) {
        if (std::strcmp(passo, ponto) == 0) {
            Parar();
        }
    };
    if (std::strcmp(ponto, "copiando") == 0) {
        // Half of the program in the safe writer's own sibling file, as a write cut short leaves it.
        ganchos.copiar = [](const QString& de, const QString& para) {
            QFile origem(de);
            QFile metade(QFileInfo(para).absolutePath() + QStringLiteral("/.") + QFileInfo(para).fileName() +
                         QStringLiteral(".0123456789abcdef.tmp"));
            if (origem.open(QIODevice::ReadOnly) && metade.open(QIODevice::WriteOnly)) {
                metade.write(origem.read(origem.size() / 2));
                metade.flush();
            }
            Parar();
        };
    }
    TAtualizacao::DefinirGanchos(ganchos);
    try {
        TAplicacao::CopiarArquivosDaPastaTemporariaParaPastaDeInstalacao(QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado));
    } catch (const EErro& erro) {
        std::fprintf(stderr, "%s\n", qPrintable(erro.Mensagem()));
        return 1;
    }
    return 0;
}
