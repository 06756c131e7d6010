#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace TTextosHistorico {
inline constexpr auto kArquivo = u"historico";
inline constexpr auto kAtualizacao = u"Atualização";
inline constexpr auto kNovaInstalacao = u"Nova Instalação";
inline constexpr auto kTitulo = u"Histórico de downloads";
} // namespace TTextosHistorico

// One record of a download run, as the engine fills it.
struct THistorico
{
    QString Data;
    QString Sistema;
    QString Tipo;
    QString VersaoAtual;
    QString VersaoBaixada;
};

// The file "historico" in the application folder: one record per line, newest first, fields
// joined by "|". It keeps the encoding it was read in (a byte-order mark's, else the 8-bit code
// page), so a file another program started in UTF-8 stays UTF-8.
class TArquivoHistorico
{
public:
    TArquivoHistorico();
    explicit TArquivoHistorico(QString caminho);

    THistorico& Historico() { return FHistorico; }
    const THistorico& Historico() const { return FHistorico; }

    // Inserts the record above every other line. The file is rewritten beside itself and renamed
    // into place, so a crash loses no earlier record. Raises EErro.
    void Salvar();
    // The records of one run, above every other line in one rewrite, as many calls of Salvar
    // would leave them (the last record on top). Raises EErro.
    void Salvar(const std::vector<THistorico>& registros);
    // The same, unless the file already starts with exactly these lines: a run cut short after
    // it wrote them and finished again by the next one records itself once.
    void SalvarUmaVez(const std::vector<THistorico>& registros);
    // All lines in file order; an empty list when there is no file. Raises EErro when the file
    // exists but cannot be read.
    QStringList CarregarHistorico() const;

    static QString CaminhoPadrao();

private:
    static void Gravar(const QString& caminho, const std::vector<THistorico>& registros, bool umaVez);

    QString m_caminho;
    THistorico FHistorico;
};

using TLinhaHistorico = std::array<QString, 5>;

// The pieces of a line as the grid shows them: "|", CR and LF separate; blanks before a piece
// are skipped; empty pieces are dropped; a quote opens a stretch in which "|" does not separate,
// and the quotes stay in the piece.
QStringList DividirLinhaDoHistorico(QStringView linha);

// The grid's data rows for the file's lines: the rows of the lines up to the first line with
// fewer than five pieces, then empty rows for it and all later lines; always at least one row.
std::vector<TLinhaHistorico> LinhasDaGradeHistorico(const QStringList& linhas);
