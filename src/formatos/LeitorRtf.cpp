/*
 * Builds the formatted content of a QTextDocument from RTF bytes, and loads any other bytes as
 * plain text. A single forward pass sends braces to a stack of group states, backslashes to the
 * control word code and other bytes to the current destination. Text passes through Caractere and
 * Acrescentar into a pending run, which is inserted when the character format changes, a paragraph
 * ends or the input ends. A paragraph's format is applied when it ends, since its control words
 * may come after its text. Font and colour tables are looked up while text is decoded or inserted,
 * so they must come before the text that uses them.
 */
#include "LeitorRtf.h"

#include "Codificacao1252.h"

#include <QColor>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using TTabela = std::array<char16_t, 256>;

constexpr int kCodigoPadrao = 1252;
// Bytes in a font with this charset are first tried in Simbolo, and the font's name is not passed
// on to the document.
constexpr int kCharsetSimbolo = 2;
// Indents and spacing beyond 22 inches are nonsense a layout need not honour.
constexpr int kTwipsMaximos = 31680;
// These three limits bound the memory the tables can take, whatever the input holds. Entries and
// name bytes past them are dropped, and text that refers to a dropped entry gets no font name or
// colour.
constexpr int kFontesMaximas = 4096;
constexpr int kCoresMaximas = 4096;
constexpr int kNomeDeFonteMaximo = 256;

// Where the bytes of the current group go. It is part of TEstado, so closing a group brings back
// the destination of the group around it.
enum class TDestino {
    Texto,
    Ignorar,
    TabelaFontes,
    TabelaCores,
    // The ANSI half of \upr: only its \ud group is read.
    Upr,
};

// The defaults here are also what \plain restores, so changing one changes both the start of a
// document and every reset within it.
struct TCaractere
{
    bool negrito = false;
    bool italico = false;
    bool sublinhado = false;
    bool riscado = false;
    int fonte = -1; // -1: the default font (\deff)
    int tamanho = 24; // half-points
    int cor = 0;      // 0: automatic
    int fundo = 0;
    int vertical = 0; // 0 normal, 1 superscript, -1 subscript

    // Acrescentar uses this to decide where a run of text ends. Being defaulted, it takes in new
    // fields by itself.
    bool operator==(const TCaractere&) const = default;
};

struct TParagrafo
{
    Qt::Alignment alinhamento = Qt::AlignLeft;
    int esquerda = 0; // twips
    int primeira = 0;
    int direita = 0;
    int antes = 0;
    int depois = 0;
};

// All that a group saves at '{' and gets back at '}'. What must outlive its group, such as the
// tables, the code page and the default font, is kept in TAnalisador instead.
struct TEstado
{
    TCaractere caractere;
    TParagrafo paragrafo;
    int uc = 1;
    TDestino destino = TDestino::Texto;
};

struct TFonte
{
    QString nome;
    int charset = 0;
};

// What a control word does, not how it is spelled: several words share a value, as \highlight, \cb
// and \chcbpat share Fundo.
enum class TPalavra {
    Rtf, Ansi, Mac, Pc, Pca, AnsiCpg, Deff, Fonttbl, Colortbl, F, Fcharset, Red, Green, Blue,
    B, I, Ul, UlNone, Strike, Plain, Pard, Par, Line, Tab, Fs, Cf, Fundo, Qc, Qr, Qj, Ql,
    Li, Fi, Ri, Sb, Sa, U, Uc, Bin, Super, Sub, NoSuperSub, TextoDeLista, Fldrslt, Upr, Ud,
    Celula, Quebra, Simbolo, Ignorar,
};

struct TDefinicao
{
    TPalavra palavra;
    char16_t simbolo = 0; // for TPalavra::Simbolo
};

