#include "Cores.h"

#include "escrita/Excecoes.h"

quint32 TConverterHexaParaColor::HexToTColor(const QString& sColor)
{
    quint32 componentes[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QString par = sColor.mid(i * 2, 2);
        componentes[i] = par.size() == 2 ? par.toUInt(&ok, 16) : 0;
        // toUInt accepts a sign, so "+F" would otherwise pass as a pair.
        if (!ok || par.startsWith(QLatin1Char('+')) || par.startsWith(QLatin1Char('-'))) {
            throw EErro(QStringLiteral("'%1' não é um valor hexadecimal válido.").arg(par));
        }
    }
    // "1F3156" gives 31 + 49*256 + 86*65536 = 5648671, with red in the lowest byte.
    return componentes[0] + componentes[1] * 256 + componentes[2] * 65536;
}

QColor TConverterHexaParaColor::Cor(const QString& sColor)
{
    const quint32 valor = HexToTColor(sColor);
    return QColor(static_cast<int>(valor & 0xFF), static_cast<int>((valor >> 8) & 0xFF), static_cast<int>((valor >> 16) & 0xFF));
}

namespace TCores {
QColor De(const char16_t* rrggbb) { return TConverterHexaParaColor::Cor(QString::fromUtf16(rrggbb)); }
QColor Marca() { return De(kMarca); }
} // namespace TCores
