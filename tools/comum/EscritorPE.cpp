/*
 * Builds a small Windows executable image in memory, with a version resource and no code, and can
 * spoil one chosen field so that readers of such files meet a malformed one. Gerar fills two
 * zeroed buffers, one for headers and relocations and one for the resource section, applies the
 * defect, and only then joins them and cuts the result if asked. Positions inside the resources
 * are fixed constants, while the length of the version block is computed as it is written.
 * GravarComLacuna starts from those bytes and writes them to disk with a gap after the headers.
 */
#include "EscritorPE.h"

#include <QFile>

// Layout: DOS header, "PE\0\0", COFF header, optional header with 16 data directories, then two
// sections as linkers order them: ".rsrc" (file 0x200, RVA 0x1000) and ".reloc" (file 0x400,
// RVA 0x2000), so a size that overruns the resources still lands inside the file. The resource
// tree holds RT_GROUP_ICON (14) before RT_VERSION (16), so a reader that takes the first type
// finds no version; each type has one resource (id 1) in Brazilian Portuguese (0x0416).

namespace {

constexpr int kPosicaoPe = 0x40;
constexpr int kTamanhoDosCabecalhos = 0x200;
constexpr int kPosicaoDosRecursos = 0x200;
// Loaded addresses differ from file positions: resource data at RVA 0x10B0 is at 0x2B0 in the
// file. Data entries hold RVAs, while directory entries hold offsets from the start of the
// section.
constexpr quint32 kRvaDosRecursos = 0x1000;
constexpr int kPosicaoDasRelocacoes = 0x400;
constexpr quint32 kRvaDasRelocacoes = 0x2000;
constexpr int kAlinhamentoDoArquivo = 0x200;
// The high bit of a directory entry says that its offset leads to another directory; without it,
// the offset leads to a data entry.
constexpr quint32 kSubdiretorio = 0x80000000u;

// Positions inside the resource section.
constexpr int kRaiz = 0x00;
// A directory takes 16 bytes plus 8 per entry. The root has two entries and ends at 0x20; the four
// others have one and take 0x18 each, ending at 0x80, where two data entries of 16 bytes follow.
// Adding an entry shifts everything after it.
constexpr int kTipoIcone = 0x20;
constexpr int kTipoVersao = 0x38;
constexpr int kIdiomaIcone = 0x50;
constexpr int kIdiomaVersao = 0x68;
constexpr int kDadosIcone = 0x80;
constexpr int kDadosVersao = 0x90;
constexpr int kConteudoIcone = 0xA0;
constexpr int kBlocoDeVersao = 0xB0;

// A zeroed buffer of fixed size with little-endian writes at given positions. Fields nobody writes
// stay zero, which the headers below rely on. Callers must keep positions inside the buffer.
class TBytes
{
public:
    explicit TBytes(int tamanho) : m_bytes(tamanho, '\0') {}

    void U8(int p, quint8 v) { m_bytes[p] = static_cast<char>(v); }
    void U16(int p, quint16 v)
    {
        U8(p, static_cast<quint8>(v));
        U8(p + 1, static_cast<quint8>(v >> 8));
    }
    void U32(int p, quint32 v)
    {
        U16(p, static_cast<quint16>(v));
        U16(p + 2, static_cast<quint16>(v >> 16));
    }
    void U64(int p, quint64 v)
    {
        U32(p, static_cast<quint32>(v));
        U32(p + 4, static_cast<quint32>(v >> 32));
    }
    // Replaces as many bytes as the text has, so the size does not change. The terminator is not
    // copied; the zeros already there serve, as in the two after "PE".
    void Texto(int p, const char* texto) { m_bytes.replace(p, qstrlen(texto), texto); }
    // Little-endian UTF-16 with its terminating zero; the position after it.
    int TextoLargo(int p, const char* texto)
    {
        for (const char* c = texto;; ++c) {
            U16(p, static_cast<quint16>(static_cast<unsigned char>(*c)));
            p += 2;
            if (*c == '\0') {
                return p;
            }
        }
    }

