#include "VersaoExecutavel.h"

#include <cstring>

// Every position here is a 64-bit number checked against the size of the bytes before anything is
// read: the 32-bit offsets and sizes of both formats, added together, cannot wrap around in 64
// bits, and a region is accepted only when it lies whole inside the bytes it was taken from.
// Every loop is bounded by a count that was itself checked against the bytes it walks. Bytes are
// fetched from the source a few at a time, where they are needed: the headers, the tables and the
// version, never the rest of the file.

namespace Plataforma {

namespace {

using Pos = std::uint64_t;

enum class Ordem { Pequena, Grande };

// A source that failed to give bytes it said it had (the file shrank, a read error): the reading
// ends, and the answer is "no version".
struct FalhaDaFonte
{
};

// A window on the bytes of a source; every read outside it answers empty.
class Trecho
{
public:
    Trecho(FonteDeBytes& fonte, Pos inicio, Pos tamanho, Ordem ordem = Ordem::Pequena)
        : m_fonte(&fonte), m_inicio(inicio), m_tamanho(tamanho), m_ordem(ordem)
    {
    }

    Pos Tamanho() const { return m_tamanho; }
    Trecho ComOrdem(Ordem ordem) const { return Trecho(*m_fonte, m_inicio, m_tamanho, ordem); }

    bool Contem(Pos inicio, Pos quantos) const
    {
        return inicio <= m_tamanho && quantos <= m_tamanho - inicio;
    }

    std::optional<Trecho> Parte(Pos inicio, Pos quantos) const
    {
        if (!Contem(inicio, quantos)) {
            return std::nullopt;
        }
        return Trecho(*m_fonte, m_inicio + inicio, quantos, m_ordem);
    }

    bool Igual(Pos inicio, const void* esperado, Pos quantos) const
    {
        if (!Contem(inicio, quantos)) {
            return false;
        }
        const auto* bytes = static_cast<const unsigned char*>(esperado);
        unsigned char lidos[64];
        for (Pos feito = 0; feito < quantos;) {
            const Pos parte = quantos - feito < sizeof lidos ? quantos - feito : Pos{sizeof lidos};
            Copiar(inicio + feito, lidos, parte);
            if (std::memcmp(lidos, bytes + feito, parte) != 0) {
                return false;
            }
            feito += parte;
        }
        return true;
    }

    std::optional<std::uint8_t> U8(Pos p) const { return Numero<std::uint8_t>(p); }
    std::optional<std::uint16_t> U16(Pos p) const { return Numero<std::uint16_t>(p); }
    std::optional<std::uint32_t> U32(Pos p) const { return Numero<std::uint32_t>(p); }
    std::optional<std::uint64_t> U64(Pos p) const { return Numero<std::uint64_t>(p); }

    // The version numbers of both formats are little endian whatever the file's byte order.
    std::optional<std::uint16_t> U16Pequeno(Pos p) const { return ComOrdem(Ordem::Pequena).U16(p); }

private:
    // Only ever called for a range inside the window, which lies inside the source.
    void Copiar(Pos p, unsigned char* destino, Pos quantos) const
    {
        if (!m_fonte->Ler(m_inicio + p, destino, static_cast<std::size_t>(quantos))) {
            throw FalhaDaFonte{};
        }
    }

    template <typename T> std::optional<T> Numero(Pos p) const
    {
        if (!Contem(p, sizeof(T))) {
            return std::nullopt;
        }
        unsigned char bytes[sizeof(T)];
        Copiar(p, bytes, sizeof(T));
        T valor = 0;
        for (Pos i = 0; i < sizeof(T); ++i) {
            const Pos indice = m_ordem == Ordem::Pequena ? i : sizeof(T) - 1 - i;
            valor = static_cast<T>(valor | static_cast<T>(static_cast<T>(bytes[indice]) << (8 * i)));
        }
        return valor;
    }

    FonteDeBytes* m_fonte;
    Pos m_inicio;
    Pos m_tamanho;
    Ordem m_ordem;
};

class FonteEmMemoria final : public FonteDeBytes
{
public:
    FonteEmMemoria(const unsigned char* dados, std::size_t tamanho) : m_dados(dados), m_tamanho(tamanho) {}

