#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// What an installation is about to do to the folders, written to disk before its first rename:
// every file already stands beside its target under a second name, so a run that dies midway
// (a crash, a kill, a power cut) leaves enough for the next one to finish the batch, or to put
// the old files back, before anything judges a module current.
//
// One small text file, UTF-8, one record per line, fields separated by tabs:
//   orbitel-diario-de-instalacao <versão>
//   pasta <download folder>
//   estado preparando|colocando
//   historico <data> <sistema> <tipo> <versão atual> <versão baixada>      (one per module)
//   arquivo <marca> <tamanho> <modificado, ms> <havia anterior: 0|1> <destino>
//   fim <historicos> <arquivos>
// The file is written whole with the safe writer; a reader still takes it as hostile.
struct TDiarioDaInstalacao
{
    static constexpr int kVersao = 1;
    static constexpr auto kNomeDoArquivo = u".orbitel-instalacao.diario";
    // Nobody's batch is this long; anything larger is not one of ours.
    static constexpr qsizetype kTamanhoMaximo = 32 * 1024 * 1024;
    static constexpr int kDigitosDaMarca = 16;

    struct TArquivo
    {
        // An absolute, clean path with '/' separators.
        QString destino;
        // The 16 lowercase hex digits of the second names beside the target:
        // ".<name>.<marca>.novo" (the new content) and ".<name>.<marca>.anterior" (the old one).
        QString marca;
        qint64 tamanho = 0;
        qint64 modificadoMs = 0;
        bool haviaAnterior = false;
    };

    // Data, Sistema, Tipo, VersaoAtual, VersaoBaixada: the history's record of each module.
    using TRegistro = std::array<QString, 5>;

    QString PastaTemp;
    // False while the files are still being set beside their targets (nothing replaced yet, the
    // new copies maybe not on disk): such a batch is only ever undone. True once every new file
    // is on disk beside its target and the renames may begin.
    bool Pronto = false;
    std::vector<TRegistro> Historico;
    std::vector<TArquivo> Arquivos;

    // Raises EErro when a field could not be read back as written (a tab or a line break in it,
    // a path that is not absolute and clean, a mark that is not 16 hex digits).
    QByteArray Serializar() const;
    // Nothing when the bytes are not a whole journal of a known version.
    static std::optional<TDiarioDaInstalacao> Ler(const QByteArray& bytes);

    static bool MarcaValida(QStringView marca);
    static bool DestinoValido(const QString& destino);
    static QString Novo(const TArquivo& arquivo) { return SegundoNome(arquivo, "novo"); }
    static QString Anterior(const TArquivo& arquivo) { return SegundoNome(arquivo, "anterior"); }

private:
    static QString SegundoNome(const TArquivo& arquivo, const char* sufixo);
};
