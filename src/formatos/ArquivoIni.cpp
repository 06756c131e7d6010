/*
 * Turns a settings file into a list of entries that point into one text buffer, edits that list,
 * and rebuilds the file from it. Carregar fills m_texto and m_linhas; lookups then go through
 * Encontrar and FimDaSecao, which bound the entries of one section. Sincronizar before the work
 * and Gravar after it make up immediate mode; in deferred mode both do nothing. A reload replaces
 * buffer and list, so indices, iterators and views are taken only after Sincronizar. Salvar
 * encodes the result as Windows-1252 and hands it to TEscritaSegura.
 */
#include "ArquivoIni.h"

#include "Codificacao1252.h"
#include "escrita/EscritaSegura.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// Outside text must never make a second line of its own in the file.
QString UmaLinha(QString texto)
{
    // One blank per break character, so CR LF leaves two blanks and the length stays the same.
    texto.replace(QLatin1Char('\r'), QLatin1Char(' '));
    texto.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return texto;
}

// Blanks and tabs only, as the profile functions trim: a no-break space or another character
// that Unicode calls white is part of the value (coded passwords hold them).
bool Branco(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The result points into the caller's text and must not outlive it. Text made only of blanks gives
// an empty view, since the second loop stops where the first one did.
QStringView Aparar(QStringView texto)
{
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && Branco(texto[inicio])) {
        ++inicio;
    }
    while (fim > inicio && Branco(texto[fim - 1])) {
        --fim;
    }
    return QStringView(texto.data() + inicio, fim - inicio);
}

QString Aparar(const QString& texto) { return Aparar(QStringView(texto)).toString(); }

// A value the reader would not give back as written (blanks at an end, or the same quote at
// both ends) is written inside quotes, which the reader removes.
QString ParaGravar(const QString& valor)
{
    // front() and back() below need at least one character. An empty value is written bare, as
    // `key=`, and reads back empty.
    if (valor.isEmpty()) {
        return valor;
    }
    const QChar primeiro = valor.front();
    const QChar ultimo = valor.back();
    // With the outer pair added, `"a"` is stored as `""a""`, and SemAspas takes off just that
    // pair. A lone quote character is stored bare, because the reader needs two characters before
    // it sees a pair.
    const bool brancoNaPonta = Aparar(QStringView(valor)).size() != valor.size();
    const bool entreAspas = valor.size() >= 2 && primeiro == ultimo && (primeiro == QLatin1Char('"') || primeiro == QLatin1Char('\''));
    return brancoNaPonta || entreAspas ? QLatin1Char('"') + valor + QLatin1Char('"') : valor;
}

// Removes one pair at most, the counterpart of what ParaGravar adds. Without the size test a
// single quote character would count as both opening and closing.
QString SemAspas(QStringView valor)
{
    if (valor.size() >= 2) {
        const QChar primeiro = valor.front();
        if ((primeiro == QLatin1Char('"') || primeiro == QLatin1Char('\'')) && valor.back() == primeiro) {
            return valor.mid(1, valor.size() - 2).toString();
        }
    }
    return valor.toString();
}