    std::uint64_t Tamanho() const override { return m_tamanho; }

    bool Ler(std::uint64_t inicio, void* destino, std::size_t quantos) override
    {
        if (inicio > m_tamanho || quantos > m_tamanho - inicio) {
            return false;
        }
        if (quantos != 0) {
            std::memcpy(destino, m_dados + inicio, quantos);
        }
        return true;
    }

private:
    const unsigned char* m_dados;
    std::size_t m_tamanho;
};

constexpr Pos Alinhar(Pos valor, Pos alinhamento)
{
    return (valor + alinhamento - 1) / alinhamento * alinhamento;
}

NumerosDeVersao DeDuasPalavras(std::uint32_t maisSignificativa, std::uint32_t menosSignificativa)
{
    return {static_cast<std::uint16_t>(maisSignificativa >> 16),
            static_cast<std::uint16_t>(maisSignificativa & 0xFFFF),
            static_cast<std::uint16_t>(menosSignificativa >> 16),
            static_cast<std::uint16_t>(menosSignificativa & 0xFFFF)};
}

// ---- PE ----

namespace pe {

constexpr std::uint16_t kAssinaturaDos = 0x5A4D; // "MZ"
constexpr Pos kPosicaoDoCabecalhoPe = 0x3C;
constexpr std::uint32_t kAssinaturaPe = 0x00004550; // "PE\0\0"
constexpr Pos kTamanhoDoCabecalhoCoff = 20;
constexpr std::uint16_t kMagicoPe32 = 0x10B;
constexpr std::uint16_t kMagicoPe32Mais = 0x20B;
constexpr Pos kQuantidadeDeDiretoriosPe32 = 92;
constexpr Pos kQuantidadeDeDiretoriosPe32Mais = 108;
constexpr std::uint32_t kDiretorioDeRecursos = 2;
constexpr Pos kTamanhoDaSecao = 40;
constexpr std::uint32_t kTipoVersao = 16; // RT_VERSION
constexpr std::uint32_t kBitAlto = 0x80000000u;
constexpr Pos kTamanhoDoDiretorio = 16;
constexpr Pos kTamanhoDaEntrada = 8;
constexpr Pos kTamanhoDaEntradaDeDados = 16;
constexpr std::uint32_t kAssinaturaFixa = 0xFEEF04BDu;
constexpr Pos kTamanhoDaInformacaoFixa = 52;
// L"VS_VERSION_INFO" with its terminating zero, little-endian UTF-16.
constexpr char kChave[] = "VS_VERSION_INFO";
constexpr Pos kInicioDaChave = 6;

class Secoes
{
public:
    Secoes(const Trecho& arquivo, Pos tabela, std::uint16_t quantidade)
        : m_arquivo(arquivo), m_tabela(tabela), m_quantidade(quantidade)
    {
    }

