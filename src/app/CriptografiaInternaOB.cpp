#include "CriptografiaInternaOB.h"

#include "escrita/Excecoes.h"

namespace {
quint16 ProximaChave(quint8 cifrado, quint16 chave)
{
    // The largest sum, 255 + 65535, times the multiplier still fits in 32 bits, so only the final
    // mask cuts the key.
    return static_cast<quint16>((static_cast<quint32>(cifrado + chave) * TCriptografiaInternaOB::kMultiplicador +
                                 TCriptografiaInternaOB::kSoma) & 0xFFFFu);
}

int ValorHexa(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}
} // namespace

QString TCriptografiaInternaOB::Encriptar(const QString& ATexto, quint16 AChave)
{
    const QByteArray claro = ATexto.toUtf8();
    QString saida;
    saida.reserve(claro.size() * 2);
    quint16 chave = AChave;
    for (const char byte : claro) {
        // With key 0x1234, 'A' (0x41) XOR 0x12 gives 0x53, written "53"; the next key is 0xCC4B.
        const auto cifrado = static_cast<quint8>(static_cast<quint8>(byte) ^ (chave >> 8));
        saida += QStringLiteral("%1").arg(cifrado, 2, 16, QLatin1Char('0')).toUpper();
        chave = ProximaChave(cifrado, chave);
    }
    return saida;
}

QString TCriptografiaInternaOB::Descriptar(const QString& ATexto, quint16 AChave)
{
    const QString texto = ATexto.toUpper();
    QByteArray claro;
    claro.reserve(texto.size() / 2);
    quint16 chave = AChave;
    for (qsizetype i = 0; i + 1 < texto.size(); i += 2) {
        const int alto = ValorHexa(texto[i]);
        const int baixo = ValorHexa(texto[i + 1]);
        if (alto < 0 || baixo < 0) {
            throw EErro(QStringLiteral("'%1' não é um valor hexadecimal válido.").arg(texto.mid(i, 2)));
        }
        const auto cifrado = static_cast<quint8>(alto * 16 + baixo);
        claro.append(static_cast<char>(cifrado ^ (chave >> 8)));
        chave = ProximaChave(cifrado, chave);
    }
    return QString::fromUtf8(claro);
}
