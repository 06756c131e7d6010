#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line, read once; nothing is read from standard input.
struct TOpcoesDoConsole
{
    QString comando;
    QStringList argumentos;
    QString numero;
    std::optional<QString> senha;
    std::optional<int> aguardarSegundos; // --aguardar
    std::optional<int> limite;           // --limite
    bool ajuda = false;
    bool testar = false;                 // backup --testar

    static constexpr int kAguardarPadraoSegundos = 600;
    static constexpr int kAguardarMaximoSegundos = 86400;

    // Empty `erro` when the line reads; the options each command accepts are checked too.
    static TOpcoesDoConsole Ler(const QStringList& argumentos, QString& erro);
};

QString TextoDeAjuda();
