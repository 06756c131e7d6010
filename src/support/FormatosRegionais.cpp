/*
 * Formats dates and times with a fixed Brazilian Portuguese locale, using patterns asked from
 * TConfiguracoes at each call, with none kept here.
 */
#include "FormatosRegionais.h"

#include "Configuracoes.h"

#include <QLocale>

namespace {
const QLocale& Brasil()
{
    static const QLocale local(QLocale::Portuguese, QLocale::Brazil);
    return local;
}
} // namespace

namespace TFormatosRegionais {

QString DataCurta(const QDate& data) { return Brasil().toString(data, TConfiguracoes::FormatoData()); }

QString HoraLonga(const QTime& hora) { return Brasil().toString(hora, TConfiguracoes::FormatoHora()); }

QString DataLonga(const QDate& data) { return Brasil().toString(data, TConfiguracoes::FormatoDataLonga()); }

QString DataHora(const QDateTime& momento)
{
    const QString data = DataCurta(momento.date());
    // Only a time of 00:00:00.000 yields the date alone; at 00:00:01 the text has the date, a
    // blank and the time.
    if (momento.time() == QTime(0, 0)) {
        return data;
    }
    return data + QLatin1Char(' ') + HoraLonga(momento.time());
}

TLeitorDeDataHora LeitorDeDataHora() { return TLeitorDeDataHora(TConfiguracoes::FormatoData(), TConfiguracoes::FormatoHora()); }

} // namespace TFormatosRegionais
