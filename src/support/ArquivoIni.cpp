/*
 * Edits an INI file through an ordered list of sections and lines held in memory, so comments,
 * blank lines and key order survive a rewrite. Carregar fills that list from disk and Salvar turns
 * it back into text that replaces the file. Lookups and changes work on the list in between,
 * matching names without regard to case. In TModo::Imediato they first reload the file, and
 * changes are saved at once; otherwise edits stay in memory until Salvar is called. Values are
 * held as written in the file, with quotes added on writing and removed on reading.
 */
#include "ArquivoIni.h"

#include "Codificacao1252.h"
#include "Excecoes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Outside text must never make a second line of its own in the file.
QString UmaLinha(QString texto)
{
    texto.replace(QLatin1Char('\r'), QLatin1Char(' '));
    texto.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return texto;
}

// Blanks and tabs only, as the profile functions trim: a no-break space or another character
// that Unicode calls white is part of the value (coded passwords hold them).
QString Aparar(const QString& texto)
{
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    const auto branco = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (inicio < fim && branco(texto[inicio])) {
        ++inicio;
    }
    while (fim > inicio && branco(texto[fim - 1])) {
        --fim;
    }
    return texto.mid(inicio, fim - inicio);
}

// A value the reader would not give back as written (blanks at an end, or the same quote at
// both ends) is written inside quotes, which the reader removes.
QString ParaGravar(const QString& valor)
{
    if (valor.isEmpty()) {
        return valor;
    }
    const QChar primeiro = valor.front();
    const QChar ultimo = valor.back();
    const bool brancoNaPonta = Aparar(valor).size() != valor.size();
    const bool entreAspas = valor.size() >= 2 && primeiro == ultimo && (primeiro == QLatin1Char('"') || primeiro == QLatin1Char('\''));
    return brancoNaPonta || entreAspas ? QLatin1Char('"') + valor + QLatin1Char('"') : valor;
}

// Takes off one matching pair only, so a value that had quotes of its own gets them back: "a" is
// stored as ""a"" and read as "a". A lone quote character is too short to be a pair and stays.
QString SemAspas(const QString& valor)
{
    if (valor.size() >= 2) {
        const QChar primeiro = valor.front();
        if ((primeiro == QLatin1Char('"') || primeiro == QLatin1Char('\'')) && valor.back() == primeiro) {
            return valor.mid(1, valor.size() - 2);
        }
    }
    return valor;
}

} // namespace

TArquivoIni::TArquivoIni(QString caminho, TModo modo) : m_caminho(std::move(caminho)), m_modo(modo)
{
    Carregar();
}

