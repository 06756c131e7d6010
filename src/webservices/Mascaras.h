#pragma once

#include <QString>

// CPF and CNPJ numbers: cleaning and formatting. No check digit is verified: any text is
// formatted.
QString LimpaMascara(const QString& texto);
QString CompletaZeroEsquerda(const QString& texto, int ALength);
QString SetaMascaraCPFCNPJ(const QString& texto);