    QByteArray m_bytes;
};

constexpr int Alinhar4(int valor) { return (valor + 3) & ~3; }

// One node of a version resource: wLength, wValueLength, wType, key, padding; the position of
// its value.
int CabecalhoDoNo(TBytes& b, int p, quint16 tamanhoDoValor, quint16 tipo, const char* chave)
{
    // The first field, the node's total length, is left for BlocoDeVersao, which knows it only
    // after the children are written.
    b.U16(p + 2, tamanhoDoValor);
    b.U16(p + 4, tipo);
    // Padding counts from the node's start. "VS_VERSION_INFO" takes 6 + 32 = 38 bytes, so its
    // value begins at 40. This equals alignment in the section only while nodes start at multiples
    // of 4.
    return Alinhar4(b.TextoLargo(p + 6, chave) - p) + p;
}

// VS_VERSIONINFO with VS_FIXEDFILEINFO and a VarFileInfo child naming the language; its length.
int BlocoDeVersao(TBytes& b, int inicio, const TQuatroNumeros& arquivo, const TQuatroNumeros& produto)
{
    const int fixa = CabecalhoDoNo(b, inicio, 52, 0, "VS_VERSION_INFO");
    b.U32(fixa, 0xFEEF04BDu);
    b.U32(fixa + 4, 0x00010000u); // structure version 1.0
    b.U32(fixa + 8, quint32{arquivo[0]} << 16 | arquivo[1]);
    b.U32(fixa + 12, quint32{arquivo[2]} << 16 | arquivo[3]);
    b.U32(fixa + 16, quint32{produto[0]} << 16 | produto[1]);
    b.U32(fixa + 20, quint32{produto[2]} << 16 | produto[3]);
    b.U32(fixa + 24, 0x3F);         // flags mask
    b.U32(fixa + 32, 0x00040004u);  // VOS_NT_WINDOWS32
    b.U32(fixa + 36, 1);            // VFT_APP
    const int filhos = fixa + 52;

    const int valorDoVar = CabecalhoDoNo(b, filhos, 0, 1, "VarFileInfo");
    const int traducao = CabecalhoDoNo(b, valorDoVar, 4, 0, "Translation");
    b.U32(traducao, 0x04E40416u); // 0x0416, code page 1252
    // All three nodes end at the same place, so each length is that end minus the node's own
    // start: 36, 68 and 160 bytes.
    b.U16(valorDoVar, static_cast<quint16>(traducao + 4 - valorDoVar));
    b.U16(filhos, static_cast<quint16>(traducao + 4 - filhos));
    b.U16(inicio, static_cast<quint16>(traducao + 4 - inicio));
    return traducao + 4 - inicio;
}

void Diretorio(TBytes& b, int p, quint32 nome, quint32 destino)
{
    b.U16(p + 14, 1); // one numbered entry
    b.U32(p + 16, nome);
    b.U32(p + 20, destino);
}

} // namespace

