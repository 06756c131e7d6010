/*
 * Builds a small ELF image in memory from the chosen word size, byte order, file type, machine and
 * versions, optionally with one damaged field. Gerar appends the parts in file order to a growing
 * buffer, notes each offset as it passes, and goes back to overwrite fields whose values become
 * known only later. The requested defect is patched in last, over an otherwise finished image, so
 * no patch changes the file's length or moves its parts.
 */
#include "EscritorELF.h"

// Layout: ELF header, one PT_NOTE program header, a GNU ABI-tag note followed by ours (the
// segment covers both, so a reader must walk past the first), the section-name table, then the
// section headers: null, .note.ABI-tag, .note.orbitel.versao, .shstrtab.

namespace {

class TBytes
{
public:
    explicit TBytes(bool ordemGrande) : m_ordemGrande(ordemGrande) {}

    int Tamanho() const { return static_cast<int>(m_bytes.size()); }
    // Pads with zeros up to a multiple of alinhamento, which must not be zero.
    void Alinhar(int alinhamento)
    {
        while (m_bytes.size() % alinhamento != 0) {
            m_bytes.append('\0');
        }
    }
    void Texto(const char* texto, int tamanho) { m_bytes.append(texto, tamanho); }
    // Writes the low bytes of valor in the chosen order; higher bits are dropped. 0x0102 in two
    // bytes gives 01 02 when big-endian and 02 01 otherwise.
    void Numero(quint64 valor, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            const int deslocamento = m_ordemGrande ? 8 * (bytes - 1 - i) : 8 * i;
            m_bytes.append(static_cast<char>((valor >> deslocamento) & 0xFF));
        }
    }
    void U16(quint64 v) { Numero(v, 2); }
    void U32(quint64 v) { Numero(v, 4); }
    void Endereco(bool de64, quint64 v) { Numero(v, de64 ? 8 : 4); }
    // Overwrites exactly as many bytes as it writes, so offsets recorded earlier stay valid. The
    // range must already exist in the buffer.
    void Em(int p, quint64 valor, int bytes)
    {
        TBytes parte(m_ordemGrande);
        parte.Numero(valor, bytes);
        m_bytes.replace(p, bytes, parte.m_bytes);
    }

    QByteArray m_bytes;

private:
    bool m_ordemGrande;
};

} // namespace