// The map is built at the first call and shared afterwards. Its keys are views of string literals,
// which live as long as the program; a key made from a temporary string would dangle. The lookup
// distinguishes upper and lower case.
const std::unordered_map<std::string_view, TDefinicao>& Palavras()
{
    static const std::unordered_map<std::string_view, TDefinicao> palavras = [] {
        std::unordered_map<std::string_view, TDefinicao> p = {
            {"rtf", {TPalavra::Rtf}}, {"ansi", {TPalavra::Ansi}}, {"mac", {TPalavra::Mac}}, {"pc", {TPalavra::Pc}},
            {"pca", {TPalavra::Pca}}, {"ansicpg", {TPalavra::AnsiCpg}}, {"deff", {TPalavra::Deff}},
            {"fonttbl", {TPalavra::Fonttbl}}, {"colortbl", {TPalavra::Colortbl}}, {"f", {TPalavra::F}},
            {"fcharset", {TPalavra::Fcharset}}, {"red", {TPalavra::Red}}, {"green", {TPalavra::Green}},
            {"blue", {TPalavra::Blue}}, {"b", {TPalavra::B}}, {"i", {TPalavra::I}}, {"ul", {TPalavra::Ul}},
            {"ulnone", {TPalavra::UlNone}}, {"strike", {TPalavra::Strike}}, {"plain", {TPalavra::Plain}},
            {"pard", {TPalavra::Pard}}, {"par", {TPalavra::Par}}, {"line", {TPalavra::Line}}, {"tab", {TPalavra::Tab}},
            {"fs", {TPalavra::Fs}}, {"cf", {TPalavra::Cf}}, {"highlight", {TPalavra::Fundo}}, {"cb", {TPalavra::Fundo}},
            {"chcbpat", {TPalavra::Fundo}}, {"qc", {TPalavra::Qc}}, {"qr", {TPalavra::Qr}}, {"qj", {TPalavra::Qj}},
            {"ql", {TPalavra::Ql}}, {"li", {TPalavra::Li}}, {"fi", {TPalavra::Fi}}, {"ri", {TPalavra::Ri}},
            {"sb", {TPalavra::Sb}}, {"sa", {TPalavra::Sa}}, {"u", {TPalavra::U}}, {"uc", {TPalavra::Uc}},
            {"bin", {TPalavra::Bin}}, {"super", {TPalavra::Super}}, {"sub", {TPalavra::Sub}},
            {"nosupersub", {TPalavra::NoSuperSub}}, {"pntext", {TPalavra::TextoDeLista}},
            {"listtext", {TPalavra::TextoDeLista}}, {"fldrslt", {TPalavra::Fldrslt}}, {"upr", {TPalavra::Upr}},
            {"ud", {TPalavra::Ud}}, {"cell", {TPalavra::Celula}}, {"nestcell", {TPalavra::Celula}},
            {"row", {TPalavra::Quebra}}, {"nestrow", {TPalavra::Quebra}}, {"sect", {TPalavra::Quebra}},
            {"page", {TPalavra::Quebra}},
            {"emdash", {TPalavra::Simbolo, 0x2014}}, {"endash", {TPalavra::Simbolo, 0x2013}},
            {"bullet", {TPalavra::Simbolo, 0x2022}}, {"lquote", {TPalavra::Simbolo, 0x2018}},
            {"rquote", {TPalavra::Simbolo, 0x2019}}, {"ldblquote", {TPalavra::Simbolo, 0x201C}},
            {"rdblquote", {TPalavra::Simbolo, 0x201D}}, {"emspace", {TPalavra::Simbolo, 0x2003}},
            {"enspace", {TPalavra::Simbolo, 0x2002}}, {"qmspace", {TPalavra::Simbolo, 0x2005}},
            {"zwj", {TPalavra::Simbolo, 0x200D}}, {"zwnj", {TPalavra::Simbolo, 0x200C}},
            {"ltrmark", {TPalavra::Simbolo, 0x200E}}, {"rtlmark", {TPalavra::Simbolo, 0x200F}},
        };
        // Every underline style reads as underlined.
        for (const char* sublinhado : {"uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
                                       "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw",
                                       "ulwave"}) {
            p.emplace(sublinhado, TDefinicao{TPalavra::Ul});
        }
        // Destinations whose content is not text of the document. Word writes most of them after
        // \*, which skips them anyway; these also come without it.
        for (const char* destino :
             {"pict", "object", "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl",
              "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor", "atndate", "atnref", "fldinst",
              "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping",
              "latentstyles", "datastore", "pn", "pnseclvl", "pntxta", "pntxtb", "bkmkstart", "bkmkend", "filetbl",
              "revtbl", "userprops", "mmathPr", "nonshppict", "shp", "shpinst", "sp", "do", "template", "xe", "tc",
              "txe", "private", "fchars", "lchars", "pgdsctbl", "objdata", "falt", "panose", "defchp", "defpap",
              "docvar", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "background", "listpicture",
              "protusertbl", "pgptbl", "fontemb", "fontfile", "author", "operator", "title", "subject", "keywords",
              "comment", "doccomm", "company", "manager", "category", "hlinkbase", "buptim", "creatim", "revtim",
              "printim", "wgrffmtfilter", "fname", "listname", "leveltext", "levelnumbers", "passwordhash"}) {
            // emplace leaves an existing entry alone, so a word that already has a meaning above
            // keeps it even if it is also listed here.
            p.emplace(destino, TDefinicao{TPalavra::Ignorar});
        }
        return p;
    }();
    return palavras;
}

// The code page a font's character set stands for; 0 when it is the document's.
int CodigoDoCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    // This includes the symbol charset: bytes that Simbolo does not map are then read in m_codigo.
    default: return 0;
    }
}

// Only single-byte code pages: in the others a character may take two \'hh escapes, and reading
// them one by one as 1252 at least keeps the Latin text readable.
const char* NomeDoCodigo(int codigo)
{
    switch (codigo) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 852: return "IBM852";
    case 866: return "IBM866";
    case 874: return "windows-874";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28605: return "ISO-8859-15";
    // 1252 has no name here on purpose of the callers' fallback: TabelaDoCodigo then builds its
    // table from Tabela1252, and \ansicpg1252 ends at kCodigoPadrao, the same number.
    default: return nullptr;
    }
}

