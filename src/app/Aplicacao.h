#pragma once

#include <QString>

#include <optional>

// The program's place on disk and its restart.
class TAplicacao
{
public:
    TAplicacao() = delete;

    // The program's file name, fixed: a renamed copy is never taken for the program.
#ifdef Q_OS_WIN
    static constexpr auto kNomeDoPrograma = u"OB.exe";
#else
    static constexpr auto kNomeDoPrograma = u"OB";
#endif
    static constexpr auto kArgumentoReiniciando = u"-reiniciando";
    static constexpr auto kArgumentoMostrar = u"show";

    static QString Diretorio();
    static QString DiretorioTemp();
    static bool Reiniciando();
    // "show" as the first argument, exactly.
    static bool Mostrar();
    // The id of the instance that restarted this one ("-reiniciando <id>"); none when this one
    // was not restarted, or the id does not read or is this process's own.
    static std::optional<uint> InstanciaAnterior();

    // Starts a new instance with "-reiniciando" and this process's id, asks the event loop to
    // end and leaves the current action with the silent abort.
    [[noreturn]] static void Reiniciar();

    // A restarted instance waits (at most 30 s) for the instance that restarted it to end, so
    // the single-instance tests do not find the one that is going away.
    static void AguardarInstanciaAnterior(int limiteMs = 30000);

    // Self-update (Atualizacao.cpp): the program file in the application folder, and the steps.
    static QString Programa();
    static void Atualizar(const QString& versaoPublicada);
    static void LimparDadosDeAtualizacao();
    // At every start, and before an update: a swap of the program that died midway leaves the
    // program under its name again and nothing of the new one beside it. Never raises.
    static void RecuperarTrocaInterrompida();
    static void DeletarPastaTemporariaDaInstalacao();
    static void CopiarArquivosDaPastaTemporariaParaPastaDeInstalacao(const QString& ANomeDoArquivoHTTPOrbitel);
    // In an instance started by a self-update ("-reiniciando <id>"): tells the instance that
    // started it that this program is up, which lets that one end. Called as soon as the
    // windowing system is initialised, before waiting for the other instance to end.
    static void ConfirmarInicio();

    // Ends the event loop, aborting outstanding web requests on every thread; asked before the
    // loop started, or while a nested loop runs, the loop still ends as soon as it starts
    // (TEncerramento).
    static void SolicitarEncerramento();
};
