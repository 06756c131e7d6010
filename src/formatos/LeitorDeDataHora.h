#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

// Reads a date and time written in the regional short date format, the way the maker's Windows
// programs write them into their files. Only the order of day, month and year and the separators
// are taken from the patterns, so "1/2/2026" reads like "01/02/2026": day and month take one or
// two digits, the year two or four (two digits: 1950 to 2049). An optional time follows after
// blanks: hours and minutes, seconds optional. Blanks around the whole text are allowed.
//
// The patterns are taken once, at construction: a run reads thousands of dates and the settings
// file is not consulted for each one.
class TLeitorDeDataHora
{
public:
    TLeitorDeDataHora(const QString& formatoData, const QString& formatoHora);

    // Local time; invalid when the text is not a date (and time) of this format.
    QDateTime Ler(QStringView texto) const;

private:
    enum class TCampo { Dia, Mes, Ano };
    TCampo m_ordem[3] = {TCampo::Dia, TCampo::Mes, TCampo::Ano};
    QChar m_separadorData = QLatin1Char('/');
    QChar m_separadorHora = QLatin1Char(':');
};
