#include "ListaDoModulo.h"

#include "Codificacao1252.h"
#include "escrita/Excecoes.h"

#include <QDir>

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kCasoDosCaminhos = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kCasoDosCaminhos = Qt::CaseSensitive;
#endif

QString ComBarras(QString caminho)
{
    return caminho.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool Absoluto(const QString& caminho)
{
#ifdef Q_OS_WIN
    // "C:/..." or "//server/share"; "C:x" and "/x" depend on the current drive and folder.
    if (caminho.size() >= 3 && caminho[0].isLetter() && caminho[0].unicode() < 0x80 &&
        caminho[1] == QLatin1Char(':') && caminho[2] == QLatin1Char('/')) {
        return true;
    }
    return caminho.size() >= 3 && caminho.startsWith(QStringLiteral("//")) && caminho[2] != QLatin1Char('/');
#else
    return caminho.startsWith(QLatin1Char('/'));
#endif
}

// An absolute folder with its "." and ".." parts resolved, or nothing when it is not absolute, a
// ".." climbs above its root ("/.." is no folder, and cleanPath keeps it as written) or another
// part is not a plain name.
std::optional<QString> AbsolutoResolvido(const QString& caminho)
{
    if (!Absoluto(caminho)) {
        return std::nullopt;
    }
    QStringList partes = caminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString raiz;
#ifdef Q_OS_WIN
    if (caminho[1] == QLatin1Char(':')) {
        raiz = partes.takeFirst() + QLatin1Char('/');
    } else {
        // "//server/share" is the root of a network path: the share cannot be climbed out of.
        if (partes.size() < 2 || !TListaDoModulo::NomeSimples(partes[0]) || !TListaDoModulo::NomeSimples(partes[1])) {
            return std::nullopt;
        }
        // One statement each: the operands of a sum may be worked out in either order.
        const QString servidor = partes.takeFirst();
        const QString compartilhamento = partes.takeFirst();
        raiz = QStringLiteral("//") + servidor + QLatin1Char('/') + compartilhamento;
    }
#else
    raiz = QStringLiteral("/");
#endif
    QStringList resolvidas;
    for (const QString& parte : std::as_const(partes)) {
        if (parte == QLatin1String(".")) {
            continue;
        }
        if (parte == QLatin1String("..")) {
            if (resolvidas.isEmpty()) {
                return std::nullopt;
            }
            resolvidas.removeLast();
            continue;
        }
        // Windows drops dots and blanks at a part's end, so ". ." could climb too.
        if (!TListaDoModulo::NomeSimples(parte)) {
            return std::nullopt;
        }
        resolvidas.append(parte);
    }
    if (resolvidas.isEmpty()) {
        return raiz;
    }
    return raiz.endsWith(QLatin1Char('/')) ? raiz + resolvidas.join(QLatin1Char('/'))
                                           : raiz + QLatin1Char('/') + resolvidas.join(QLatin1Char('/'));
}

// What a line shows in a message: enough to find it, never a screenful.
QString Trecho(const QString& texto)
{
    constexpr qsizetype kMaximo = 200;
    return texto.size() <= kMaximo ? texto : texto.left(kMaximo) + QStringLiteral("...");
}

[[noreturn]] void Malformada(const QString& motivo, const QString& valor)
{
    throw EErro(QStringLiteral("%1 \"%2\"").arg(motivo, Trecho(valor)));
}

} // namespace

namespace TListaDoModulo {

QStringList Linhas(const QByteArray& conteudo)
{
    const QString texto = TCodificacao1252::DecodificarArquivo(conteudo);
    QStringList linhas;
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        linhas.append(texto.mid(inicio, i - inicio));
        if (c == QLatin1Char('\r') && i + 1 < texto.size() && texto[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        inicio = i + 1;
    }
    if (inicio < texto.size()) {
        linhas.append(texto.mid(inicio));
    }
    return linhas;
}

QStringList Campos(const QString& linha)
{
    QStringList campos;
    QString atual;
    bool entreApostrofos = false;
    const auto fechar = [&] {
        if (!atual.isEmpty()) {
            campos.append(atual);
            atual.clear();
        }
    };
    for (const QChar c : linha) {
        if (c == QLatin1Char('"')) {
            continue;
        }
        if (c == QLatin1Char('\'')) {
            entreApostrofos = !entreApostrofos;
        } else if (c == QLatin1Char(';') && !entreApostrofos) {
            fechar();
            continue;
        }
        atual.append(c);
    }
    fechar();
    return campos;
}

bool NomeSimples(const QString& nome)
{
    bool soPontosEBrancos = true;
    for (const QChar c : nome) {
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')) {
            return false;
        }
        if (c != QLatin1Char('.') && c != QLatin1Char(' ')) {
            soPontosEBrancos = false;
        }
    }
    return !nome.isEmpty() && !soPontosEBrancos;
}

TArquivoDoModulo LerLinha(const QString& linha, const TLeitorDeDataHora& leitorDeData)
{
    const QStringList campos = Campos(linha);
    if (campos.size() < 5) {
        // The caller shows the line itself.
        throw EErro(QStringLiteral("a linha não tem os cinco campos"));
    }
    TArquivoDoModulo arquivo;
    arquivo.PastaRemota = ComBarras(campos[0]);
    arquivo.Nome = campos[1];
    if (!NomeSimples(arquivo.Nome)) {
        Malformada(QStringLiteral("nome de arquivo inválido:"), arquivo.Nome);
    }
    arquivo.Destino = campos[2];
    arquivo.Data = leitorDeData.Ler(campos[3]);
    if (!arquivo.Data.isValid()) {
        Malformada(QStringLiteral("data inválida:"), campos[3]);
    }
    bool ok = false;
    arquivo.Tamanho = campos[4].toLongLong(&ok);
    if (!ok) {
        Malformada(QStringLiteral("tamanho inválido:"), campos[4]);
    }
    return arquivo;
}

std::optional<QString> ResolverDestino(const QString& destino, const QString& base)
{
    const QString marcador = QString::fromUtf16(TListaDoModulo::kMarcadorDaAplicacao);
    if (!destino.contains(marcador, Qt::CaseInsensitive)) {
        return AbsolutoResolvido(ComBarras(destino));
    }

    // The folder has to be the application folder or one below it, so it must start there.
    if (!destino.startsWith(marcador, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const QString pastaBase = QDir::cleanPath(ComBarras(base));
    QString resto = destino.mid(marcador.size());
    resto.replace(marcador, pastaBase, Qt::CaseInsensitive);
    const QString caminho = QDir::cleanPath(pastaBase + QLatin1Char('/') + ComBarras(resto));
    if (caminho.compare(pastaBase, kCasoDosCaminhos) == 0) {
        return caminho;
    }
    // A drive's or the system's root already ends with its separator.
    const QString prefixo = pastaBase.endsWith(QLatin1Char('/')) ? pastaBase : pastaBase + QLatin1Char('/');
    if (!caminho.startsWith(prefixo, kCasoDosCaminhos)) {
        return std::nullopt;
    }
    const QStringList partes = caminho.mid(prefixo.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& parte : partes) {
        if (!NomeSimples(parte)) {
            return std::nullopt;
        }
    }
    return caminho;
}

} // namespace TListaDoModulo
