// Release notes arrive with the modules' files and are opened with a click: any bytes must read
// into a document without crashing, hanging or growing without bound. Laying the document out is
// left to the tests that replay this corpus: with fonts to look up it would make each run a
// hundred times slower and fuzz Qt rather than the reader.
#include "formatos/LeitorRtf.h"

#include <QByteArray>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const QByteArray bytes(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    QTextDocument documento;
    TLeitorRtf::Carregar(bytes, documento);
    // Never more characters than the limit, and for rich text never more than bytes read: every
    // character of the document stands for at least one byte of the file.
    const int caracteres = documento.characterCount();
    if (caracteres > TLeitorRtf::kCaracteresMaximos + 1 || (TLeitorRtf::EhRtf(bytes) && caracteres > bytes.size() + 1)) {
        __builtin_trap();
    }
    return 0;
}
