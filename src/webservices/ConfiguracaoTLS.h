#pragma once

#include <QSslConfiguration>

// The TLS configuration of every HTTPS connection the program opens: the peer's certificate
// always verified, against the system's authorities plus those of the [TLS] CertificadosCA
// setting (a private repository, the local stand-in). The web API takes TLS 1.2 only; the file
// repository (`repositorio`) TLS 1.2 or later, so one that speaks TLS 1.3 alone still serves.
QSslConfiguration ConfiguracaoTLS(bool repositorio = false);