// Ignores case and nothing else, so both sides must come trimmed: the parser trims the names it
// stores, the lookups trim what they are asked for.
bool Iguais(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// Reads the file in both modes. In deferred mode this is the only read, because Sincronizar does
// nothing there.
TArquivoIni::TArquivoIni(QString caminho, TModo modo, qint64 limiteBytes)
    : m_caminho(std::move(caminho)), m_modo(modo), m_limite(limiteBytes)
{
    Carregar();
}

QString TArquivoIni::TextoDeRecusa(const QString& caminho)
{
    return QStringLiteral("O arquivo %1 foi ignorado: tem mais de 1 MiB.").arg(QDir::toNativeSeparators(caminho));
}

// Const because the read methods call it; what it fills is mutable. Emptying everything first
// means that a missing, unreadable or refused file leaves no entries from an earlier read.
void TArquivoIni::Carregar() const
{
    m_texto.clear();
    m_linhas.clear();
    m_recusado = false;
    QFile arquivo(m_caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        return;
    }
    {
        // The scope ends with the decoding, so the raw bytes are released before the list of lines
        // is built.
        QByteArray bytes;
        if (m_limite >= 0) {
            // The size first, so a huge file is never read; then at most one byte past the limit,
            // for a file that grows (or a device that reports no size).
            if (arquivo.size() > m_limite) {
                m_recusado = true;
                return;
            }
            // With a limit of 1048576, up to 1048577 bytes are asked for: getting the last one
            // proves the file too large, while a file of exactly 1048576 passes.
            bytes = arquivo.read(m_limite + 1);
            if (bytes.size() > m_limite) {
                m_recusado = true;
                return;
            }
        } else {
            bytes = arquivo.readAll();
        }
        m_texto = TCodificacao1252::DecodificarArquivo(bytes);
    }

    // One pass over the text. Lines end with CR LF, CR or LF; a last line break ends the last
    // line rather than starting an empty one.
    const QChar* dados = m_texto.constData();
    const qsizetype tamanho = m_texto.size();
    qsizetype posicao = 0;
    while (posicao < tamanho) {
        qsizetype fim = posicao;
        while (fim < tamanho && dados[fim] != QLatin1Char('\r') && dados[fim] != QLatin1Char('\n')) {
            ++fim;
        }
        qsizetype proxima = fim;
        if (proxima < tamanho) {
            // CR LF is stepped over as one break. In `a`, CR, LF, LF, `b` the first line ends at 1
            // and the next starts at 3, an empty one; `b` starts at 4.
            proxima += dados[proxima] == QLatin1Char('\r') && proxima + 1 < tamanho && dados[proxima + 1] == QLatin1Char('\n') ? 2 : 1;
        }

        // Indices into the text: a trimmed stretch is [inicio, final).
        const auto aparado = [dados](qsizetype inicio, qsizetype final) {
            while (inicio < final && Branco(dados[inicio])) {
                ++inicio;
            }
            while (final > inicio && Branco(dados[final - 1])) {
                --final;
            }
            return Trecho{inicio, final - inicio};
        };
        const auto procurar = [dados](QChar c, qsizetype inicio, qsizetype final) {
            for (qsizetype i = inicio; i < final; ++i) {
                if (dados[i] == c) {
                    return i;
                }
            }
            return qsizetype{-1};
        };
        const Trecho linha = aparado(posicao, fim);
        const qsizetype comeco = linha.inicio;
        const qsizetype final = linha.inicio + linha.tamanho;
        // The first equals sign splits the line, so `a=b=c` is key `a` with value `b=c`.
        const qsizetype igual = procurar(QLatin1Char('='), comeco, final);
        if (linha.tamanho > 0 && dados[comeco] == QLatin1Char('[')) {
            const qsizetype fecha = procurar(QLatin1Char(']'), comeco + 1, final);
            // Tested before the key case, so `[a=b]` is a header. Without a closing bracket the
            // name runs to the end of the line; text after the bracket is not kept.
            m_linhas.push_back(Linha{TTipo::Secao, aparado(comeco + 1, fecha < 0 ? final : fecha), {}});
        } else if (igual > comeco && dados[comeco] != QLatin1Char(';')) {
            // An equals sign at the very start names no key, and -1 (none found) fails the same
            // comparison; such lines are kept as Outras.
            m_linhas.push_back(Linha{TTipo::Chave, aparado(comeco, igual), aparado(igual + 1, final)});
        } else if (!m_linhas.empty() && m_linhas.back().tipo == TTipo::Outras) {
            // Runs of blank lines and comments cost one entry, however long.
            m_linhas.back().texto.tamanho = fim - m_linhas.back().texto.inicio;
        } else {
            // Starts at the untrimmed position, so indentation is kept. The final line break is
            // left out, and Salvar puts it back.
            m_linhas.push_back(Linha{TTipo::Outras, Trecho{posicao, fim - posicao}, {}});
        }
        posicao = proxima;
    }
}

void TArquivoIni::Sincronizar() const
{
    if (m_modo == TModo::Imediato) {
        Carregar();
    }
}

// Called at the end of a change. In deferred mode the change stays in memory, and nothing saves it
// when the object is destroyed: the caller must call Salvar.
void TArquivoIni::Gravar()
{
    if (m_modo == TModo::Imediato) {
        Salvar();
    }
}

// Appending may move the buffer: stored offsets stay good, views from Ver do not. Replaced text is
// not reclaimed, so in deferred mode the buffer grows with each change until Limpar.
TArquivoIni::Trecho TArquivoIni::Guardar(const QString& texto)
{
    const Trecho trecho{m_texto.size(), texto.size()};
    m_texto += texto;
    return trecho;
}

// The first header with the name wins; a later section of the same name is out of reach of the key
// lookups.
qsizetype TArquivoIni::Encontrar(const QString& secao) const
{
    const QStringView nome = Aparar(QStringView(secao));
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_linhas.size()); ++i) {
        if (m_linhas[i].tipo == TTipo::Secao && Iguais(Ver(m_linhas[i].texto), nome)) {
            return i;
        }
    }
    return -1;
}

