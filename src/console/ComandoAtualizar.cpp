/*
 * Brings modules of the customer's contract to their published versions from the command line. The
 * command holds the folder, settles any interrupted installation, signs in and loads the version
 * table before it chooses what to download. The choice travels as "code=specific version" lines to
 * a TBaixarArquivos engine running on a worker thread. Outcomes other than success leave as
 * exceptions carrying an exit code, which TConsole::Executar prints and returns.
 */
#include "Console.h"

#include "NucleoDoConsole.h"
#include "ProgressoNoConsole.h"
#include "SaidaDoConsole.h"

#include "database/BancoDeDados.h"
#include "download/BaixarArquivos.h"
#include "download/Instalacao.h"
#include "download/TextosDownload.h"
#include "instalacoes/ExecucaoDeDownload.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"

#include <atomic>
#include <functional>

using namespace TNucleoDoConsole;

int TConsole::Atualizar(const TOpcoesDoConsole& opcoes)
{
    TExecucaoNaPasta execucaoNaPasta;
    ObterPasta(execucaoNaPasta);
    RecuperarInstalacao();
    const auto cliente = Entrar(opcoes);
    TTabelaCarregada carregada = CarregarTabela(*cliente);
    TTabelaInstalacoes& tabela = carregada.tabela;

    // Without arguments the table picks the modules. Named modules must each be found, so one
    // unknown code ends the command before the first download.
    QStringList selecionados;
    if (opcoes.argumentos.isEmpty()) {
        selecionados = tabela.ModulosSelecionados();
    } else {
        for (const QString& pedido : opcoes.argumentos) {
            const TRegistroInstalacao* encontrado = nullptr;
            for (const TRegistroInstalacao& registro : tabela.Registros()) {
                if (registro.SiglaSistema.compare(pedido, Qt::CaseInsensitive) == 0) {
                    encontrado = &registro;
                    break;
                }
            }
            if (encontrado == nullptr) {
                throw TFimDoComando{TCodigoDeSaida::kUsoIncorreto,
                                    QStringLiteral("O módulo %1 não faz parte do contrato desta instalação.").arg(pedido)};
            }
            const QString linha = encontrado->SiglaSistema + QLatin1Char('=') + encontrado->VersaoEspecifica;
            // The line is built from the table's spelling, so "abc ABC" on the command line
            // selects that module once.
            if (selecionados.contains(linha)) {
                continue;
            }
            if (!Desatualizado(*encontrado)) {
                m_saida.Linha(QStringLiteral("%1 (%2) já está na versão publicada.").arg(encontrado->SiglaSistema, encontrado->NomeSistema));
                continue;
            }
            selecionados << linha;
        }
    }
    if (selecionados.isEmpty()) {
        m_saida.Linha(T(TTextosConsole::kNadaAAtualizar));
        return TCodigoDeSaida::kSucesso;
    }

    QStringList codigos;
    for (const QString& linha : std::as_const(selecionados)) {
        // Keeps the part before the first '=': "ABC=1.2" gives "ABC", and so does "ABC=".
        const QString codigo = linha.section(QLatin1Char('='), 0, 0);
        codigos << codigo;
        const TRegistroInstalacao* registro = tabela.LocalizarSigla(codigo);
        m_saida.Linha(QStringLiteral("Atualizar %1 (%2): %3 -> %4")
                          .arg(codigo, registro->NomeSistema, registro->VersaoCliente, registro->VersaoServidor));
    }
    // The window asks before a slow update; a console has nobody to ask and only says so.
    if (const QStringList demorados = SistemasDeAtualizacaoDemorada(selecionados, carregada.gerais.get(), tabela);
        !demorados.isEmpty()) {
        m_saida.Linha(QStringLiteral("Atenção: a atualização destes sistemas pode demorar: %1.").arg(demorados.join(QStringLiteral(", "))));
    }
    Registrar(QStringLiteral("atualizar %1").arg(codigos.join(QLatin1Char(' '))));

    TProgressoNoConsole progresso(m_saida, Plataforma::LarguraDoTerminal());
    TBaixarArquivos motor(T(TMarca::kSigla), selecionados, &progresso);
    motor.DefinirVersoesPublicadas(tabela.VersoesPublicadas());
    motor.DefinirInstaladorDoBancoDeDados([] { TBancoDeDados::Instalar(TTipoSuportadoBancoDeDados::tsFirebird, QString()); });
    // Whether the installation ran tells a late Ctrl-C (the copy is never cut short) from one
    // that stopped the downloads.
    std::atomic<bool> instalou{false};
    // The engine's installation step is shared state reached by reference, so the wrapper below
    // replaces it for the whole process until it is put back.
    TBaixarArquivos::TEtapaDeInstalacao& etapa = TBaixarArquivos::EtapaDeInstalacao();
    const TBaixarArquivos::TEtapaDeInstalacao original = etapa;
    // Restores the step on every way out, exceptions included. The wrapper refers to local
    // variables and must not outlive them; being declared after them, this guard is destroyed
    // first.
    struct TRestaurar
    {
        TBaixarArquivos::TEtapaDeInstalacao& etapa;
        const TBaixarArquivos::TEtapaDeInstalacao& original;
        ~TRestaurar() { etapa = original; }
    } restaurar{etapa, original};
    // The flag is set only after the real step returns; a step that throws leaves it false and the
    // run counts as not installed.
    etapa = [&instalou, &original](const TPlanoDeInstalacao& plano, const std::function<void()>& banco) {
        original(plano, banco);
        instalou = true;
    };

    ExecutarVigiando([&motor] { motor.Baixar(); }, [&motor] { motor.Interromper(); });
    m_saida.EncerrarProgresso();

    // A recorded failure wins over Ctrl-C, and the general notice is left for runs with neither.
    // If the open-programs box was refused, Executar replaces whichever of these is thrown with
    // kSistemasAbertos.
    if (!instalou.load()) {
        if (!motor.Falha().isEmpty()) {
            Registrar(QStringLiteral("atualizar falhou: ") + motor.Falha());
            throw TFimDoComando{CodigoDaFalha(motor.TipoDaFalha()), motor.Falha()};
        }
        VerificarInterrupcao();
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, T(TTextosDownload::kAvisoDeFalha)};
    }
    m_saida.Linha(QStringLiteral("%1 (%2 recebidos)").arg(T(TTextosConsole::kAtualizacaoConcluida), Tamanho(progresso.Recebidos())));
    // The table was loaded before the installation, so the versions are asked for again here.
    for (const QString& codigo : std::as_const(codigos)) {
        m_saida.Linha(QStringLiteral("%1: versão instalada %2").arg(codigo, TArquivo::Versao(codigo, QString())));
    }
    Registrar(QStringLiteral("atualizar concluído"));
    return TCodigoDeSaida::kSucesso;
}