QByteArray TEscritorPE::Gerar() const
{
    TBytes b(kPosicaoDasRelocacoes + kAlinhamentoDoArquivo);

    // DOS header
    b.Texto(0, "MZ");
    b.U32(0x3C, kPosicaoPe);

    // COFF header
    b.Texto(kPosicaoPe, "PE");
    const int coff = kPosicaoPe + 4;
    // The fixed part is 112 bytes in PE32+ and 96 in PE32, plus 16 directories of 8 bytes.
    const int tamanhoOpcional = pe32Mais ? 240 : 224;
    b.U16(coff, maquina != 0 ? maquina : (pe32Mais ? 0x8664 : 0x014C));
    b.U16(coff + 2, 2);
    b.U16(coff + 16, static_cast<quint16>(tamanhoOpcional));
    b.U16(coff + 18, pe32Mais ? 0x0022 : 0x0102);

    // Optional header
    const int opcional = coff + 20;
    b.U16(opcional, pe32Mais ? 0x20B : 0x10B);
    b.U8(opcional + 2, 14);
    // The image base is 8 bytes wide at offset 24 in PE32+, but 4 bytes at offset 28 in PE32.
    if (pe32Mais) {
        b.U64(opcional + 24, 0x140000000ull);
    } else {
        b.U32(opcional + 28, 0x400000);
    }
    b.U32(opcional + 32, 0x1000);                  // section alignment
    b.U32(opcional + 36, kAlinhamentoDoArquivo);   // file alignment
    b.U16(opcional + 40, 6);                       // operating system 6.0
    b.U16(opcional + 48, 6);                       // subsystem 6.0
    b.U32(opcional + 56, kRvaDasRelocacoes + 0x1000); // size of image
    b.U32(opcional + 60, kTamanhoDosCabecalhos);
    b.U16(opcional + 68, subsistema);
    const int quantidadeDeDiretorios = opcional + (pe32Mais ? 108 : 92);
    b.U32(quantidadeDeDiretorios, 16);
    // Skips the 4-byte count and two directories of 8 bytes; resources are number 2. The
    // relocation directory, number 5, is reached from here by adding 3 * 8.
    const int diretorioDeRecursos = quantidadeDeDiretorios + 4 + 2 * 8;

    // Resources
    TBytes r(kAlinhamentoDoArquivo);
    r.U16(kRaiz + 14, 2);
    r.U32(kRaiz + 16, 14);
    r.U32(kRaiz + 20, kSubdiretorio | kTipoIcone);
    r.U32(kRaiz + 24, 16);
    r.U32(kRaiz + 28, kSubdiretorio | kTipoVersao);
    Diretorio(r, kTipoIcone, 1, kSubdiretorio | kIdiomaIcone);
    Diretorio(r, kTipoVersao, 1, kSubdiretorio | kIdiomaVersao);
    Diretorio(r, kIdiomaIcone, 0x0416, kDadosIcone);
    Diretorio(r, kIdiomaVersao, 0x0416, kDadosVersao);
    r.U32(kDadosIcone, kRvaDosRecursos + kConteudoIcone);
    r.U32(kDadosIcone + 4, 16);
    r.U16(kConteudoIcone + 2, 1); // an icon group with no icons
    // Written before the sizes are filled in, since the data entry, the directory and the section
    // all need the length it returns: 0xB0 + 160 = 336 bytes used of 512.
    const int tamanhoDoBloco = BlocoDeVersao(r, kBlocoDeVersao, versaoDoArquivo, versaoDoProduto);
    r.U32(kDadosVersao, kRvaDosRecursos + kBlocoDeVersao);
    r.U32(kDadosVersao + 4, static_cast<quint32>(tamanhoDoBloco));
    const int tamanhoDosRecursos = kBlocoDeVersao + tamanhoDoBloco;
    b.U32(diretorioDeRecursos, kRvaDosRecursos);
    b.U32(diretorioDeRecursos + 4, static_cast<quint32>(tamanhoDosRecursos));

    // Section table
    const int secao = opcional + tamanhoOpcional;
    b.Texto(secao, ".rsrc");
    b.U32(secao + 8, static_cast<quint32>(tamanhoDosRecursos));
    b.U32(secao + 12, kRvaDosRecursos);
    b.U32(secao + 16, kAlinhamentoDoArquivo);
    b.U32(secao + 20, kPosicaoDosRecursos);
    b.U32(secao + 36, 0x40000040u); // initialised data, readable
    const int relocacoes = secao + 40;
    b.Texto(relocacoes, ".reloc");
    b.U32(relocacoes + 8, 12);
    b.U32(relocacoes + 12, kRvaDasRelocacoes);
    b.U32(relocacoes + 16, kAlinhamentoDoArquivo);
    b.U32(relocacoes + 20, kPosicaoDasRelocacoes);
    b.U32(relocacoes + 36, 0x42000040u); // initialised data, discardable, readable
    b.U32(diretorioDeRecursos + 3 * 8, kRvaDasRelocacoes);
    b.U32(diretorioDeRecursos + 3 * 8 + 4, 12);
    // one block of base relocations for the page at 0x1000, holding two entries
    b.U32(kPosicaoDasRelocacoes, 0x1000);
    b.U32(kPosicaoDasRelocacoes + 4, 12);
    // The top four bits are the type, 3, and the rest is the offset in the page: 0x1010 and
    // 0x1020.
    b.U16(kPosicaoDasRelocacoes + 8, 0x3010);
    b.U16(kPosicaoDasRelocacoes + 10, 0x3020);

    const int chave = kBlocoDeVersao + 6;
    const int fixa = kBlocoDeVersao + 40;
    // Applied to a complete, consistent image, so the chosen defect is the only thing wrong with
    // it. It must come before the join below, because changes to the resource buffer would no
    // longer reach the file.
    switch (defeito) {
    case TDefeitoPE::Nenhum: break;
    case TDefeitoPE::SemRecursoDeVersao: r.U32(kRaiz + 24, 17); break;
    case TDefeitoPE::CabecalhoPeForaDoArquivo: b.U32(0x3C, 0xFFFFFFF0u); break;
    case TDefeitoPE::MagicoDesconhecido: b.U16(opcional, 0x107); break;
    case TDefeitoPE::PoucosDiretoriosDeDados: b.U32(quantidadeDeDiretorios, 2); break;
    case TDefeitoPE::CabecalhoOpcionalCurto:
        // The header now ends in the middle of the resource directory, after its address and
        // before its size.
        b.U16(coff + 16, static_cast<quint16>(diretorioDeRecursos - opcional + 4));
        break;
    case TDefeitoPE::SecoesDemais: b.U16(coff + 2, 0xFFFF); break;
    case TDefeitoPE::DadosDaSecaoForaDoArquivo: b.U32(secao + 20, 0xFFFFFE00u); break;
    case TDefeitoPE::TamanhoBrutoAlemDoArquivo: b.U32(secao + 16, 0x10000); break;
    case TDefeitoPE::RecursosForaDasSecoes: b.U32(diretorioDeRecursos, 0x5000); break;
    // 0x300 is more than the section's 0x200 bytes but still ends inside the file, at 0x500.
    case TDefeitoPE::TamanhoDosRecursosAlemDaSecao: b.U32(diretorioDeRecursos + 4, 0x300); break;
    case TDefeitoPE::EntradasDemais: r.U16(kRaiz + 14, 0xFFFF); break;
    case TDefeitoPE::CicloAteARaiz: r.U32(kRaiz + 28, kSubdiretorio | kRaiz); break;
    case TDefeitoPE::IdiomaApontaParaSiMesmo: r.U32(kIdiomaVersao + 20, kSubdiretorio | kIdiomaVersao); break;
    case TDefeitoPE::EntradaDeDadosForaDosRecursos: r.U32(kIdiomaVersao + 20, 0x7FFFFFF0u); break;
    case TDefeitoPE::RvaDosDadosForaDoArquivo: r.U32(kDadosVersao, 0x00100000u); break;
    // Adding the 160 bytes of the block to this address overflows 32 bits and gives 0x90, which
    // looks small to a careless range test.
    case TDefeitoPE::RvaDosDadosDaAVolta: r.U32(kDadosVersao, 0xFFFFFFF0u); break;
    case TDefeitoPE::TamanhoDosDadosAlemDaSecao: r.U32(kDadosVersao + 4, 0x200); break;
    case TDefeitoPE::BlocoMaiorQueOsDados:
        r.U16(kBlocoDeVersao, static_cast<quint16>(tamanhoDoBloco + 4));
        break;
    // Less than the 92 bytes that the node header and its fixed value need.
    case TDefeitoPE::BlocoCurto: r.U16(kBlocoDeVersao, 60); break;
    case TDefeitoPE::ValorCurto: r.U16(kBlocoDeVersao + 2, 48); break;
    // Replaces the last letter of the key, the fifteenth, and keeps its length.
    case TDefeitoPE::ChaveErrada: r.U16(chave + 2 * 14, 'X'); break;
    case TDefeitoPE::AssinaturaErrada: r.U32(fixa, 0xFEEF04BEu); break;
    }

    QByteArray arquivo = b.m_bytes;
    arquivo.replace(kPosicaoDosRecursos, r.m_bytes.size(), r.m_bytes);
    // A negative value means no cut; a value beyond the end changes nothing.
    if (truncarEm >= 0) {
        arquivo.truncate(truncarEm);
    }
    return arquivo;
}