TTabela Tabela1252()
{
    TTabela tabela{};
    for (int b = 0; b < 256; ++b) {
        // Decodificar returns one character for one byte, so at(0) exists for all 256 values.
        tabela[static_cast<std::size_t>(b)] = TCodificacao1252::Decodificar(QByteArray(1, static_cast<char>(b))).at(0).unicode();
    }
    return tabela;
}

// Decoding each of the 256 byte values once turns later decoding into an array lookup. The result
// is always a full table, because an unknown or unavailable code page falls back on 1252.
TTabela TabelaDoCodigo(int codigo)
{
    const char* nome = NomeDoCodigo(codigo);
    if (nome == nullptr) {
        return Tabela1252();
    }
    // Stateless keeps the bytes independent: the decoder holds nothing over from one value to the
    // next.
    QStringDecoder decodificador(nome, QStringDecoder::Flag::Stateless);
    // A name can be known here and still have no converter in the Qt build in use.
    if (!decodificador.isValid()) {
        return Tabela1252();
    }
    TTabela tabela{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString s = decodificador.decode(QByteArrayView(&byte, 1));
        // A byte that does not decode to exactly one code unit is shown as the replacement
        // character.
        tabela[static_cast<std::size_t>(b)] = s.size() == 1 ? s.at(0).unicode() : char16_t(0xFFFD);
    }
    return tabela;
}

// Bullets of the symbol fonts that lists use, as the Unicode characters they look like; other
// symbols are read in the document's code page.
char16_t Simbolo(unsigned char byte, bool wingdings)
{
    if (wingdings) {
        switch (byte) {
        case 0x6C: return 0x25CF;
        case 0x6E: return 0x25A0;
        case 0x71: return 0x274F;
        case 0x76: return 0x2756;
        case 0xA7: return 0x25AA;
        case 0xD8: return 0x27A2;
        case 0xFC: return 0x2713;
        default: return 0;
        }
    }
    switch (byte) {
    case 0xB7: return 0x2022;
    case 0xA8: return 0x2663;
    case 0xA9: return 0x2666;
    case 0xAA: return 0x2665;
    case 0xAB: return 0x2660;
    case 0xAE: return 0x2192;
    case 0xD7: return 0x22C5;
    default: return 0;
    }
}