    // The bytes at [rva, rva + tamanho) as the loader would place them, taken from the raw data of
    // the first section whose loaded extent holds `rva`. A section whose raw data is not wholly
    // in the file is not trusted for anything; a range that leaves the section is refused.
    std::optional<Trecho> Mapear(std::uint32_t rva, std::uint32_t tamanho) const
    {
        for (Pos i = 0; i < m_quantidade; ++i) {
            const Pos secao = m_tabela + i * kTamanhoDaSecao;
            const auto tamanhoVirtual = m_arquivo.U32(secao + 8);
            const auto enderecoVirtual = m_arquivo.U32(secao + 12);
            const auto tamanhoBruto = m_arquivo.U32(secao + 16);
            const auto posicaoBruta = m_arquivo.U32(secao + 20);
            if (!tamanhoVirtual || !enderecoVirtual || !tamanhoBruto || !posicaoBruta) {
                return std::nullopt;
            }
            const Pos extensao = *tamanhoVirtual != 0 ? *tamanhoVirtual : *tamanhoBruto;
            if (rva < *enderecoVirtual || Pos{rva} - *enderecoVirtual >= extensao) {
                continue;
            }
            if (!m_arquivo.Contem(*posicaoBruta, *tamanhoBruto)) {
                return std::nullopt;
            }
            const Pos deslocamento = Pos{rva} - *enderecoVirtual;
            const Pos disponivel = extensao < *tamanhoBruto ? extensao : Pos{*tamanhoBruto};
            if (deslocamento > disponivel || tamanho > disponivel - deslocamento) {
                return std::nullopt;
            }
            return m_arquivo.Parte(Pos{*posicaoBruta} + deslocamento, tamanho);
        }
        return std::nullopt;
    }

private:
    const Trecho& m_arquivo;
    Pos m_tabela;
    Pos m_quantidade;
};

struct Entrada
{
    std::uint32_t nome;
    std::uint32_t dados;
};

// The directory at `posicao` of the resource tree: its named entries come first, then the numbered
// ones. `indice` counts from the first entry; empty when there is no such entry.
std::optional<Entrada> EntradaDoDiretorio(const Trecho& recursos, Pos posicao, Pos indice, bool soNumeradas)
{
    const auto nomeadas = recursos.U16(posicao + 12);
    const auto numeradas = recursos.U16(posicao + 14);
    if (!nomeadas || !numeradas) {
        return std::nullopt;
    }
    const Pos primeira = soNumeradas ? *nomeadas : 0;
    const Pos total = Pos{*nomeadas} + *numeradas;
    // A count that runs past the resources is a lie, even when the entry sought comes early.
    if (primeira + indice >= total ||
        !recursos.Contem(posicao + kTamanhoDoDiretorio, total * kTamanhoDaEntrada)) {
        return std::nullopt;
    }
    const Pos entrada = posicao + kTamanhoDoDiretorio + (primeira + indice) * kTamanhoDaEntrada;
    const auto nome = recursos.U32(entrada);
    const auto dados = recursos.U32(entrada + 4);
    if (!nome || !dados) {
        return std::nullopt;
    }
    return Entrada{*nome, *dados};
}

// The position of the subdirectory an entry points to; empty when it points to data instead.
std::optional<Pos> Subdiretorio(const Entrada& entrada)
{
    if ((entrada.dados & kBitAlto) == 0) {
        return std::nullopt;
    }
    return Pos{entrada.dados & ~kBitAlto};
}

// Type RT_VERSION, then the first resource of that type, then its first language. The depth is
// fixed, so an entry that points back up the tree ends the walk instead of looping.
std::optional<Pos> EntradaDeDadosDaVersao(const Trecho& recursos)
{
    const auto numeradas = recursos.U16(14);
    if (!numeradas) {
        return std::nullopt;
    }
    std::optional<Pos> tipo;
    for (Pos i = 0; i < *numeradas && !tipo; ++i) {
        const auto entrada = EntradaDoDiretorio(recursos, 0, i, true);
        if (!entrada) {
            return std::nullopt;
        }
        if (entrada->nome == kTipoVersao) {
            tipo = Subdiretorio(*entrada);
            if (!tipo) {
                return std::nullopt;
            }
        }
    }
    if (!tipo) {
        return std::nullopt;
    }
    const auto recurso = EntradaDoDiretorio(recursos, *tipo, 0, false);
    const auto idiomas = recurso ? Subdiretorio(*recurso) : std::nullopt;
    const auto idioma = idiomas ? EntradaDoDiretorio(recursos, *idiomas, 0, false) : std::nullopt;
    if (!idioma || Subdiretorio(*idioma)) {
        return std::nullopt;
    }
    if (!recursos.Contem(idioma->dados, kTamanhoDaEntradaDeDados)) {
        return std::nullopt;
    }
    return Pos{idioma->dados};
}

// VS_VERSIONINFO: wLength, wValueLength, wType, the key, padding to 32 bits, VS_FIXEDFILEINFO.
std::optional<VersaoDoExecutavel> LerBlocoDeVersao(const Trecho& bloco)
{
    const auto tamanho = bloco.U16(0);
    const auto tamanhoDoValor = bloco.U16(2);
    if (!tamanho || !tamanhoDoValor || *tamanho > bloco.Tamanho()) {
        return std::nullopt;
    }
    const Pos caracteres = sizeof kChave; // with the terminating zero
    for (Pos i = 0; i < caracteres; ++i) {
        const auto unidade = bloco.U16(kInicioDaChave + 2 * i);
        if (!unidade || *unidade != static_cast<unsigned char>(kChave[i])) {
            return std::nullopt;
        }
    }
    const Pos valor = Alinhar(kInicioDaChave + 2 * caracteres, 4);
    if (*tamanhoDoValor < kTamanhoDaInformacaoFixa || valor + *tamanhoDoValor > *tamanho) {
        return std::nullopt;
    }
    const auto assinatura = bloco.U32(valor);
    const auto arquivoMs = bloco.U32(valor + 8);
    const auto arquivoLs = bloco.U32(valor + 12);
    const auto produtoMs = bloco.U32(valor + 16);
    const auto produtoLs = bloco.U32(valor + 20);
    if (!assinatura || *assinatura != kAssinaturaFixa || !arquivoMs || !arquivoLs || !produtoMs ||
        !produtoLs) {
        return std::nullopt;
    }
    return VersaoDoExecutavel{DeDuasPalavras(*arquivoMs, *arquivoLs), DeDuasPalavras(*produtoMs, *produtoLs)};
}

std::optional<VersaoDoExecutavel> Ler(const Trecho& arquivo)
{
    const auto dos = arquivo.U16(0);
    const auto posicaoPe = arquivo.U32(kPosicaoDoCabecalhoPe);
    if (!dos || *dos != kAssinaturaDos || !posicaoPe) {
        return std::nullopt;
    }
    const auto assinatura = arquivo.U32(*posicaoPe);
    if (!assinatura || *assinatura != kAssinaturaPe) {
        return std::nullopt;
    }
    const Pos coff = Pos{*posicaoPe} + 4;
    const auto quantidadeDeSecoes = arquivo.U16(coff + 2);
    const auto tamanhoOpcional = arquivo.U16(coff + 16);
    const Pos opcional = coff + kTamanhoDoCabecalhoCoff;
    const auto magico = arquivo.U16(opcional);
    if (!quantidadeDeSecoes || !tamanhoOpcional || !magico) {
        return std::nullopt;
    }
    Pos quantidadeDeDiretorios = 0;
    if (*magico == kMagicoPe32) {
        quantidadeDeDiretorios = kQuantidadeDeDiretoriosPe32;
    } else if (*magico == kMagicoPe32Mais) {
        quantidadeDeDiretorios = kQuantidadeDeDiretoriosPe32Mais;
    } else {
        return std::nullopt;
    }
    // The resource entry must be both counted and inside the optional header as declared.
    const Pos entradaDeRecursos = quantidadeDeDiretorios + 4 + kDiretorioDeRecursos * 8;
    const auto diretorios = arquivo.U32(opcional + quantidadeDeDiretorios);
    if (!diretorios || *diretorios <= kDiretorioDeRecursos || entradaDeRecursos + 8 > *tamanhoOpcional) {
        return std::nullopt;
    }
    const auto rvaDosRecursos = arquivo.U32(opcional + entradaDeRecursos);
    const auto tamanhoDosRecursos = arquivo.U32(opcional + entradaDeRecursos + 4);
    if (!rvaDosRecursos || !tamanhoDosRecursos || *tamanhoDosRecursos < kTamanhoDoDiretorio) {
        return std::nullopt;
    }
    const Pos tabela = opcional + *tamanhoOpcional;
    if (!arquivo.Contem(tabela, Pos{*quantidadeDeSecoes} * kTamanhoDaSecao)) {
        return std::nullopt;
    }
    const Secoes secoes(arquivo, tabela, *quantidadeDeSecoes);
    const auto recursos = secoes.Mapear(*rvaDosRecursos, *tamanhoDosRecursos);
    if (!recursos) {
        return std::nullopt;
    }
    const auto entrada = EntradaDeDadosDaVersao(*recursos);
    if (!entrada) {
        return std::nullopt;
    }
    const auto rvaDoBloco = recursos->U32(*entrada);
    const auto tamanhoDoBloco = recursos->U32(*entrada + 4);
    if (!rvaDoBloco || !tamanhoDoBloco) {
        return std::nullopt;
    }
    const auto bloco = secoes.Mapear(*rvaDoBloco, *tamanhoDoBloco);
    if (!bloco) {
        return std::nullopt;
    }
    return LerBlocoDeVersao(*bloco);
}

} // namespace pe

// ---- ELF ----

namespace elf {

constexpr unsigned char kIdentificacao[] = {0x7F, 'E', 'L', 'F'};
constexpr std::uint8_t kClasse32 = 1;
constexpr std::uint8_t kClasse64 = 2;
constexpr std::uint8_t kDadosPequenos = 1;
constexpr std::uint8_t kDadosGrandes = 2;
constexpr std::uint32_t kSecaoSemBytes = 8;        // SHT_NOBITS
constexpr std::uint32_t kSegmentoDeNotas = 4;      // PT_NOTE
constexpr std::uint16_t kIndiceEstendido = 0xFFFF; // SHN_XINDEX, PN_XNUM
constexpr Pos kCabecalhoDaNota = 12;

// The fields both classes share, at the positions of the class at hand.
struct Cabecalho
{
    Pos tabelaDeSegmentos = 0;
    Pos tamanhoDoSegmento = 0;
    Pos quantidadeDeSegmentos = 0;
    Pos tabelaDeSecoes = 0;
    Pos tamanhoDaSecao = 0;
    Pos quantidadeDeSecoes = 0;
    Pos indiceDosNomes = 0;
};

struct Regiao
{
    Pos inicio = 0;
    Pos tamanho = 0;
    Pos alinhamento = 0;
};

std::optional<Cabecalho> LerCabecalho(const Trecho& arquivo, bool de64)
{
    Cabecalho c;
    const Pos tamanhoDoCabecalho = de64 ? 64 : 52;
    if (!arquivo.Contem(0, tamanhoDoCabecalho)) {
        return std::nullopt;
    }
    if (de64) {
        c.tabelaDeSegmentos = *arquivo.U64(32);
        c.tabelaDeSecoes = *arquivo.U64(40);
        c.tamanhoDoSegmento = *arquivo.U16(54);
        c.quantidadeDeSegmentos = *arquivo.U16(56);
        c.tamanhoDaSecao = *arquivo.U16(58);
        c.quantidadeDeSecoes = *arquivo.U16(60);
        c.indiceDosNomes = *arquivo.U16(62);
    } else {
        c.tabelaDeSegmentos = *arquivo.U32(28);
        c.tabelaDeSecoes = *arquivo.U32(32);
        c.tamanhoDoSegmento = *arquivo.U16(42);
        c.quantidadeDeSegmentos = *arquivo.U16(44);
        c.tamanhoDaSecao = *arquivo.U16(46);
        c.quantidadeDeSecoes = *arquivo.U16(48);
        c.indiceDosNomes = *arquivo.U16(50);
    }
    return c;
}

class Tabela
{
public:
    // Entries of at least `minimo` bytes each, all inside the file; empty otherwise.
    static std::optional<Tabela> Criar(const Trecho& arquivo, Pos inicio, Pos tamanhoDaEntrada,
                                       Pos quantidade, Pos minimo)
    {
        if (tamanhoDaEntrada < minimo || quantidade > arquivo.Tamanho() / tamanhoDaEntrada ||
            !arquivo.Contem(inicio, quantidade * tamanhoDaEntrada)) {
            return std::nullopt;
        }
        return Tabela(inicio, tamanhoDaEntrada, quantidade);
    }

