#pragma once

#include <QString>

// The installation's settings, "ConfigOrbitel.ini" in the application folder. A missing file or
// key gives the built-in default, which is the maker's documented value. The token and the
// passwords are never logged or shown.
namespace TConfiguracoes {

inline constexpr auto kArquivo = u"ConfigOrbitel.ini";

QString WebApiHost();
QString WebApiToken();
// Numbers are kept to a range when read: more than the maximum reads as the maximum; a value
// that is not a whole number above zero reads as the default.
inline constexpr int kTempoLimiteMaximoSegundos = 600;
inline constexpr int kPrazoTotalMaximoSegundos = 3600;
// Inactivity allowed in a web API request (default 30 s).
int WebApiTempoLimiteSegundos();
// A web API request's whole time, however steadily the server sends (default 120 s).
int WebApiPrazoTotalSegundos();
QString RepositorioHost();
// Time without a byte received after which a file transfer fails (default 36 s).
int RepositorioTempoLimiteSegundos();
// How many times a transfer that failed on the network is tried again (0 to 3, default 3), and
// the pause before the first of them in milliseconds (default 1000); each later pause is four
// times the one before: 1 s, 4 s, 16 s.
inline constexpr int kNovasTentativasMaximo = 3;
inline constexpr int kPausaEntreTentativasMaximaMs = 60000;
int RepositorioNovasTentativas();
int RepositorioPausaEntreTentativasMs();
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

// Any key, for settings that belong to one subsystem. A settings file over 1 MiB reads as
// absent, and the log says so once.
QString Ler(const QString& secao, const QString& chave, const QString& padrao);
// A whole number in [1, maximo] under the rule above.
int LerInteiro(const QString& secao, const QString& chave, int padrao, int maximo);

} // namespace TConfiguracoes
