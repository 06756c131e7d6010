#include "ConfiguracaoTLS.h"

#include "support/Configuracoes.h"

#include <QSslCertificate>

QSslConfiguration ConfiguracaoTLS(bool repositorio)
{
    QSslConfiguration configuracao = QSslConfiguration::defaultConfiguration();
    configuracao.setProtocol(repositorio ? QSsl::TlsV1_2OrLater : QSsl::TlsV1_2);
    configuracao.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extras = TConfiguracoes::CertificadosCA();
    if (!extras.isEmpty()) {
        QList<QSslCertificate> autoridades = configuracao.caCertificates();
        autoridades += QSslCertificate::fromPath(extras, QSsl::Pem);
        configuracao.setCaCertificates(autoridades);
    }
    return configuracao;
}
