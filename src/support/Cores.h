#pragma once

#include <QColor>
#include <QString>

// Colours are written as RRGGBB texts; the brand colour is kCorMarca.
class TConverterHexaParaColor
{
public:
    TConverterHexaParaColor() = delete;

    // The Windows colour value R + G*256 + B*65536; raises EErro when a pair is not hexadecimal.
    static quint32 HexToTColor(const QString& sColor);
    static QColor Cor(const QString& sColor);
};

namespace TCores {
inline constexpr auto kMarca = u"1F3156";
inline constexpr auto kDestaque = u"ADC7D5";
inline constexpr auto kDesabilitado = u"D2D2D2";
inline constexpr auto kContorno = u"808080";
inline constexpr auto kFundoPainel = u"EEEEEE";
inline constexpr auto kLinhaPar = u"F0F8FF";
inline constexpr auto kDestaqueRecarregar = u"C5D7E0";
inline constexpr auto kContornoRecarregar = u"4B7A94";
inline constexpr auto kBarraDeProgresso = u"FF8040";
QColor Marca();
QColor De(const char16_t* rrggbb);
} // namespace TCores