bool Hexa(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that Hexa accepted. Setting bit 0x20 folds the letter to lower case, so 'F'
// (0x46) becomes 'f' (0x66) and gives 15.
int ValorHexa(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Plain ASCII ranges keep the test independent of the locale, so an accented byte ends a control
// word instead of extending it.
bool Letra(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Digito(char c)
{
    return c >= '0' && c <= '9';
}

// Serves for one run: m_p only moves forward and the state is not reset. It keeps pointers into
// the array it is given, which must stay alive and unchanged until Executar returns.
class TAnalisador
{
public:
    TAnalisador(const QByteArray& rtf, QTextDocument& documento)
        : m_p(rtf.constData()), m_fim(rtf.constData() + rtf.size()), m_cursor(&documento)
    {
    }

    void Executar()
    {
        // The edit block joins the many insertions into one change, so the document is not laid
        // out again after each of them.
        m_cursor.beginEditBlock();
        Analisar();
        Descarregar();
        // The last paragraph often has no \par after it, so its format is applied here. If the
        // input stops before the outermost group closes, or the character limit is reached, there
        // is no saved format and the current one is used.
        m_cursor.setBlockFormat(FormatoDoParagrafo(m_paragrafoFinal.value_or(m_atual.paragrafo)));
        m_cursor.endEditBlock();
    }

private:
    void Analisar()
    {
        // The limit flag is checked once per token, so a full document stops the reading but still
        // goes through the final steps in Executar.
        while (m_p < m_fim && !m_cheio) {
            const char c = *m_p++;
            if (c == '{') {
                m_pularFallback = 0;
                AbrirGrupo();
            } else if (c == '}') {
                m_pularFallback = 0;
                if (!FecharGrupo()) {
                    return; // the outermost group is closed: the document ends there
                }
            } else if (c == '\\') {
                ControleOuSimbolo();
            } else if (c == '\r' || c == '\n') {
                // Line breaks of the file are not text.
            } else if (m_pularFallback > 0) {
                --m_pularFallback;
            } else {
                Byte(static_cast<unsigned char>(c));
            }
        }
    }

    // --- groups -----------------------------------------------------------------------------

    void AbrirGrupo()
    {
        // \* applies to the control word that follows it in the same group, so it must not carry
        // over a brace.
        m_asterisco = false;
        // Groups past the limit are counted instead of saved. The count keeps the closing braces
        // matched, and Ignorando() drops the text inside while it is above zero.
        if (m_excesso > 0 || static_cast<int>(m_pilha.size()) >= TLeitorRtf::kProfundidadeMaxima) {
            ++m_excesso;
            return;
        }
        m_pilha.push_back(m_atual);
    }

    // Returns false just when the outermost group closes; stray and excess braces return true so
    // that reading goes on.
    bool FecharGrupo()
    {
        m_asterisco = false;
        if (m_excesso > 0) {
            --m_excesso;
            return true;
        }
        if (m_pilha.empty()) {
            return true; // a stray brace before any group
        }
        // Saves a font whose entry lacks its ';'. If it was already saved, no number is pending
        // and the call merely clears the buffers. A skipped group inside an entry, such as
        // \panose, has another destination and so leaves the entry open.
        if (m_atual.destino == TDestino::TabelaFontes) {
            ConcluirFonte();
        }
        if (m_pilha.size() == 1) {
            // The last paragraph keeps what the document set for it, not the state outside it.
            m_paragrafoFinal = m_atual.paragrafo;
        }
        m_atual = m_pilha.back();
        m_pilha.pop_back();
        return !m_pilha.empty();
    }

    bool Ignorando() const { return m_excesso > 0 || m_atual.destino == TDestino::Ignorar; }

    // --- control words and symbols -----------------------------------------------------------

    void ControleOuSimbolo()
    {
        if (m_p >= m_fim) {
            return;
        }
        const char c = *m_p;
        // A backslash before anything but a letter forms a symbol of one character, with no
        // parameter and no delimiting space.
        if (!Letra(c)) {
            ++m_p;
            ControleSimbolo(c);
            return;
        }
        const char* inicio = m_p;
        while (m_p < m_fim && Letra(*m_p)) {
            ++m_p;
        }
        // Longer names than any RTF defines are kept whole: they just match nothing.
        const std::string_view nome(inicio, static_cast<std::size_t>(m_p - inicio));
        bool temParametro = false;
        qint64 parametro = 0;
        bool negativo = false;
        // The minus sign is taken only when a digit follows. In "\b-x" it stays in the input and
        // is read as text.
        if (m_p < m_fim && *m_p == '-' && m_p + 1 < m_fim && Digito(m_p[1])) {
            negativo = true;
            ++m_p;
        }
        while (m_p < m_fim && Digito(*m_p)) {
            temParametro = true;
            // Saturates: a thousand digits are a number too large, not an overflow.
            parametro = std::min<qint64>(parametro * 10 + (*m_p - '0'), std::numeric_limits<int>::max());
            ++m_p;
        }
        // Just one space is taken: in "\b  x" the second one is text.
        if (m_p < m_fim && *m_p == ' ') {
            ++m_p; // the delimiter belongs to the control word
        }
        // The saturated value is at most the largest int, so its negation fits too.
        const int valor = static_cast<int>(negativo ? -parametro : parametro);
        // A whole control word counts as one fallback character and is not carried out. \bin must
        // still reach Palavra, or its raw bytes would be parsed as RTF.
        if (m_pularFallback > 0 && nome != "bin") {
            --m_pularFallback;
            return;
        }
        Palavra(nome, temParametro, valor);
    }

    void ControleSimbolo(char c)
    {
        if (c == '\'') {
            int valor = 0;
            int digitos = 0;
            // The digits are read before the fallback test, so a skipped escape takes its digits
            // along. For "\'e9" the value is 14 * 16 + 9 = 233. With fewer than two digits nothing
            // is added.
            while (digitos < 2 && m_p < m_fim && Hexa(*m_p)) {
                valor = valor * 16 + ValorHexa(*m_p++);
                ++digitos;
            }
            if (m_pularFallback > 0) {
                --m_pularFallback;
                return;
            }
            if (digitos == 2) {
                Byte(static_cast<unsigned char>(valor));
            }
            return;
        }
        // The mark only announces the next word, so it does not use up a fallback character.
        if (c == '*') {
            m_asterisco = true;
            return;
        }
        if (m_pularFallback > 0) {
            --m_pularFallback;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // Going through Byte lets an escaped brace or backslash reach a font name as well as
            // the text.
            Byte(static_cast<unsigned char>(c));
            break;
        case '~':
            Caractere(0x00A0);
            break;
        case '_':
            Caractere(0x2011);
            break;
        case '-':
            Caractere(0x00AD);
            break;
        // A backslash at the end of a line acts as \par. With CR LF the CR makes the paragraph and
        // Analisar then skips the LF.
        case '\r':
        case '\n':
            Paragrafo();
            break;
        case '\t':
            Caractere(u'\t');
            break;
        default:
            break;
        }
    }

    void Palavra(std::string_view nome, bool temParametro, int valor)
    {
        // Read and cleared in one step, so whichever way this method returns, the mark counts for
        // this word alone.
        const bool asterisco = std::exchange(m_asterisco, false);
        const auto& palavras = Palavras();
        const auto achada = palavras.find(nome);
        const std::optional<TPalavra> palavra =
            achada == palavras.end() ? std::nullopt : std::optional<TPalavra>(achada->second.palavra);
        // This comes before the depth and skip tests because raw bytes have to be jumped in
        // ignored groups too: a brace among them would upset the group count.
        if (palavra == TPalavra::Bin) {
            // Raw bytes follow; never past the end, whatever length is claimed.
            const qint64 tamanho = temParametro ? std::max(valor, 0) : 0;
            m_p += std::min<qint64>(tamanho, m_fim - m_p);
            if (m_pularFallback > 0) {
                --m_pularFallback;
            }
            return;
        }
        // Groups beyond the depth limit have no state of their own: nothing in them may change
        // the state of the group they sit in.
        if (m_excesso > 0) {
            return;
        }
        if (!palavra.has_value()) {
            // An optional destination we do not know: its whole group is skipped.
            if (asterisco) {
                m_atual.destino = TDestino::Ignorar;
            }
            return;
        }
        if (palavra == TPalavra::Ud) {
            // The Unicode half of \upr, read as the text it is.
            if (m_atual.destino == TDestino::Upr) {
                m_atual.destino = TDestino::Texto;
            }
            return;
        }
        // Reached with \bin already handled. Within a skipped group no word may change the
        // destination, so the group stays skipped until its brace.
        if (Ignorando()) {
            return;
        }
        // \b and \b1 turn a format on, \b0 turns it off.
        const bool liga = !temParametro || valor != 0;
        TCaractere& car = m_atual.caractere;
        TParagrafo& par = m_atual.paragrafo;
        switch (*palavra) {
        // The code page belongs to the whole document, so these words still hold after the group
        // they stand in closes.
        case TPalavra::Ansi: m_codigo = kCodigoPadrao; break;
        case TPalavra::Mac: m_codigo = 10000; break;
        case TPalavra::Pc: m_codigo = 437; break;
        case TPalavra::Pca: m_codigo = 850; break;
        case TPalavra::AnsiCpg:
            // A code page without a name in NomeDoCodigo, multi-byte ones included, is read as
            // 1252.
            m_codigo = NomeDoCodigo(valor) != nullptr ? valor : kCodigoPadrao;
            break;
        case TPalavra::Deff: m_fontePadrao = valor; break;
        case TPalavra::Fonttbl: m_atual.destino = TDestino::TabelaFontes; break;
        case TPalavra::Colortbl:
            m_atual.destino = TDestino::TabelaCores;
            m_corEmAndamento.reset();
            break;
        case TPalavra::F:
            // In the font table \f opens an entry. The previous one is saved first, in case its
            // ';' is missing, and the new number is set afterwards because ConcluirFonte clears
            // it.
            if (m_atual.destino == TDestino::TabelaFontes) {
                ConcluirFonte();
                m_fonteEmAndamento = valor;
            } else {
                car.fonte = valor;
            }
            break;
        case TPalavra::Fcharset:
            if (m_atual.destino == TDestino::TabelaFontes) {
                m_charsetEmAndamento = valor;
            }
            break;
        case TPalavra::Red:
        case TPalavra::Green:
        case TPalavra::Blue:
            if (m_atual.destino == TDestino::TabelaCores) {
                // Components that are not given count as 0, so \red255 alone makes (255, 0, 0).
                // The entry becomes a real colour at its first component.
                QColor cor = m_corEmAndamento.value_or(QColor(0, 0, 0));
                const int componente = std::clamp(valor, 0, 255);
                if (palavra == TPalavra::Red) {
                    cor.setRed(componente);
                } else if (palavra == TPalavra::Green) {
                    cor.setGreen(componente);
                } else {
                    cor.setBlue(componente);
                }
                m_corEmAndamento = cor;
            }
            break;
        case TPalavra::B: car.negrito = liga; break;
        case TPalavra::I: car.italico = liga; break;
        case TPalavra::Ul: car.sublinhado = liga; break;
        case TPalavra::UlNone: car.sublinhado = false; break;
        case TPalavra::Strike: car.riscado = liga; break;
        case TPalavra::Plain:
            // This also puts the font back to -1, the document's default, and the size to 24
            // half-points, or 12 points.
            car = TCaractere{};
            break;
        case TPalavra::Pard: par = TParagrafo{}; break;
        // Tables are flattened: the end of a row ends the paragraph, and each cell ends with a
        // tab.
        case TPalavra::Par:
        case TPalavra::Quebra:
            Paragrafo();
            break;
        case TPalavra::Line: Caractere(QChar::LineSeparator); break;
        case TPalavra::Tab:
        case TPalavra::Celula:
            Caractere(u'\t');
            break;
        case TPalavra::Fs:
            // A missing, zero or negative size keeps the current one, and 1000 half-points caps it
            // at 500 points.
            if (temParametro && valor > 0) {
                car.tamanho = std::min(valor, 1000);
            }
            break;
        case TPalavra::Cf: car.cor = std::max(valor, 0); break;
        case TPalavra::Fundo: car.fundo = std::max(valor, 0); break;
        case TPalavra::Qc: par.alinhamento = Qt::AlignHCenter; break;
        case TPalavra::Qr: par.alinhamento = Qt::AlignRight; break;
        case TPalavra::Qj: par.alinhamento = Qt::AlignJustify; break;
        case TPalavra::Ql: par.alinhamento = Qt::AlignLeft; break;
        case TPalavra::Li: par.esquerda = std::clamp(valor, 0, kTwipsMaximos); break;
        case TPalavra::Fi: par.primeira = std::clamp(valor, -kTwipsMaximos, kTwipsMaximos); break;
        case TPalavra::Ri: par.direita = std::clamp(valor, 0, kTwipsMaximos); break;
        case TPalavra::Sb: par.antes = std::clamp(valor, 0, kTwipsMaximos); break;
        case TPalavra::Sa: par.depois = std::clamp(valor, 0, kTwipsMaximos); break;
        case TPalavra::U: Unicode(valor); break;
        case TPalavra::Uc: m_atual.uc = std::clamp(valor, 0, 1000); break;
        case TPalavra::Super: car.vertical = liga ? 1 : 0; break;
        case TPalavra::Sub: car.vertical = liga ? -1 : 0; break;
        case TPalavra::NoSuperSub: car.vertical = 0; break;
        // This is reached only in a group that is not being skipped already, since Ignorando()
        // returned earlier for the others.
        case TPalavra::TextoDeLista:
        case TPalavra::Fldrslt:
            // The bullet a writer spelled out for readers without lists, and the visible result
            // of a field: both are text of the document, even behind \*.
            m_atual.destino = TDestino::Texto;
            break;
        case TPalavra::Upr: m_atual.destino = TDestino::Upr; break;
        case TPalavra::Simbolo: Caractere(achada->second.simbolo); break;
        case TPalavra::Ignorar: m_atual.destino = TDestino::Ignorar; break;
        // \rtf needs no action, and the other two were dealt with before the switch.
        case TPalavra::Rtf:
        case TPalavra::Bin:
        case TPalavra::Ud:
            break;
        }
    }

    // --- text ---------------------------------------------------------------------------------

    void Byte(unsigned char byte)
    {
        // Excess groups share the state of the group around them, so without this test their bytes
        // would land in its text or tables.
        if (m_excesso > 0) {
            return;
        }
        switch (m_atual.destino) {
        case TDestino::Texto:
            Caractere(Decodificar(byte));
            break;
        case TDestino::TabelaFontes:
            if (byte == ';') {
                ConcluirFonte();
            } else if (m_nomeEmAndamento.size() < kNomeDeFonteMaximo) {
                m_nomeEmAndamento.append(static_cast<char>(byte));
            }
            break;
        case TDestino::TabelaCores:
            if (byte == ';') {
                // An entry without components is stored as an invalid colour rather than left out,
                // because \cf and the background words refer to entries by position.
                if (static_cast<int>(m_cores.size()) < kCoresMaximas) {
                    m_cores.push_back(m_corEmAndamento.value_or(QColor()));
                }
                m_corEmAndamento.reset();
            }
            break;
        case TDestino::Ignorar:
        case TDestino::Upr:
            break;
        }
    }

    void Unicode(int valor)
    {
        // Set before the value is examined, so that the fallback is skipped even when the value is
        // out of range and U+FFFD takes its place.
        m_pularFallback = m_atual.uc;
        // Writers put characters above 32767 as negative numbers.
        if (valor < 0 && valor >= -32768) {
            valor += 65536;
        }
        if (valor < 0 || valor > 0xFFFF) {
            Caractere(0xFFFD);
            return;
        }
        const auto unidade = static_cast<char16_t>(valor);
        // Symbol fonts reached through \u sit in the private area at F000 + their byte.
        if (unidade >= 0xF020 && unidade <= 0xF0FF && FonteDeSimbolos()) {
            if (const char16_t s = Simbolo(static_cast<unsigned char>(unidade - 0xF000), Wingdings())) {
                Caractere(s);
                return;
            }
        }
        Caractere(unidade);
    }

    // Tries the symbol substitutes first, then the code page of the font's charset, then that of
    // the document.
    char16_t Decodificar(unsigned char byte)
    {
        if (FonteDeSimbolos()) {
            if (const char16_t s = Simbolo(byte, Wingdings())) {
                return s;
            }
        }
        int codigo = m_codigo;
        if (const TFonte* fonte = FonteAtual()) {
            if (const int doCharset = CodigoDoCharset(fonte->charset)) {
                codigo = doCharset;
            }
        }
        // A table is built when its code page is first needed and reused for later bytes, which
        // matters because this runs once per byte of text.
        auto tabela = m_tabelas.find(codigo);
        if (tabela == m_tabelas.end()) {
            tabela = m_tabelas.emplace(codigo, TabelaDoCodigo(codigo)).first;
        }
        return tabela->second[byte];
    }

    // Every character of the document passes here.
    void Caractere(char16_t c)
    {
        if (Ignorando() || m_atual.destino != TDestino::Texto) {
            return;
        }
        if (QChar::isHighSurrogate(c)) {
            if (m_altoPendente != 0) {
                Acrescentar(0xFFFD);
            }
            m_altoPendente = c;
            return;
        }
        if (QChar::isLowSurrogate(c)) {
            if (m_altoPendente != 0) {
                // Both halves are added only now, under the same character format, so a format
                // change between them cannot split the pair over two runs.
                Acrescentar(std::exchange(m_altoPendente, char16_t(0)));
                Acrescentar(c);
            } else {
                Acrescentar(0xFFFD);
            }
            return;
        }
        // The held half has no partner, so a replacement character stands for it ahead of the
        // current character.
        if (m_altoPendente != 0) {
            m_altoPendente = 0;
            Acrescentar(0xFFFD);
        }
        // Inserted as text, this separator would start a block without the paragraph's format
        // being applied.
        if (c == 0x2029) {
            Paragrafo();
            return;
        }
        // Control characters, and the ones the document uses to mark frames and objects.
        if ((c < 0x20 && c != u'\t') || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC || c == 0xFFFE || c == 0xFFFF) {
            return;
        }
        Acrescentar(c);
    }

    void Acrescentar(char16_t c)
    {
        // The comparison is by value at the moment a character arrives, so "\b\b0" between two
        // letters does not break the run.
        if (!(m_atual.caractere == m_formatoPendente) && !m_pendente.isEmpty()) {
            Descarregar();
        }
        m_formatoPendente = m_atual.caractere;
        m_pendente.append(QChar(c));
        Contar();
    }

    void Paragrafo()
    {
        if (Ignorando() || m_atual.destino != TDestino::Texto) {
            return;
        }
        // A surrogate half cannot pair across a paragraph, so a waiting one is dropped.
        m_altoPendente = 0;
        // The order counts: the pending text must enter this block, and the block must get its
        // format, before insertBlock moves the cursor to the next. The new block starts with an
        // empty format and receives its own when it ends in turn.
        Descarregar();
        m_cursor.setBlockFormat(FormatoDoParagrafo(m_atual.paragrafo));
        m_cursor.insertBlock(QTextBlockFormat(), FormatoDoCaractere(m_atual.caractere));
        Contar();
    }

    void Contar()
    {
        // Paragraph breaks count as well as characters, so input made of nothing but \par also
        // reaches the limit.
        if (++m_caracteres >= TLeitorRtf::kCaracteresMaximos) {
            m_cheio = true;
        }
    }

    void Descarregar()
    {
        if (m_pendente.isEmpty()) {
            return;
        }
        // Uses the format saved with the run, since m_atual.caractere may have changed after its
        // last character.
        m_cursor.insertText(m_pendente, FormatoDoCaractere(m_formatoPendente));
        m_pendente.clear();
    }

    // --- tables -------------------------------------------------------------------------------

    void ConcluirFonte()
    {
        // With the table full, a number already in it can still be redefined; a repeated number
        // takes its latest definition. The fields below are cleared in either case, ready for the
        // next entry.
        if (m_fonteEmAndamento.has_value() && (m_fontes.size() < kFontesMaximas || m_fontes.contains(*m_fonteEmAndamento))) {
            TFonte fonte;
            fonte.nome = TCodificacao1252::Decodificar(m_nomeEmAndamento).trimmed();
            fonte.charset = m_charsetEmAndamento;
            m_fontes.insert(*m_fonteEmAndamento, fonte);
        }
        m_fonteEmAndamento.reset();
        m_nomeEmAndamento.clear();
        m_charsetEmAndamento = 0;
    }

    // Returns null when the number is not in the table. The pointer refers into m_fontes, so it
    // must not be kept across an insertion there.
    const TFonte* FonteAtual() const
    {
        const int indice = m_atual.caractere.fonte >= 0 ? m_atual.caractere.fonte : m_fontePadrao;
        const auto achada = m_fontes.constFind(indice);
        return achada == m_fontes.constEnd() ? nullptr : &achada.value();
    }

    bool FonteDeSimbolos() const
    {
        const TFonte* fonte = FonteAtual();
        return fonte != nullptr && fonte->charset == kCharsetSimbolo;
    }

    bool Wingdings() const
    {
        const TFonte* fonte = FonteAtual();
        // Matching the start of the name also covers numbered variants such as "Wingdings 2".
        return fonte != nullptr && fonte->nome.startsWith(QStringLiteral("Wingdings"), Qt::CaseInsensitive);
    }

    std::optional<QColor> Cor(int indice) const
    {
        // A table that opens with ';' has an invalid colour at index 0. That entry, like an index
        // out of range, gives no value, and the format then sets no colour.
        if (indice < 0 || indice >= static_cast<int>(m_cores.size()) || !m_cores[static_cast<std::size_t>(indice)].isValid()) {
            return std::nullopt;
        }
        return m_cores[static_cast<std::size_t>(indice)];
    }

    QTextCharFormat FormatoDoCaractere(const TCaractere& car) const
    {
        QTextCharFormat formato;
        formato.setFontWeight(car.negrito ? QFont::Bold : QFont::Normal);
        formato.setFontItalic(car.italico);
        formato.setFontUnderline(car.sublinhado);
        formato.setFontStrikeOut(car.riscado);
        // The size is kept in half-points, so 24 gives 12 and 21 gives 10.5.
        formato.setFontPointSize(car.tamanho / 2.0);
        const int indice = car.fonte >= 0 ? car.fonte : m_fontePadrao;
        const auto fonte = m_fontes.constFind(indice);
        // A symbol font's bullets were turned into Unicode; its own glyphs would draw others.
        if (fonte != m_fontes.constEnd() && !fonte->nome.isEmpty() && fonte->charset != kCharsetSimbolo) {
            formato.setFontFamilies({fonte->nome});
        }
        if (const auto cor = Cor(car.cor)) {
            formato.setForeground(*cor);
        }
        if (const auto fundo = Cor(car.fundo)) {
            formato.setBackground(*fundo);
        }
        if (car.vertical != 0) {
            formato.setVerticalAlignment(car.vertical > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
        }
        return formato;
    }

    static QTextBlockFormat FormatoDoParagrafo(const TParagrafo& par)
    {
        // Twips at the screen's 96 dots per inch.
        auto pixels = [](int twips) { return twips / 15.0; };
        QTextBlockFormat formato;
        formato.setAlignment(par.alinhamento);
        // A twip is 1/1440 inch, so 1440 / 96 = 15 twips make a pixel and an indent of 720 gives
        // 48 pixels.
        formato.setLeftMargin(pixels(par.esquerda));
        formato.setRightMargin(pixels(par.direita));
        // A first line never starts left of the page.
        const int primeira = std::max(par.primeira, -par.esquerda);
        // With \li360 and \fi-720 the indent is held at -360, or -24 pixels, which starts the line
        // at the margin's origin.
        formato.setTextIndent(pixels(primeira));
        formato.setTopMargin(pixels(par.antes));
        formato.setBottomMargin(pixels(par.depois));
        // With \li720 and \fi-360 the margin is 48 pixels and the line starts at 24, so a tab 24
        // pixels further on lands at 48, level with the lines below.
        if (primeira < 0) {
            // A hanging indent puts its first tab at the indent, where the bullet's text starts;
            // Qt measures tab positions from where the first line starts.
            formato.setTabPositions({QTextOption::Tab(pixels(-primeira), QTextOption::LeftTab)});
        }
        return formato;
    }

    const char* m_p;
    const char* const m_fim;
    QTextCursor m_cursor;

    TEstado m_atual;
    // Holds the states of the enclosing groups; the current one is in m_atual. Its size is the
    // depth, up to kProfundidadeMaxima.
    std::vector<TEstado> m_pilha;
    int m_excesso = 0;
    std::optional<TParagrafo> m_paragrafoFinal;
    bool m_asterisco = false;
    int m_pularFallback = 0;
    char16_t m_altoPendente = 0;

    int m_codigo = kCodigoPadrao;
    int m_fontePadrao = 0;
    std::map<int, TTabela> m_tabelas;

    QHash<int, TFonte> m_fontes;
    // Empty between entries, which is how ConcluirFonte knows whether there is a font to save.
    std::optional<int> m_fonteEmAndamento;
    QByteArray m_nomeEmAndamento;
    int m_charsetEmAndamento = 0;
    std::vector<QColor> m_cores;
    std::optional<QColor> m_corEmAndamento;

    QString m_pendente;
    // The format of all the text in m_pendente; it has no meaning while that is empty.
    TCaractere m_formatoPendente;
    qsizetype m_caracteres = 0;
    bool m_cheio = false;
};

// Skips a UTF-8 mark and then white space. For input with nothing else the result equals the size,
// which both callers can slice at.
qsizetype InicioDoConteudo(const QByteArray& bytes)
{
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) {
        ++i;
    }
    return i;
}

} // namespace

namespace TLeitorRtf {

bool EhRtf(const QByteArray& bytes)
{
    // The test is on the prefix alone, so "{\rtf1" passes whatever follows it.
    return QByteArrayView(bytes).sliced(InicioDoConteudo(bytes)).startsWith("{\\rtf");
}

void Ler(const QByteArray& rtf, QTextDocument& documento)
{
    // Undo is switched off before the old content is cleared, so neither the clearing nor the
    // import is recorded. It stays off afterwards.
    documento.setUndoRedoEnabled(false);
    documento.clear();
    const qsizetype inicio = InicioDoConteudo(rtf);
    // The analyser starts at the first brace, so its outermost group is the document's.
    const QByteArray conteudo = QByteArray::fromRawData(rtf.constData() + inicio, rtf.size() - inicio);
    // `conteudo` shares the memory of `rtf` without copying it, which holds because the whole
    // analysis finishes within this statement.
    TAnalisador(conteudo, documento).Executar();
}

void Carregar(const QByteArray& bytes, QTextDocument& documento)
{
    if (EhRtf(bytes)) {
        Ler(bytes, documento);
        return;
    }
    documento.setUndoRedoEnabled(false);
    // Plain text goes through the byte-order mark test, so UTF-8 and UTF-16 files with a mark are
    // read as such and the rest as 1252.
    documento.setPlainText(TCodificacao1252::DecodificarArquivo(bytes));
}

} // namespace TLeitorRtf
