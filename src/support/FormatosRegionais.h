#pragma once

#include "formatos/LeitorDeDataHora.h"

#include <QDateTime>
#include <QString>

// Dates and times as the users read them: Brazilian patterns and Portuguese names by default,
// whatever the machine's locale; the [Regional] settings may change the patterns.
namespace TFormatosRegionais {

QString DataCurta(const QDate& data);
QString HoraLonga(const QTime& hora);
QString DataLonga(const QDate& data);
// The short date, then the long time unless the time is exactly midnight.
QString DataHora(const QDateTime& momento);

// Reads dates in the short date and long time patterns of the settings, as they are now.
TLeitorDeDataHora LeitorDeDataHora();

} // namespace TFormatosRegionais
