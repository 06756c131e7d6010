#pragma once

#include "Interrupcao.h"

#include <QString>

namespace TTextosConexao {
inline constexpr auto kArquivo = u"ConfigConexaoDB.ini";
inline constexpr auto kDriverFirebird = u"FB";
} // namespace TTextosConexao

// The connection to the local database as the maker's systems describe it: "ConfigConexaoDB.ini"
// in the application folder, one Name=Value line per parameter, each line enciphered on its own
// by the maker's text-coding library. Orbitel only reads it. Senha is never logged or shown.
struct TConfiguradorDB
{
    QString BancoDeDados;
    QString DriverID;
    QString Usuario;
    QString Senha;
    QString Porta;
    QString Servidor;

    // Fills the six fields from the file; leaves them as they are when there is no such file or
    // no line of it deciphers to any text. Once a line does, a parameter the file lacks gives an
    // empty field. False when the file is absent, or over 1 MiB (ignored as absent, one log
    // line). Raises EErro when the file cannot be read or the library is missing, EInterrompido
    // when `interromper` is set meanwhile.
    bool CarregaArquivoConfiguracao(const QString& aArquivo, const TSinalDeInterrupcao* interromper = nullptr);

    static QString CaminhoPadrao();
};
