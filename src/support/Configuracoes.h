#pragma once

#include <QString>

// The installation's settings, "ConfigOrbitel.ini" in the application folder. A missing file or
// key gives the built-in default, which is the maker's documented value. The token and the
// passwords are never logged or shown.
namespace TConfiguracoes {

inline constexpr auto kArquivo = u"ConfigOrbitel.ini";

QString WebApiHost();
QString WebApiToken();
int WebApiTempoLimiteSegundos();
QString RepositorioHost();
// Time without a byte received after which a file transfer fails.
int RepositorioTempoLimiteSegundos();
// Absolute path of the list of file-name fragments that downloads skip in the Zentra web
// environment. Default: C:\Supervisor\ListaArquivosIgnoradosOb.txt on Windows, the file
// ListaArquivosIgnoradosOb.txt in the user's configuration folder elsewhere.
QString ListaArquivosIgnorados();
// Absolute path of the extra trusted CA certificates (PEM); empty when none is set.
QString CertificadosCA();
QString SenhaPadraoBanco();
QString SenhaModularBanco();
QString SenhaODBCBanco();
QString FormatoData();
QString FormatoHora();
QString FormatoDataLonga();

// Any key, for settings that belong to one subsystem.
QString Ler(const QString& secao, const QString& chave, const QString& padrao);

} // namespace TConfiguracoes