// One past the section's last entry: the next header or the end of the list. Expects a valid
// header index, not -1.
qsizetype TArquivoIni::FimDaSecao(qsizetype cabecalho) const
{
    qsizetype fim = cabecalho + 1;
    while (fim < static_cast<qsizetype>(m_linhas.size()) && m_linhas[fim].tipo != TTipo::Secao) {
        ++fim;
    }
    return fim;
}

QString TArquivoIni::LerTexto(const QString& secao, const QString& chave, const QString& padrao) const
{
    Sincronizar();
    const qsizetype cabecalho = Encontrar(secao);
    if (cabecalho >= 0) {
        const QStringView nome = Aparar(QStringView(chave));
        const qsizetype fim = FimDaSecao(cabecalho);
        for (qsizetype i = cabecalho + 1; i < fim; ++i) {
            if (m_linhas[i].tipo == TTipo::Chave && Iguais(Ver(m_linhas[i].texto), nome)) {
                // A key with an empty value returns empty text, not the default. Of duplicate keys
                // the first one counts. The result is a copy, so a later reload cannot touch it.
                return SemAspas(Ver(m_linhas[i].valor));
            }
        }
    }
    return padrao;
}

// Text that is not a whole int, such as `12a` or a number out of range, gives the default just as
// a missing key does.
int TArquivoIni::LerInteiro(const QString& secao, const QString& chave, int padrao) const
{
    bool ok = false;
    const int valor = LerTexto(secao, chave).toInt(&ok);
    return ok ? valor : padrao;
}

bool TArquivoIni::ExisteSecao(const QString& secao) const
{
    Sincronizar();
    return Encontrar(secao) >= 0;
}

bool TArquivoIni::ExisteChave(const QString& secao, const QString& chave) const
{
    return Chaves(secao).contains(Aparar(chave), Qt::CaseInsensitive);
}

QStringList TArquivoIni::Secoes() const
{
    Sincronizar();
    QStringList nomes;
    for (const Linha& l : m_linhas) {
        if (l.tipo == TTipo::Secao) {
            nomes << Ver(l.texto).toString();
        }
    }
    return nomes;
}

// Duplicates are listed as often as they occur. An unknown section and one without keys both give
// an empty list; ExisteSecao tells them apart.
QStringList TArquivoIni::Chaves(const QString& secao) const
{
    Sincronizar();
    QStringList nomes;
    const qsizetype cabecalho = Encontrar(secao);
    if (cabecalho >= 0) {
        const qsizetype fim = FimDaSecao(cabecalho);
        for (qsizetype i = cabecalho + 1; i < fim; ++i) {
            if (m_linhas[i].tipo == TTipo::Chave) {
                nomes << Ver(m_linhas[i].texto).toString();
            }
        }
    }
    return nomes;
}

void TArquivoIni::GravarTexto(const QString& secao, const QString& chave, const QString& valor)
{
    Sincronizar();
    const QString nomeDaChave = UmaLinha(Aparar(chave));
    // Breaks go first, quotes second: `a` plus LF becomes `a` plus a blank, which then needs
    // quotes to survive the reader's trimming.
    const QString novoValor = ParaGravar(UmaLinha(valor));
    qsizetype cabecalho = Encontrar(secao);
    if (cabecalho < 0) {
        // A new section goes at the end. No entry follows it, so the search below finds nothing
        // and the key lands right under the header.
        m_linhas.push_back(Linha{TTipo::Secao, Guardar(UmaLinha(Aparar(secao))), {}});
        cabecalho = static_cast<qsizetype>(m_linhas.size()) - 1;
    }
    const qsizetype fim = FimDaSecao(cabecalho);
    for (qsizetype i = cabecalho + 1; i < fim; ++i) {
        if (m_linhas[i].tipo == TTipo::Chave && Iguais(Ver(m_linhas[i].texto), nomeDaChave)) {
            // Only the value changes; the key keeps its place and the spelling it has in the file.
            m_linhas[i].valor = Guardar(novoValor);
            Gravar();
            return;
        }
    }
    // After the section's last key, so blank lines and comments that close it stay below.
    qsizetype posicao = fim;
    // With a header at 2, a key at 3 and a comment at 4, this stops at 4 and the new key goes
    // between them. A section without keys takes it directly under the header.
    while (posicao > cabecalho + 1 && m_linhas[posicao - 1].tipo != TTipo::Chave) {
        --posicao;
    }
    const Linha nova{TTipo::Chave, Guardar(nomeDaChave), Guardar(novoValor)};
    m_linhas.insert(m_linhas.begin() + posicao, nova);
    Gravar();
}