    Pos Quantidade() const { return m_quantidade; }
    Pos Entrada(Pos indice) const { return m_inicio + indice * m_tamanhoDaEntrada; }

private:
    Tabela(Pos inicio, Pos tamanhoDaEntrada, Pos quantidade)
        : m_inicio(inicio), m_tamanhoDaEntrada(tamanhoDaEntrada), m_quantidade(quantidade)
    {
    }

    Pos m_inicio;
    Pos m_tamanhoDaEntrada;
    Pos m_quantidade;
};

// Section header fields by class: name, type, offset, size, link, info, alignment.
struct Secao
{
    std::uint32_t nome = 0;
    std::uint32_t tipo = 0;
    Pos posicao = 0;
    Pos tamanho = 0;
    std::uint32_t ligacao = 0;
    std::uint32_t info = 0;
    Pos alinhamento = 0;
};

Secao LerSecao(const Trecho& arquivo, bool de64, Pos p)
{
    // The table was checked whole, so every field is present.
    Secao s;
    s.nome = *arquivo.U32(p);
    s.tipo = *arquivo.U32(p + 4);
    if (de64) {
        s.posicao = *arquivo.U64(p + 24);
        s.tamanho = *arquivo.U64(p + 32);
        s.ligacao = *arquivo.U32(p + 40);
        s.info = *arquivo.U32(p + 44);
        s.alinhamento = *arquivo.U64(p + 48);
    } else {
        s.posicao = *arquivo.U32(p + 16);
        s.tamanho = *arquivo.U32(p + 20);
        s.ligacao = *arquivo.U32(p + 24);
        s.info = *arquivo.U32(p + 28);
        s.alinhamento = *arquivo.U32(p + 32);
    }
    return s;
}

std::optional<VersaoDoExecutavel> ProcurarNota(const Trecho& arquivo, const Regiao& regiao)
{
    const auto notas = arquivo.Parte(regiao.inicio, regiao.tamanho);
    if (!notas) {
        return std::nullopt;
    }
    const Pos alinhamento = regiao.alinhamento == 8 ? 8 : 4;
    // Each turn moves on by at least the 12 bytes of a note header.
    Pos p = 0;
    while (notas->Contem(p, kCabecalhoDaNota)) {
        const Pos tamanhoDoNome = *notas->U32(p);
        const Pos tamanhoDaDescricao = *notas->U32(p + 4);
        const std::uint32_t tipo = *notas->U32(p + 8);
        const Pos nome = p + kCabecalhoDaNota;
        const Pos descricao = nome + Alinhar(tamanhoDoNome, alinhamento);
        if (!notas->Contem(nome, tamanhoDoNome) || !notas->Contem(descricao, tamanhoDaDescricao)) {
            return std::nullopt;
        }
        if (tamanhoDoNome == sizeof NotaDeVersaoElf::kNome &&
            notas->Igual(nome, NotaDeVersaoElf::kNome, tamanhoDoNome) && tipo == NotaDeVersaoElf::kTipo &&
            tamanhoDaDescricao >= NotaDeVersaoElf::kTamanhoDaDescricao) {
            std::uint16_t n[8] = {};
            for (Pos i = 0; i < 8; ++i) {
                n[i] = *notas->U16Pequeno(descricao + 2 * i);
            }
            return VersaoDoExecutavel{{n[0], n[1], n[2], n[3]}, {n[4], n[5], n[6], n[7]}};
        }
        p = descricao + Alinhar(tamanhoDaDescricao, alinhamento);
    }
    return std::nullopt;
}

std::optional<VersaoDoExecutavel> Ler(const Trecho& bytes)
{
    const auto classe = bytes.U8(4);
    const auto dados = bytes.U8(5);
    if (!classe || !dados || (*classe != kClasse32 && *classe != kClasse64) ||
        (*dados != kDadosPequenos && *dados != kDadosGrandes)) {
        return std::nullopt;
    }
    const Trecho arquivo = bytes.ComOrdem(*dados == kDadosGrandes ? Ordem::Grande : Ordem::Pequena);
    const bool de64 = *classe == kClasse64;
    const auto cabecalho = LerCabecalho(arquivo, de64);
    if (!cabecalho) {
        return std::nullopt;
    }
    const Pos minimoDaSecao = de64 ? 64 : 40;
    const Pos minimoDoSegmento = de64 ? 56 : 32;

    // With more than 0xFEFF sections or segments, the real counts live in the first section.
    std::optional<Secao> primeira;
    if (cabecalho->tabelaDeSecoes != 0 && cabecalho->tamanhoDaSecao >= minimoDaSecao &&
        arquivo.Contem(cabecalho->tabelaDeSecoes, cabecalho->tamanhoDaSecao)) {
        primeira = LerSecao(arquivo, de64, cabecalho->tabelaDeSecoes);
    }
    Pos quantidadeDeSecoes = cabecalho->quantidadeDeSecoes;
    Pos indiceDosNomes = cabecalho->indiceDosNomes;
    Pos quantidadeDeSegmentos = cabecalho->quantidadeDeSegmentos;
    if (primeira) {
        if (quantidadeDeSecoes == 0) {
            quantidadeDeSecoes = primeira->tamanho;
        }
        if (indiceDosNomes == kIndiceEstendido) {
            indiceDosNomes = primeira->ligacao;
        }
        if (quantidadeDeSegmentos == kIndiceEstendido) {
            quantidadeDeSegmentos = primeira->info;
        }
    }

    // By the section's name first: it holds nothing but our note.
    const auto secoes = cabecalho->tabelaDeSecoes == 0
                            ? std::nullopt
                            : Tabela::Criar(arquivo, cabecalho->tabelaDeSecoes, cabecalho->tamanhoDaSecao,
                                            quantidadeDeSecoes, minimoDaSecao);
    if (secoes && indiceDosNomes < secoes->Quantidade()) {
        const Secao nomes = LerSecao(arquivo, de64, secoes->Entrada(indiceDosNomes));
        const auto textos =
            nomes.tipo == kSecaoSemBytes ? std::nullopt : arquivo.Parte(nomes.posicao, nomes.tamanho);
        for (Pos i = 0; textos && i < secoes->Quantidade(); ++i) {
            const Secao secao = LerSecao(arquivo, de64, secoes->Entrada(i));
            if (secao.tipo != kSecaoSemBytes &&
                textos->Igual(secao.nome, NotaDeVersaoElf::kSecao, sizeof NotaDeVersaoElf::kSecao)) {
                if (auto versao = ProcurarNota(arquivo, {secao.posicao, secao.tamanho, secao.alinhamento})) {
                    return versao;
                }
            }
        }
    }

    // A program stripped of its section headers still has its note segments.
    const auto segmentos =
        cabecalho->tabelaDeSegmentos == 0
            ? std::nullopt
            : Tabela::Criar(arquivo, cabecalho->tabelaDeSegmentos, cabecalho->tamanhoDoSegmento,
                            quantidadeDeSegmentos, minimoDoSegmento);
    for (Pos i = 0; segmentos && i < segmentos->Quantidade(); ++i) {
        const Pos p = segmentos->Entrada(i);
        if (*arquivo.U32(p) != kSegmentoDeNotas) {
            continue;
        }
        const Regiao regiao = de64 ? Regiao{*arquivo.U64(p + 8), *arquivo.U64(p + 32), *arquivo.U64(p + 48)}
                                   : Regiao{*arquivo.U32(p + 4), *arquivo.U32(p + 16), *arquivo.U32(p + 28)};
        if (auto versao = ProcurarNota(arquivo, regiao)) {
            return versao;
        }
    }
    return std::nullopt;
}

} // namespace elf

} // namespace

std::optional<VersaoDoExecutavel> LerVersaoDoExecutavel(FonteDeBytes& fonte)
{
    try {
        const Trecho arquivo(fonte, 0, fonte.Tamanho());
        if (arquivo.Igual(0, "MZ", 2)) {
            return pe::Ler(arquivo);
        }
        if (arquivo.Igual(0, elf::kIdentificacao, sizeof elf::kIdentificacao)) {
            return elf::Ler(arquivo);
        }
    } catch (const FalhaDaFonte&) {
    }
    return std::nullopt;
}

std::optional<VersaoDoExecutavel> LerVersaoDoExecutavel(const unsigned char* dados, std::size_t tamanho)
{
    if (dados == nullptr || tamanho == 0) {
        return std::nullopt;
    }
    FonteEmMemoria fonte(dados, tamanho);
    return LerVersaoDoExecutavel(fonte);
}

std::optional<VersaoDoExecutavel> LerVersaoDoExecutavel(const std::vector<unsigned char>& dados)
{
    return LerVersaoDoExecutavel(dados.data(), dados.size());
}

} // namespace Plataforma
