#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace TTextosAtualizacao {
inline constexpr auto kErroAoBuscarVersao = u"Erro ao buscar versão Orbitel, Erro: ";
inline constexpr auto kAtualizacaoDeVersao = u"Atualização de Versão - ";
// Where the repository keeps the program, and under which name. The Linux program and its
// published copy carry no extension, like every Linux program.
inline constexpr auto kPastaNoRepositorio = u"/Arquivos/Outros";
#ifdef Q_OS_WIN
inline constexpr auto kArquivoPublicado = u"OB_VT.exe";
#else
inline constexpr auto kArquivoPublicado = u"OB_VT";
#endif
// The program file renamed aside: <program>_OLD, then <program>_OLD1 ... <program>_OLD99.
inline constexpr auto kSufixoAntigo = u"_OLD";
inline constexpr int kUltimaSobra = 99;
// The new program, written whole beside the program before it takes the program's name.
inline constexpr auto kSufixoNovo = u"_NOVO";
// The last version put in place and when, so a version that does not take is not tried in a loop.
inline constexpr auto kArquivoDeEstado = u"AtualizacaoOB.ini";
inline constexpr qint64 kIntervaloEntreTentativasSegundos = 24 * 60 * 60;
// Written by the restarted program, holding the id of the instance that started it, once it is up.
inline constexpr auto kArquivoDeConfirmacao = u"AtualizacaoOB.iniciado";
inline constexpr int kLimiteDeConfirmacaoMs = 60 * 1000;
// "Baixar agora" or "Validar" while the program updates itself (which may wait hours for a backup).
inline constexpr auto kAtualizandoOPrograma =
    u"O Orbitel está se atualizando para uma nova versão e vai reiniciar quando terminar. Tente de novo depois disso.";
} // namespace TTextosAtualizacao

// Deletes a folder with all it holds, into the trash where the volume has one. Never raises.
class TDeletarPastas
{
public:
    TDeletarPastas() = delete;
    static bool Deletar(const QString& ADiretorio);
};

// The silent self-update. Nothing is shown to the user; failures go to the log.
//
// Unlike a plain rename-then-download, the installed program is only touched once a complete
// download was checked to be an executable of this platform carrying exactly the published
// version, and a failed copy puts it back at once: a customer is never left without a program.
class TAtualizacao
{
public:
    TAtualizacao() = delete;

    // Text comparison, code unit by code unit; an empty published text is never newer.
    static bool VersaoMaisNova(const QString& publicada, const QString& instalada);

    static QString VersaoInstalada();

    // Asks the web API; false (and a log line) when the answer cannot be had. `publicada`
    // receives the published text.
    static bool VerificarNovaVersao(QString* publicada = nullptr);
    // Runs the update; its failure is logged, the restart's silent abort passes through.
    static void ExecutarAtualizacao(const QString& publicada);
    // The whole check, for the login window's triggers. A trigger that fires while a check is
    // already under way (a nested event loop) does nothing.
    static void VerificarEAtualizar();
    static bool EmAndamento();

    // Raises EErro; ends with the restart's silent abort once the new program said it is up (or
    // when the program is asked to quit). A new program that does not start is ended, the old
    // one put back and the version refused.
    static void Atualizar(const QString& publicada);
    static void LimparDadosDeAtualizacao();

    // The last version put in place and when; empty/invalid when none was recorded. `recusada`:
    // the last version whose new program did not start, never tried again.
    struct TTentativa
    {
        QString versao;
        QDateTime momento;
        QString recusada;
        QString motivoDaRecusa; // empty in a state written before reasons were kept
    };
    static TTentativa UltimaTentativa();

    // The seams of a test: what restarts (in place of starting the new program and waiting
    // for its word, taken as given), what copies, which file is running, how long the check
    // waits for work in progress and for the new program. An empty function keeps the real one.
    struct TGanchos
    {
        std::function<void(const QString& programa)> reiniciar;
        std::function<void(const QString& de, const QString& para)> copiar;
        std::function<QString()> executavelEmExecucao;
        // Called after each step of the swap: "guardado" (the old program has its second name),
        // "ao-lado" (the new one is whole beside it), "trocado" (the new one has the name).
        std::function<void(const char* passo)> passo;
        int limiteDeEsperaMs = 6 * 60 * 60 * 1000;
        int limiteDeConfirmacaoMs = TTextosAtualizacao::kLimiteDeConfirmacaoMs;
    };
    static void DefinirGanchos(TGanchos ganchos);
};
