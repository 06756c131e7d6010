#pragma once

// What the demo catalogue publishes: a business suite of seven modules for one customer.

#include "comum/EscritorPE.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

inline constexpr auto kEmpresa = u"Vantora";
inline constexpr auto kMarca = u"VT";
// A CNPJ whose check digits hold, and the demo customer's password. Both are printed by the demo
// and written in the README: this customer exists only in the demo catalogue.
inline constexpr auto kNumeroDoCliente = u"34567892000129";
inline constexpr auto kNumeroMascarado = u"34.567.892/0001-29";
inline constexpr auto kSenhaDoCliente = u"pao-quente-2026";

struct TArquivoDeApoio
{
    QString pasta; // below EXE in the repository and below the application folder, "/" between parts
    QString nome;
    QByteArray conteudo;
};

struct TModuloDeDemonstracao
{
    QString codigo;
    QString nome;
    TQuatroNumeros publicada;
    // The version in the customer's folder; none: not installed.
    std::optional<TQuatroNumeros> instalada;
    // The version published for this customer alone, from EXES_ESPECIFICOS.
    std::optional<TQuatroNumeros> especifica;
    bool demorado = false;
    int diasDesdeAPublicacao = 0;
    std::vector<TArquivoDeApoio> apoio;
    QStringList novidades;
};

const std::vector<TModuloDeDemonstracao>& ModulosDeDemonstracao();

// The "dados" of the sign-in answer, without the products.
QJsonObject DadosDoCliente(const QDate& hoje);

// Release notes as a word processor saves them: Windows-1252 with \'xx escapes, a font and a
// colour table, a heading and a list.
QByteArray NotasDeVersao(const TModuloDeDemonstracao& modulo, const QString& versao, const QDate& publicacao);

// The tables and rows of the demo's small database.
QString SqlDoBanco();