void TArquivoIni::GravarInteiro(const QString& secao, const QString& chave, int valor)
{
    GravarTexto(secao, chave, QString::number(valor));
}

void TArquivoIni::ApagarChave(const QString& secao, const QString& chave)
{
    Sincronizar();
    const qsizetype cabecalho = Encontrar(secao);
    if (cabecalho < 0) {
        return;
    }
    const QStringView nome = Aparar(QStringView(chave));
    const auto inicio = m_linhas.begin() + cabecalho + 1;
    const auto fim = m_linhas.begin() + FimDaSecao(cabecalho);
    // Removes all duplicates of the key within the section, so no second copy surfaces at the next
    // read.
    const auto resto = std::remove_if(inicio, fim, [&](const Linha& l) { return l.tipo == TTipo::Chave && Iguais(Ver(l.texto), nome); });
    // No match means no write, so the file is neither rewritten nor created.
    if (resto != fim) {
        m_linhas.erase(resto, fim);
        Gravar();
    }
}

void TArquivoIni::ApagarSecao(const QString& secao)
{
    Sincronizar();
    const QStringView nome = Aparar(QStringView(secao));
    const auto tamanho = m_linhas.size();
    std::vector<Linha> restantes;
    restantes.reserve(m_linhas.size());
    bool apagando = false;
    for (const Linha& l : m_linhas) {
        if (l.tipo == TTipo::Secao) {
            // Decided anew at each header, so all sections of that name go, with their comments.
            // Entries above the first header stay.
            apagando = Iguais(Ver(l.texto), nome);
        }
        if (!apagando) {
            restantes.push_back(l);
        }
    }
    m_linhas = std::move(restantes);
    if (m_linhas.size() != tamanho) {
        Gravar();
    }
}

void TArquivoIni::Limpar()
{
    // No Sincronizar here, since whatever the file holds is dropped anyway.
    m_linhas.clear();
    m_texto.clear();
    Gravar();
}

void TArquivoIni::Salvar()
{
    QString texto;
    // Four is the most a header adds: two brackets and CR LF. It is only an estimate, as lone
    // breaks inside a run may grow too.
    texto.reserve(m_texto.size() + static_cast<qsizetype>(m_linhas.size()) * 4);
    for (const Linha& l : m_linhas) {
        switch (l.tipo) {
        case TTipo::Secao:
            texto += QLatin1Char('[');
            texto += Ver(l.texto);
            texto += QStringLiteral("]\r\n");
            break;
        case TTipo::Chave:
            // Rebuilt from trimmed parts, so `a = 1` comes out as `a=1`.
            texto += Ver(l.texto);
            texto += QLatin1Char('=');
            texto += Ver(l.valor);
            texto += QStringLiteral("\r\n");
            break;
        case TTipo::Outras: {
            // Every line break inside the run becomes CR LF.
            const QStringView bloco = Ver(l.texto);
            for (qsizetype i = 0; i < bloco.size(); ++i) {
                const QChar c = bloco[i];
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                    if (c == QLatin1Char('\r') && i + 1 < bloco.size() && bloco[i + 1] == QLatin1Char('\n')) {
                        ++i;
                    }
                    texto += QStringLiteral("\r\n");
                } else {
                    texto += c;
                }
            }
            texto += QStringLiteral("\r\n");
            break;
        }
        }
    }
    QByteArray bytes = TCodificacao1252::Codificar(texto);
    // A file opening with bytes that read as a byte-order mark would be read back in another
    // encoding, every section lost: an empty first line, which the reader skips, keeps it 1252.
    if (TCodificacao1252::ComecaComMarcaDeOrdem(bytes)) {
        bytes.prepend("\r\n");
    }
    // The owner-only choice is read at this moment, so DefinirSomenteDono must come before the
    // first write.
    TEscritaSegura::Gravar(m_caminho, bytes,
                           m_somenteDono ? TEscritaSegura::Permissoes::SomenteDono : TEscritaSegura::Permissoes::Herdadas);
}