// Moves everything after the headers by the given number of bytes. Returns false when the image
// was cut shorter than its headers, before touching the disk, or when any write fails.
bool TEscritorPE::GravarComLacuna(const QString& caminho, quint32 lacuna) const
{
    QByteArray bytes = Gerar();
    if (bytes.size() < kTamanhoDosCabecalhos) {
        return false;
    }
    auto u16 = [&bytes](int p) { return quint16(quint8(bytes[p]) | quint8(bytes[p + 1]) << 8); };
    TBytes cabecalhos(kTamanhoDosCabecalhos);
    cabecalhos.m_bytes = bytes.left(kTamanhoDosCabecalhos);
    // Every section's raw data moves by the gap.
    const int coff = kPosicaoPe + 4;
    const int tabela = coff + 20 + u16(coff + 16);
    // Only file positions move; loaded addresses stay. With a gap of 0x10000, .rsrc goes from
    // 0x200 to 0x10200 and .reloc from 0x400 to 0x10400.
    for (int i = 0; i < u16(coff + 2); ++i) {
        const int campo = tabela + i * 40 + 20;
        const quint32 posicao = quint32(quint8(bytes[campo])) | quint32(quint8(bytes[campo + 1])) << 8 |
                                quint32(quint8(bytes[campo + 2])) << 16 | quint32(quint8(bytes[campo + 3])) << 24;
        cabecalhos.U32(campo, posicao + lacuna);
    }
    QFile arquivo(caminho);
    // Seeking past the end and then writing makes the gap read as zeros, without holding it in
    // memory.
    return arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           arquivo.write(cabecalhos.m_bytes) == kTamanhoDosCabecalhos &&
           arquivo.seek(qint64{kTamanhoDosCabecalhos} + lacuna) &&
           arquivo.write(bytes.mid(kTamanhoDosCabecalhos)) == bytes.size() - kTamanhoDosCabecalhos;
}