QByteArray TEscritorELF::Gerar() const
{
    const int tamanhoDoCabecalho = de64 ? 64 : 52;
    const int tamanhoDoSegmento = de64 ? 56 : 32;
    const int tamanhoDaSecao = de64 ? 64 : 40;
    TBytes b(ordemGrande);

    b.Texto("\x7F" "ELF", 4);
    b.Numero(de64 ? 2 : 1, 1);
    b.Numero(ordemGrande ? 2 : 1, 1);
    b.Numero(1, 1);
    // Fills the identification up to its fixed 16 bytes: 4 + 3 + 9. The explicit length is what
    // lets the zeros through.
    b.Texto("\0\0\0\0\0\0\0\0\0", 9);
    b.U16(tipo);
    b.U16(maquina != 0 ? maquina : (de64 ? 62 : (ordemGrande ? 8 : 3))); // x86-64, MIPS, i386
    b.U32(1);
    b.Endereco(de64, 0);            // entry
    // Both table offsets start as zero and stay zero when their table is left out.
    const int posicaoDosSegmentos = b.Tamanho();
    b.Endereco(de64, 0);
    const int posicaoDasSecoes = b.Tamanho();
    b.Endereco(de64, 0);
    b.U32(0);
    b.U16(static_cast<quint64>(tamanhoDoCabecalho));
    b.U16(static_cast<quint64>(tamanhoDoSegmento));
    b.U16(comSegmento ? 1 : 0);
    b.U16(static_cast<quint64>(tamanhoDaSecao));
    b.U16(comSecoes ? 4 : 0);
    const int indiceDosNomes = b.Tamanho();
    b.U16(comSecoes ? 3 : 0);

    int programa = 0;
    if (comSegmento) {
        b.Em(posicaoDosSegmentos, static_cast<quint64>(b.Tamanho()), de64 ? 8 : 4);
        programa = b.Tamanho();
        // Only reserves the space, since the end of the notes is not known yet.
        b.m_bytes.append(tamanhoDoSegmento, '\0');
    }

    // A note starts with its name size, description size and type. This one takes 12 + 4 + 16 = 32
    // bytes, so in a 64-bit file with a segment it starts at 120 and ours at 152.
    const int notaGnu = b.Tamanho();
    b.U32(4);
    b.U32(16);
    b.U32(1);
    b.Texto("GNU", 4);
    b.U32(0);
    b.U32(3);
    b.U32(2);
    b.U32(0);
    const int nota = b.Tamanho();
    b.U32(8);
    b.U32(16);
    b.U32(1);
    // The length of 8 includes the terminating zero, which the name size counts too.
    b.Texto(defeito == TDefeitoELF::NomeDiferente ? "Orbitex" : "Orbitel", 8);
    // The version numbers are little-endian even in a big-endian file. Together they must fill the
    // 16 bytes declared above, that is, eight numbers.
    TBytes numeros(false);
    for (const auto& versao : {versaoDoArquivo, versaoDoProduto}) {
        for (const quint16 n : versao) {
            numeros.U16(n);
        }
    }
    b.m_bytes.append(numeros.m_bytes);
    const int fimDasNotas = b.Tamanho();

    if (comSegmento) {
        const int p = programa;
        b.Em(p, 4, 4); // PT_NOTE
        // The two classes order these fields differently: the flags come second in 64-bit and next
        // to last in 32-bit.
        if (de64) {
            b.Em(p + 4, 4, 4);        // readable
            b.Em(p + 8, static_cast<quint64>(notaGnu), 8);
            b.Em(p + 16, static_cast<quint64>(notaGnu), 8);
            b.Em(p + 32, static_cast<quint64>(fimDasNotas - notaGnu), 8);
            b.Em(p + 40, static_cast<quint64>(fimDasNotas - notaGnu), 8);
            b.Em(p + 48, 4, 8);
        } else {
            b.Em(p + 4, static_cast<quint64>(notaGnu), 4);
            b.Em(p + 8, static_cast<quint64>(notaGnu), 4);
            b.Em(p + 16, static_cast<quint64>(fimDasNotas - notaGnu), 4);
            b.Em(p + 20, static_cast<quint64>(fimDasNotas - notaGnu), 4);
            b.Em(p + 24, 4, 4);
            b.Em(p + 28, 4, 4);
        }
    }

    int secoes = 0;
    if (comSecoes) {
        const int nomes = b.Tamanho();
        static const char kNomes[] = "\0.note.ABI-tag\0.note.orbitel.versao\0.shstrtab";
        b.Texto(kNomes, sizeof kNomes);
        // Taken before the padding, so the section's size covers the names alone.
        const int fimDosNomes = b.Tamanho();
        b.Alinhar(8);
        secoes = b.Tamanho();
        b.Em(posicaoDasSecoes, static_cast<quint64>(secoes), de64 ? 8 : 4);
        struct Secao
        {
            quint32 nome, tipo;
            int inicio, fim, alinhamento;
        };
        // The first column is an offset into kNomes: 1 + 13 characters + a zero gives 15, and 15 +
        // 20 + a zero gives 36.
        const Secao lista[] = {{0, 0, 0, 0, 0},
                               {1, 7, notaGnu, nota, 4},
                               {15, 7, nota, fimDasNotas, 4},
                               {36, 3, nomes, fimDosNomes, 1}};
        for (const Secao& s : lista) {
            b.U32(s.nome);
            b.U32(s.tipo);
            b.Endereco(de64, s.tipo == 7 ? 2 : 0); // allocated
            b.Endereco(de64, s.tipo == 7 ? static_cast<quint64>(s.inicio) : 0);
            b.Endereco(de64, static_cast<quint64>(s.inicio));
            b.Endereco(de64, static_cast<quint64>(s.fim - s.inicio));
            b.U32(0);
            b.U32(0);
            b.Endereco(de64, static_cast<quint64>(s.alinhamento));
            b.Endereco(de64, 0);
        }
    }

    const int posicao = de64 ? 8 : 4;
    // File offset field of the third section header, our note's. It is meaningful only with
    // comSecoes set, just as programa needs comSegmento.
    const int secaoDaNota = secoes + 2 * tamanhoDaSecao + (de64 ? 24 : 16);
    switch (defeito) {
    case TDefeitoELF::Nenhum:
    case TDefeitoELF::NomeDiferente: break;
    case TDefeitoELF::TipoDiferente: b.Em(nota + 8, 2, 4); break;
    // Only the declared size shrinks; the 16 bytes stay in place.
    case TDefeitoELF::DescricaoCurta: b.Em(nota + 4, 8, 4); break;
    // Rounding this size up to a multiple of 4 in 32 bits wraps to 0.
    case TDefeitoELF::TamanhoDoNomeEnorme: b.Em(nota, 0xFFFFFFFFu, 4); break;
    case TDefeitoELF::TamanhoDaDescricaoEnorme: b.Em(nota + 4, 0xFFFFFFF0u, 4); break;
    case TDefeitoELF::SecoesForaDoArquivo: b.Em(posicaoDasSecoes, 0xFFFFFF00u, posicao); break;
    case TDefeitoELF::IndiceDosNomesInvalido: b.Em(indiceDosNomes, 99, 2); break;
    case TDefeitoELF::NotaForaDoArquivo: b.Em(secaoDaNota, 0xFFFFFF00u, posicao); break;
    case TDefeitoELF::SegmentoForaDoArquivo: b.Em(programa + (de64 ? 8 : 4), 0xFFFFFF00u, posicao); break;
    // Offset plus size wraps around to 8, so a bounds check that adds them in the field's own
    // width sees an end inside the file.
    case TDefeitoELF::SegmentoDaAVolta:
        b.Em(programa + (de64 ? 8 : 4), 0x10, posicao);
        b.Em(programa + (de64 ? 32 : 16), de64 ? 0xFFFFFFFFFFFFFFF8ull : 0xFFFFFFF8u, posicao);
        break;
    }
    return b.m_bytes;
}
