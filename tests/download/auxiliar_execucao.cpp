// A whole download run of one module into the application folder of ORBITEL_DIRETORIO, with its
// download folder under TMPDIR, that can stop for good at a chosen point so a test kills it there
// as a crash would:
//   auxiliar_execucao <code> [download <file> | preparado <n> | colocado <n> | historico <n>]
//   auxiliar_execucao recuperar
// "download N": while the N-th file of the list is being received; "preparado N" / "colocado N":
// once the installation set N files beside their targets / gave N their targets' names;
// "historico N": once it wrote the N records of the history. It then prints "parado" and waits.
// Without a point it runs to the end; exit 0 when the run showed no failure. "recuperar" does
// only what every run and every judgement of the table does first, and exits 0 unless that
// failed.
#include "download/BaixarArquivos.h"
#include "download/Instalacao.h"
#include "download/ProgressoDoDownload.h"
#include "escrita/Excecoes.h"
#include "support/Mensagens.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>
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

class TApresentadorDeTerminal final : public IApresentadorDeMensagens
{
public:
    int Apresentar(const QString& texto, const QString&, TTipoMensagem tipo) override
    {
        std::fprintf(stderr, "caixa de mensagem: %s\n", qPrintable(texto));
        houve = true;
        return RespostaNegativa(tipo);
    }
    bool houve = false;
};

class TParadaNoDownload final : public IProgressoDoDownload
{
public:
    explicit TParadaNoDownload(int arquivo) : m_arquivo(arquivo) {}
    void Posicao(qint64 bytes) override
    {
        if (m_arquivo > 0 && m_nomes >= m_arquivo && bytes > 0) {
            Parar();
        }
    }
    void Maximo(qint64) override {}
    void Contador(const QString&) override {}
    void NomeArquivo(const QString&) override { ++m_nomes; }
    void RotulosVisiveis(bool) override {}

private:
    int m_arquivo;
    int m_nomes = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication aplicacao(argc, argv);
    if (argc != 2 && argc != 4) {
        return 2;
    }
    if (std::strcmp(argv[1], "recuperar") == 0) {
        try {
            TBaixarArquivos::RecuperarInstalacaoInterrompida(QStringLiteral("VT"));
            return 0;
        } catch (const EErro& erro) {
            std::fprintf(stderr, "%s\n", qPrintable(erro.Mensagem()));
            return 1;
        }
    }
    const char* ponto = argc == 4 ? argv[2] : "";
    const int n = argc == 4 ? std::atoi(argv[3]) : 0;
    TEtapaDeInstalacao::ObservadorDaCopia() = [ponto, n](const char* passo, std::size_t feitos) {
        if (std::strcmp(passo, ponto) == 0 && feitos == static_cast<std::size_t>(n)) {
            Parar();
        }
    };
    auto terminal = std::make_shared<TApresentadorDeTerminal>();
    DefinirApresentadorDeMensagens(terminal);
    TParadaNoDownload progresso(std::strcmp(ponto, "download") == 0 ? n : 0);
    TBaixarArquivos motor(QStringLiteral("VT"), {QString::fromLocal8Bit(argv[1]) + QStringLiteral("=N")}, &progresso);
    motor.Baixar();
    DefinirApresentadorDeMensagens(nullptr);
    return terminal->houve ? 1 : 0;
}
