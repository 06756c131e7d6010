#pragma once

#include <QString>

// Versions are compared as text, code unit by code unit, never as numbers: "3.9" > "3.10",
// "-" (not installed) sorts below every version, "" (nothing published) below everything.
namespace TComparacaoDeVersoes {
inline bool Menor(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; }
} // namespace TComparacaoDeVersoes
