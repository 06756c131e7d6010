/*
 * Parses a date with an optional time by walking one index through the text, with the field order
 * and separators worked out beforehand in the constructor. Ler calls Numero and Consumir in turn;
 * both move the shared index forward, so the order of the calls is the grammar. A failed step
 * yields an invalid QDateTime, and so does text left over at the end.
 */
#include "LeitorDeDataHora.h"

#include <algorithm>
#include <iterator>

namespace {

bool Branco(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The first character of a pattern that is not a letter nor a quote: the separator it uses.
QChar Separador(const QString& formato, QChar padrao)
{
    for (const QChar c : formato) {
        // Blanks are passed over as well, so "d. M. yyyy" gives '.' and a pattern of letters alone
        // gives the default.
        if (!c.isLetter() && c != QLatin1Char('\'') && !Branco(c)) {
            return c;
        }
    }
    return padrao;
}

// Reads 1 to `maximo` ASCII digits at `i`; -1 when there is none or more follow.
int Numero(QStringView texto, qsizetype& i, int maximo, int* digitos = nullptr)
{
    int valor = 0;
    int lidos = 0;
    while (i < texto.size() && texto[i] >= QLatin1Char('0') && texto[i] <= QLatin1Char('9')) {
        // The test comes before the digit is added, so with the limits of 2 and 4 used here the
        // value cannot overflow. On this exit `digitos` is left unwritten.
        if (++lidos > maximo) {
            return -1;
        }
        valor = valor * 10 + (texto[i].unicode() - u'0');
        ++i;
    }
    if (digitos != nullptr) {
        *digitos = lidos;
    }
    return lidos == 0 ? -1 : valor;
}

bool Consumir(QStringView texto, qsizetype& i, QChar c)
{
    if (i < texto.size() && texto[i] == c) {
        ++i;
        return true;
    }
    return false;
}

} // namespace

TLeitorDeDataHora::TLeitorDeDataHora(const QString& formatoData, const QString& formatoHora)
{
    const qsizetype dia = formatoData.indexOf(QLatin1Char('d'));
    const qsizetype mes = formatoData.indexOf(QLatin1Char('M'));
    const qsizetype ano = formatoData.indexOf(QLatin1Char('y'));
    // A pattern that lacks one of the three letters leaves the default order of day, month, year.
    if (dia >= 0 && mes >= 0 && ano >= 0) {
        struct Posicao
        {
            qsizetype posicao;
            TCampo campo;
        } posicoes[3] = {{dia, TCampo::Dia}, {mes, TCampo::Mes}, {ano, TCampo::Ano}};
        // Sorting by position gives the order: "yyyy-MM-dd" has y at 0, M at 5 and d at 8, so the
        // fields become Ano, Mes, Dia.
        std::sort(std::begin(posicoes), std::end(posicoes),
                  [](const Posicao& a, const Posicao& b) { return a.posicao < b.posicao; });
        for (int i = 0; i < 3; ++i) {
            m_ordem[i] = posicoes[i].campo;
        }
    }
    m_separadorData = Separador(formatoData, QLatin1Char('/'));
    m_separadorHora = Separador(formatoHora, QLatin1Char(':'));
}

QDateTime TLeitorDeDataHora::Ler(QStringView texto) const
{
    qsizetype i = 0;
    qsizetype fim = texto.size();
    while (i < fim && Branco(texto[i])) {
        ++i;
    }
    while (fim > i && Branco(texto[fim - 1])) {
        --fim;
    }
    // Cutting the trailing blanks here lets the later comparisons of `i` with the size mean that
    // the whole text was read.
    texto = texto.first(fim);

    int dia = -1;
    int mes = -1;
    int ano = -1;
    for (int campo = 0; campo < 3; ++campo) {
        if (campo > 0 && !Consumir(texto, i, m_separadorData)) {
            return {};
        }
        int digitos = 0;
        switch (m_ordem[campo]) {
        case TCampo::Dia:
            dia = Numero(texto, i, 2);
            break;
        case TCampo::Mes:
            mes = Numero(texto, i, 2);
            break;
        case TCampo::Ano:
            ano = Numero(texto, i, 4, &digitos);
            if (ano >= 0 && digitos <= 2) {
                // 49 becomes 2049 and 50 becomes 1950. The digit count matters: "0026" has four
                // digits and stays the year 26.
                ano += ano < 50 ? 2000 : 1900;
            }
            break;
        }
    }
    const QDate data(ano, mes, dia);
    // The -1 of a failed field is tested apart from isValid(), because QDate accepts negative
    // years.
    if (dia < 0 || mes < 0 || ano < 0 || !data.isValid()) {
        return {};
    }
    if (i == texto.size()) {
        return QDateTime(data, QTime(0, 0));
    }

    const qsizetype antesDosBrancos = i;
    while (i < texto.size() && Branco(texto[i])) {
        ++i;
    }
    // At least one blank must part date and time, so "1/2/2026x" is refused here.
    if (i == antesDosBrancos) {
        return {};
    }
    const int hora = Numero(texto, i, 2);
    if (hora < 0 || !Consumir(texto, i, m_separadorHora)) {
        return {};
    }
    const int minuto = Numero(texto, i, 2);
    int segundo = 0;
    if (minuto >= 0 && Consumir(texto, i, m_separadorHora)) {
        segundo = Numero(texto, i, 2);
    }
    const QTime tempo(hora, minuto, segundo);
    if (minuto < 0 || segundo < 0 || i != texto.size() || !tempo.isValid()) {
        return {};
    }
    return QDateTime(data, tempo);
}
