/*
 * Keeps the download history as text lines, newest on top, and turns those lines into grid rows.
 * The save methods all go through Gravar, which reads the whole file, puts the new lines above the
 * old ones and rewrites everything in the encoding Ler found. CarregarHistorico returns the raw
 * lines; LinhasDaGradeHistorico then splits each one with DividirLinhaDoHistorico. No lines are
 * cached between calls, so each save or load reads the disk again.
 */
#include "download/Historico.h"

#include "formatos/Codificacao1252.h"
#include "escrita/EscritaSegura.h"
#include "escrita/Excecoes.h"
#include "support/Pastas.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

struct TConteudo
{
    QStringList linhas;
    TCodificacao1252::TCodificacaoDeArquivo codificacao = TCodificacao1252::TCodificacaoDeArquivo::Ansi;
};

TConteudo Ler(const QString& caminho)
{
    TConteudo conteudo;
    QFile arquivo(caminho);
    // A missing file is an empty history, and the first save creates it as Ansi. An unreadable one
    // must throw instead: Gravar would take an empty result for the whole history and overwrite
    // the old records.
    if (!arquivo.exists()) {
        return conteudo;
    }
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                        .arg(QDir::toNativeSeparators(caminho), arquivo.errorString()));
    }
    const QByteArray bytes = arquivo.readAll();
    conteudo.codificacao = TCodificacao1252::CodificacaoDoArquivo(bytes);
    const QString texto = TCodificacao1252::DecodificarArquivo(bytes);
    // The two-character break comes first in the pattern; otherwise CR LF would count as two
    // breaks and leave an empty line between records.
    static const QRegularExpression quebras(QStringLiteral("\r\n|\r|\n"));
    conteudo.linhas = texto.split(quebras);
    // The break after the last line ends it; it does not start another.
    if (!conteudo.linhas.isEmpty() && conteudo.linhas.constLast().isEmpty()) {
        conteudo.linhas.removeLast();
    }
    return conteudo;
}

// A line break inside a field would split the record in two and forge the next one.
QString Campo(QString texto)
{
    texto.replace(QLatin1Char('\r'), QLatin1Char(' '));
    texto.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return texto;
}

} // namespace

TArquivoHistorico::TArquivoHistorico() : TArquivoHistorico(CaminhoPadrao()) {}

TArquivoHistorico::TArquivoHistorico(QString caminho) : m_caminho(std::move(caminho)) {}

QString TArquivoHistorico::CaminhoPadrao()
{
    return TPastas::Aplicacao() + QString::fromUtf16(TTextosHistorico::kArquivo);
}

void TArquivoHistorico::Salvar() { Gravar(m_caminho, {FHistorico}, false); }

void TArquivoHistorico::Salvar(const std::vector<THistorico>& registros) { Gravar(m_caminho, registros, false); }

void TArquivoHistorico::SalvarUmaVez(const std::vector<THistorico>& registros) { Gravar(m_caminho, registros, true); }

void TArquivoHistorico::Gravar(const QString& caminho, const std::vector<THistorico>& registros, bool umaVez)
{
    TConteudo conteudo = Ler(caminho);
    QStringList novas;
    for (const THistorico& registro : registros) {
        // The multi-argument arg() fills all the places in one pass, so a "%1" inside a field
        // stays as text.
        novas.prepend(QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(Campo(registro.Data), Campo(registro.Sistema), Campo(registro.Tipo), Campo(registro.VersaoAtual),
                               Campo(registro.VersaoBaixada)));
    }
    // With no records the file is neither created nor rewritten. A file with fewer lines than
    // `novas` compares unequal, so the records are written.
    if (novas.isEmpty() || (umaVez && conteudo.linhas.mid(0, novas.size()) == novas)) {
        return;
    }
    conteudo.linhas = novas + conteudo.linhas;
    QString texto = conteudo.linhas.join(QStringLiteral("\r\n"));
    texto += QStringLiteral("\r\n");
    TEscritaSegura::Gravar(caminho, TCodificacao1252::CodificarArquivo(texto, conteudo.codificacao));
}

QStringList TArquivoHistorico::CarregarHistorico() const
{
    return Ler(m_caminho).linhas;
}

// For example, a| b||"c|d" gives three pieces: a, b and "c|d" with its quotes.
QStringList DividirLinhaDoHistorico(QStringView linha)
{
    QStringList pecas;
    const qsizetype tamanho = linha.size();
    qsizetype i = 0;
    while (i < tamanho) {
        while (i < tamanho && (linha[i] == QLatin1Char(' ') || linha[i] == QLatin1Char('\r') || linha[i] == QLatin1Char('\n'))) {
            ++i;
        }
        if (i >= tamanho) {
            break;
        }
        QString peca;
        // Null while outside quotes. Only the character that opened the stretch closes it, so an
        // apostrophe inside double quotes is plain text; a quote never closed runs to the end of
        // the line.
        QChar aspa;
        while (i < tamanho) {
            const QChar c = linha[i];
            if (!aspa.isNull()) {
                if (c == aspa) {
                    aspa = QChar();
                }
                peca += c;
                ++i;
                continue;
            }
            if (c == QLatin1Char('|') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                break;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                aspa = c;
            }
            peca += c;
            ++i;
        }
        if (i < tamanho) {
            ++i; // the separator
        }
        if (!peca.isEmpty()) {
            pecas.append(peca);
        }
    }
    return pecas;
}

std::vector<TLinhaHistorico> LinhasDaGradeHistorico(const QStringList& linhas)
{
    // Sized before filling, so row i always belongs to line i and rows not reached stay blank: of
    // three lines whose second has four pieces, only row 0 is filled.
    std::vector<TLinhaHistorico> grade(static_cast<std::size_t>(std::max<qsizetype>(1, linhas.size())));
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const QStringList pecas = DividirLinhaDoHistorico(linhas[i]);
        // This also keeps the column index below within `pecas`; pieces after the fifth are
        // ignored.
        if (pecas.size() < 5) {
            break;
        }
        auto& linha = grade[static_cast<std::size_t>(i)];
        for (std::size_t coluna = 0; coluna < linha.size(); ++coluna) {
            linha[coluna] = pecas[static_cast<qsizetype>(coluna)];
        }
    }
    return grade;
}