// A file that cannot be opened loads as no sections, so reads then fall back to their defaults.
void TArquivoIni::Carregar() const
{
    m_secoes.clear();
    QFile arquivo(m_caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString texto = TCodificacao1252::DecodificarArquivo(arquivo.readAll());
    // The two-character break comes first in the pattern; otherwise a CRLF would count as two
    // breaks and add an empty line.
    static const QRegularExpression quebras(QStringLiteral("\r\n|\r|\n"));
    QStringList linhas = texto.split(quebras);
    // The break that ends the last line leaves an empty piece after it; kept, it would add a blank
    // line on each save.
    if (!linhas.isEmpty() && linhas.back().isEmpty()) {
        linhas.removeLast();
    }
    // A section without a header takes the lines above the first header, so back() below always
    // has somewhere to put a line.
    m_secoes.push_back(Secao{QString(), false, {}});
    for (const QString& bruta : linhas) {
        const QString linha = Aparar(bruta);
        if (linha.startsWith(QLatin1Char('['))) {
            const qsizetype fim = linha.indexOf(QLatin1Char(']'));
            // Without a closing bracket the rest of the line is the name; text after the bracket
            // is dropped.
            const QString nome = Aparar(fim < 0 ? linha.mid(1) : linha.mid(1, fim - 1));
            m_secoes.push_back(Secao{nome, true, {}});
            continue;
        }
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        // Comments, blank lines and lines with no key before the equals sign are kept raw, with an
        // empty chave as their mark. Key lines lose the blanks around both parts: "a = b" is saved
        // as "a=b".
        if (igual > 0 && !linha.startsWith(QLatin1Char(';'))) {
            m_secoes.back().linhas.push_back(Linha{QString(), Aparar(linha.left(igual)), Aparar(linha.mid(igual + 1))});
        } else {
            m_secoes.back().linhas.push_back(Linha{bruta, QString(), QString()});
        }
    }
    if (m_secoes.front().linhas.empty()) {
        m_secoes.erase(m_secoes.begin());
    }
}

// Reloading rebuilds m_secoes, so this must run before Encontrar: a section pointer taken earlier
// would dangle.
void TArquivoIni::Sincronizar() const
{
    if (m_modo == TModo::Imediato) {
        Carregar();
    }
}

void TArquivoIni::Gravar()
{
    if (m_modo == TModo::Imediato) {
        Salvar();
    }
}

// The first of several sections with the same name wins, and the headerless one never matches,
// even for an empty name.
const TArquivoIni::Secao* TArquivoIni::Encontrar(const QString& secao) const
{
    for (const Secao& s : m_secoes) {
        if (s.temCabecalho && s.nome.compare(Aparar(secao), Qt::CaseInsensitive) == 0) {
            return &s;
        }
    }
    return nullptr;
}

TArquivoIni::Secao* TArquivoIni::Encontrar(const QString& secao)
{
    // as_const selects the const overload; without it this function would call itself forever.
    return const_cast<Secao*>(std::as_const(*this).Encontrar(secao));
}

QString TArquivoIni::LerTexto(const QString& secao, const QString& chave, const QString& padrao) const
{
    Sincronizar();
    if (const Secao* s = Encontrar(secao)) {
        for (const Linha& l : s->linhas) {
            if (!l.chave.isEmpty() && l.chave.compare(Aparar(chave), Qt::CaseInsensitive) == 0) {
                return SemAspas(l.valor);
            }
        }
    }
    return padrao;
}

// Text that is not a whole number, or does not fit an int, gives padrao: "12abc" does, "12" does
// not.
int TArquivoIni::LerInteiro(const QString& secao, const QString& chave, int padrao) const
{
    bool ok = false;
    const int valor = LerTexto(secao, chave).toInt(&ok);
    return ok ? valor : padrao;
}

bool TArquivoIni::ExisteSecao(const QString& secao) const
{
    Sincronizar();
    return Encontrar(secao) != nullptr;
}

bool TArquivoIni::ExisteChave(const QString& secao, const QString& chave) const
{
    return Chaves(secao).contains(Aparar(chave), Qt::CaseInsensitive);
}

QStringList TArquivoIni::Secoes() const
{
    Sincronizar();
    QStringList nomes;
    for (const Secao& s : m_secoes) {
        if (s.temCabecalho) {
            nomes << s.nome;
        }
    }
    return nomes;
}

QStringList TArquivoIni::Chaves(const QString& secao) const
{
    Sincronizar();
    QStringList nomes;
    if (const Secao* s = Encontrar(secao)) {
        for (const Linha& l : s->linhas) {
            if (!l.chave.isEmpty()) {
                nomes << l.chave;
            }
        }
    }
    return nomes;
}

void TArquivoIni::GravarTexto(const QString& secao, const QString& chave, const QString& valor)
{
    Sincronizar();
    const QString nomeDaChave = UmaLinha(Aparar(chave));
    // Line breaks become blanks before the quoting is decided, so a value ending in a line break
    // is stored as a quoted value ending in a blank.
    const QString novoValor = ParaGravar(UmaLinha(valor));
    Secao* s = Encontrar(secao);
    if (s == nullptr) {
        m_secoes.push_back(Secao{UmaLinha(Aparar(secao)), true, {}});
        // Taken after push_back, which may move the sections.
        s = &m_secoes.back();
    }
    bool gravado = false;
    for (Linha& l : s->linhas) {
        // With a repeated key only the first is changed, the same one LerTexto returns.
        if (!l.chave.isEmpty() && l.chave.compare(nomeDaChave, Qt::CaseInsensitive) == 0) {
            l.valor = novoValor;
            gravado = true;
            break;
        }
    }
    if (!gravado) {
        // After the section's last key, so blank lines and comments that close it stay below.
        auto posicao = s->linhas.end();
        // With a=1, a blank line and a comment, the new key lands right after a=1; in a section
        // without keys it goes to the top.
        while (posicao != s->linhas.begin() && std::prev(posicao)->chave.isEmpty()) {
            --posicao;
        }
        s->linhas.insert(posicao, Linha{QString(), nomeDaChave, novoValor});
    }
    Gravar();
}

void TArquivoIni::GravarInteiro(const QString& secao, const QString& chave, int valor)
{
    GravarTexto(secao, chave, QString::number(valor));
}

void TArquivoIni::ApagarChave(const QString& secao, const QString& chave)
{
    Sincronizar();
    Secao* s = Encontrar(secao);
    if (s == nullptr) {
        return;
    }
    const auto tamanho = s->linhas.size();
    // Repeated keys all go, or the next one would surface as the value; only the first section of
    // that name is touched.
    std::erase_if(s->linhas, [&](const Linha& l) {
        return !l.chave.isEmpty() && l.chave.compare(Aparar(chave), Qt::CaseInsensitive) == 0;
    });
    if (s->linhas.size() != tamanho) {
        Gravar();
    }
}

void TArquivoIni::ApagarSecao(const QString& secao)
{
    Sincronizar();
    const auto tamanho = m_secoes.size();
    // Takes out all sections of this name, including repeats that Encontrar does not reach.
    std::erase_if(m_secoes, [&](const Secao& s) {
        return s.temCabecalho && s.nome.compare(Aparar(secao), Qt::CaseInsensitive) == 0;
    });
    if (m_secoes.size() != tamanho) {
        Gravar();
    }
}

// No reload is needed, since whatever the file holds is discarded.
void TArquivoIni::Limpar()
{
    m_secoes.clear();
    Gravar();
}

void TArquivoIni::Salvar()
{
    QString texto;
    for (const Secao& s : m_secoes) {
        if (s.temCabecalho) {
            texto += QLatin1Char('[') + s.nome + QStringLiteral("]\r\n");
        }
        for (const Linha& l : s.linhas) {
            texto += (l.chave.isEmpty() ? l.texto : l.chave + QLatin1Char('=') + l.valor) + QStringLiteral("\r\n");
        }
    }
    QSaveFile arquivo(m_caminho);
    const bool aberto = arquivo.open(QIODevice::WriteOnly);
    // Set on the new file before it takes the old one's place: never readable by others.
    if (aberto && m_somenteDono) {
        arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // QSaveFile writes to a temporary file and commit renames it over the target, so a failure
    // before that leaves the old contents in place and ends in EErro.
    if (!aberto || arquivo.write(TCodificacao1252::Codificar(texto)) < 0 ||
        !arquivo.commit()) {
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_caminho, arquivo.errorString()));
    }
}
