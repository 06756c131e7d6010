#pragma once

#include <QSslConfiguration>

// The one TLS configuration of every HTTPS connection the program opens: TLS 1.2 only, the
// peer's certificate always verified, against the system's authorities plus those of the
// [TLS] CertificadosCA setting (a private repository, the local stand-in).
QSslConfiguration ConfiguracaoTLS();
