/*
 * Parses the head of an HTTP/1.x response and decodes a chunked body, working on bytes the caller
 * holds. TCabecalhoHttp::Ler keeps nothing between calls: on Incompleto the caller repeats it with
 * the same bytes plus newer ones, and on Pronto `usados` marks where the body starts and `corpo`
 * how it is framed. TLeitorDePedacos is the opposite, a state machine that remembers its place, so
 * bytes it has used must not be passed again. Both bound what they accept and leave a Portuguese
 * reason when they refuse.
 */
#include "CabecalhoHttp.h"

#include <QByteArrayList>

#include <algorithm>
#include <cstring>

namespace {

bool Token(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
        return true;
    }
    // strchr also finds the terminating zero of its list, so a NUL byte would pass as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// Visible text, blanks and bytes above ASCII; no control character but the tab.
bool TextoDeCampo(QByteArrayView texto)
{
    return std::all_of(texto.begin(), texto.end(), [](char c) {
        // Where char is signed, bytes above 0x7f are negative and would fail the comparison with
        // 0x20. Empty text passes, so an empty reason phrase or field value is accepted.
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// Strips blanks and tabs but no CR, so a stray CR stays in the text for TextoDeCampo to refuse.
QByteArrayView SemBrancos(QByteArrayView texto)
{
    while (!texto.isEmpty() && (texto.front() == ' ' || texto.front() == '\t')) {
        texto = texto.sliced(1);
    }
    while (!texto.isEmpty() && (texto.back() == ' ' || texto.back() == '\t')) {
        texto.chop(1);
    }
    return texto;
}

// The next line of `dados` from `inicio`, without its end (CRLF, or a bare LF as a lenient
// reader takes it); `proximo` is where the next one starts. False when no end is in sight.
bool ProximaLinha(const char* dados, qsizetype tamanho, qsizetype inicio, qsizetype limite, QByteArrayView& linha,
                  qsizetype& proximo)
{
    // The two extra bytes leave room for CR LF after a line of exactly `limite` bytes. `inicio`
    // must not lie beyond `tamanho`.
    const qsizetype ate = std::min(tamanho, inicio + limite + 2);
    const void* fim = std::memchr(dados + inicio, '\n', static_cast<size_t>(ate - inicio));
    if (fim == nullptr) {
        return false;
    }
    const qsizetype posicao = static_cast<const char*>(fim) - dados;
    linha = QByteArrayView(dados + inicio, posicao - inicio);
    if (linha.endsWith('\r')) {
        linha.chop(1);
    }
    proximo = posicao + 1;
    return true;
}

// Digits only: a sign, a blank or an empty text fails. Eighteen digits reach at most
// 999999999999999999, which fits in a qint64, so the sum needs no overflow test.
bool Decimal(QByteArrayView texto, qint64& valor)
{
    if (texto.isEmpty() || texto.size() > 18) {
        return false;
    }
    valor = 0;
    for (const char c : texto) {
        if (c < '0' || c > '9') {
            return false;
        }
        valor = valor * 10 + (c - '0');
    }
    return true;
}

// What was parsed before the failure stays in `saida`, so callers must go by the result and not by
// the fields.
TCabecalhoHttp::TResultado Invalido(TCabecalhoHttp& saida, const QString& motivo)
{
    saida.erro = motivo;
    return TCabecalhoHttp::TResultado::Invalido;
}

} // namespace

// Names are stored in lower case and compared exactly, so `nome` must be lower case. The first
// match wins; an absent field and an empty one both give empty bytes, and Tem tells them apart.
QByteArray TCabecalhoHttp::Valor(const char* nome) const
{
    for (const auto& [campo, valor] : campos) {
        if (campo == nome) {
            return valor;
        }
    }
    return {};
}

bool TCabecalhoHttp::Tem(const char* nome) const
{
    return std::any_of(campos.begin(), campos.end(), [nome](const auto& campo) { return campo.first == nome; });
}

TCabecalhoHttp::TResultado TCabecalhoHttp::Ler(const char* dados, qsizetype tamanho, TCabecalhoHttp& saida,
                                               qsizetype& usados)
{
    saida = TCabecalhoHttp();
    usados = 0;
    const auto incompleto = [&]() {
        // Without this bound a server that never ends its head would keep the caller gathering
        // bytes forever.
        return tamanho > kCabecalhoMaximo ? Invalido(saida, QStringLiteral("cabeçalho da resposta grande demais"))
                                          : TResultado::Incompleto;
    };
    QByteArrayView linha;
    qsizetype posicao = 0;
    if (!ProximaLinha(dados, tamanho, 0, kLinhaMaxima, linha, posicao)) {
        // At kLinhaMaxima + 2 bytes the whole search window has been seen without a line end, so
        // more input cannot help; below that the line may still be completed.
        return tamanho > kLinhaMaxima + 1 ? Invalido(saida, QStringLiteral("linha de status grande demais")) : incompleto();
    }

    // HTTP/1.x SP 3DIGIT [SP reason]
    if (linha.size() < 12 || !linha.startsWith("HTTP/1.") || (linha[7] != '0' && linha[7] != '1') || linha[8] != ' ' ||
        (linha.size() > 12 && linha[12] != ' ')) {
        return Invalido(saida, QStringLiteral("a resposta não é HTTP/1.x"));
    }
    for (int i = 9; i < 12; ++i) {
        if (linha[i] < '0' || linha[i] > '9') {
            return Invalido(saida, QStringLiteral("a resposta não é HTTP/1.x"));
        }
    }
    saida.versaoMenor = linha[7] - '0';
    saida.status = (linha[9] - '0') * 100 + (linha[10] - '0') * 10 + (linha[11] - '0');
    // In `HTTP/1.1 200 OK` the minor version is at 7, the status at 9 to 11 and the phrase from
    // 13. A line of just 12 characters has no phrase and is accepted.
    const QByteArrayView frase = linha.size() > 12 ? linha.sliced(13) : QByteArrayView();
    if (saida.status < 100 || !TextoDeCampo(frase)) {
        return Invalido(saida, QStringLiteral("linha de status inválida"));
    }
    saida.frase = frase.toByteArray();

    for (;;) {
        // Tested before each line, so in an accepted head only the closing empty line can lie past
        // the limit.
        if (posicao > kCabecalhoMaximo) {
            return Invalido(saida, QStringLiteral("cabeçalho da resposta grande demais"));
        }
        // `posicao` goes in by value and comes out by reference; on failure it is unchanged, so
        // the difference below measures just the unfinished line.
        if (!ProximaLinha(dados, tamanho, posicao, kLinhaMaxima, linha, posicao)) {
            return tamanho - posicao > kLinhaMaxima + 1 ? Invalido(saida, QStringLiteral("campo de cabeçalho grande demais"))
                                                    : incompleto();
        }
        if (linha.isEmpty()) {
            break;
        }
        if (linha.front() == ' ' || linha.front() == '\t') {
            // A folded line: readers disagree on what it continues.
            return Invalido(saida, QStringLiteral("campo de cabeçalho dobrado"));
        }
        const qsizetype doisPontos = linha.indexOf(':');
        // Covers a missing colon (-1) and an empty name (0). A blank before the colon is no token
        // character, so `Content-Length : 5` is refused.
        if (doisPontos <= 0 || !std::all_of(linha.begin(), linha.begin() + doisPontos, Token)) {
            return Invalido(saida, QStringLiteral("campo de cabeçalho inválido"));
        }
        const QByteArrayView valor = SemBrancos(linha.sliced(doisPontos + 1));
        if (!TextoDeCampo(valor)) {
            return Invalido(saida, QStringLiteral("campo de cabeçalho inválido"));
        }
        if (static_cast<int>(saida.campos.size()) >= kCamposMaximos) {
            return Invalido(saida, QStringLiteral("campos de cabeçalho demais"));
        }
        // Both parts are copied, so `saida` does not depend on the caller's buffer. Only the name
        // is lowered; the value keeps its case.
        saida.campos.emplace_back(linha.first(doisPontos).toByteArray().toLower(), valor.toByteArray());
    }
    usados = posicao;

    // How the body is framed: exactly one way, or the answer is refused.
    int tamanhos = 0;
    int codificacoes = 0;
    QByteArray codificacao;
    QByteArray tamanhoAnunciado;
    // HTTP/1.1 keeps the connection unless told `close`; HTTP/1.0 closes it unless told
    // `keep-alive`. Under 1.1 a `close` is final, as no later option sets the flag again.
    saida.manterConexao = saida.versaoMenor >= 1;
    for (const auto& [campo, valor] : saida.campos) {
        if (campo == "content-length") {
            ++tamanhos;
            tamanhoAnunciado = valor;
        } else if (campo == "transfer-encoding") {
            ++codificacoes;
            codificacao = valor.toLower();
        } else if (campo == "connection") {
            for (const QByteArray& opcao : valor.toLower().split(',')) {
                const QByteArray nome = opcao.trimmed();
                if (nome == "close") {
                    saida.manterConexao = false;
                } else if (nome == "keep-alive" && saida.versaoMenor == 0) {
                    saida.manterConexao = true;
                }
            }
        }
    }
    // Even two equal lengths are refused, since the values are not compared.
    if (tamanhos > 1) {
        return Invalido(saida, QStringLiteral("a resposta traz mais de um Content-Length"));
    }
    if (codificacoes > 1) {
        return Invalido(saida, QStringLiteral("a resposta traz mais de um Transfer-Encoding"));
    }
    if (codificacoes == 1 && tamanhos == 1) {
        return Invalido(saida, QStringLiteral("a resposta traz Transfer-Encoding e Content-Length"));
    }
    // These statuses carry no body whatever the fields say: a 304 announcing 500 bytes still ends
    // at its head. The contradictions above are refused first, even here.
    if (saida.status < 200 || saida.status == 204 || saida.status == 304) {
        saida.corpo = TCorpo::Nenhum;
        return TResultado::Pronto;
    }
    if (codificacoes == 1) {
        // Only the single coding `chunked` is taken; `gzip, chunked` is refused, and so is chunked
        // in an HTTP/1.0 answer. The message quotes at most 40 bytes of the value.
        if (codificacao != "chunked" || saida.versaoMenor == 0) {
            return Invalido(saida, QStringLiteral("codificação de transferência não suportada: %1")
                                       .arg(QString::fromLatin1(codificacao.left(40))));
        }
        saida.corpo = TCorpo::Pedacos;
        return TResultado::Pronto;
    }
    if (tamanhos == 1) {
        if (!Decimal(tamanhoAnunciado, saida.tamanho)) {
            return Invalido(saida, QStringLiteral("Content-Length inválido"));
        }
        saida.corpo = TCorpo::Tamanho;
        return TResultado::Pronto;
    }
    saida.corpo = TCorpo::AteFechar;
    // Only the close marks the end of this body, so the connection cannot be reused, even after a
    // `keep-alive`.
    saida.manterConexao = false;
    return TResultado::Pronto;
}

// A non-empty m_erro is what makes later calls to Ler fail at once, so the reason must never be
// empty.
TLeitorDePedacos::TResultado TLeitorDePedacos::Falhar(const QString& motivo)
{
    m_erro = motivo;
    return TResultado::Invalido;
}

TLeitorDePedacos::TResultado TLeitorDePedacos::Ler(const char* dados, qsizetype tamanho, qsizetype& usados,
                                                   const char*& corpo, qsizetype& corpoTamanho)
{
    // Returns after one stretch of body at most, so the caller repeats with the bytes past
    // `usados`. For `5`, CR LF, `hello` it gives `usados` 8 and `corpo` at offset 3 with 5 bytes.
    // `corpo` points into `dados` and lives no longer than it.
    usados = 0;
    corpo = nullptr;
    corpoTamanho = 0;
    if (!m_erro.isEmpty()) {
        return TResultado::Invalido;
    }
    while (usados < tamanho || m_estado == TEstado::Fim) {
        if (m_estado == TEstado::Fim) {
            // Reached even with no input left. Bytes after the end are not counted in `usados` and
            // stay with the caller.
            return TResultado::Fim;
        }
        if (m_estado == TEstado::Dados) {
            corpo = dados + usados;
            // The minimum is taken in 64 bits because a chunk may exceed qsizetype; the result
            // never exceeds the input left, so the cast loses nothing.
            corpoTamanho = static_cast<qsizetype>(std::min<qint64>(m_restante, tamanho - usados));
            usados += corpoTamanho;
            m_restante -= corpoTamanho;
            if (m_restante == 0) {
                m_estado = TEstado::FimDosDados;
            }
            return TResultado::Continua;
        }
        // A control line: gathered across calls, bounded.
        const void* nl = std::memchr(dados + usados, '\n', static_cast<size_t>(tamanho - usados));
        const qsizetype ate = nl != nullptr ? static_cast<const char*>(nl) - dados : tamanho;
        // Counts what earlier calls left in m_linha and is tested before appending, so the
        // gathered line never outgrows the limit.
        if (m_linha.size() + (ate - usados) > kLinhaMaxima) {
            return Falhar(QStringLiteral("linha de pedaço grande demais"));
        }
        m_linha.append(dados + usados, ate - usados);
        usados = nl != nullptr ? ate + 1 : tamanho;
        if (nl == nullptr) {
            // All input is used, so the loop ends with Continua and the partial line waits in
            // m_linha. A CR and LF split between two calls are thereby still seen together.
            continue;
        }
        QByteArrayView linha(m_linha);
        if (linha.endsWith('\r')) {
            linha.chop(1);
        }
        // Skipped after chunk data, where leftover bytes should get the more exact message below.
        if (m_estado != TEstado::FimDosDados && !TextoDeCampo(linha)) {
            return Falhar(QStringLiteral("linha de pedaço inválida"));
        }
        switch (m_estado) {
        case TEstado::Tamanho: {
            qsizetype i = 0;
            qint64 valor = 0;
            int algarismos = 0;
            for (; i < linha.size(); ++i) {
                const char c = linha[i];
                int digito = -1;
                if (c >= '0' && c <= '9') {
                    digito = c - '0';
                } else if (c >= 'a' && c <= 'f') {
                    digito = c - 'a' + 10;
                } else if (c >= 'A' && c <= 'F') {
                    digito = c - 'A' + 10;
                } else {
                    break;
                }
                // Leading zeros do not count, so `000a` has one digit. Fifteen hexadecimal digits
                // stay below 2^60, which keeps `valor` from overflowing.
                if (valor != 0 || digito != 0) {
                    ++algarismos;
                }
                if (algarismos > 15) {
                    return Falhar(QStringLiteral("pedaço grande demais"));
                }
                valor = valor * 16 + digito;
            }
            const QByteArrayView resto = SemBrancos(linha.sliced(i));
            // `1a;x=y` gives 26 and the extension after the semicolon is ignored. `5 x` is
            // refused, and so is a line without any digit.
            if (i == 0 || (!resto.isEmpty() && resto.front() != ';')) {
                return Falhar(QStringLiteral("tamanho de pedaço inválido"));
            }
            m_restante = valor;
            // A zero size announces no data: trailer lines follow, up to an empty one.
            m_estado = valor == 0 ? TEstado::Rodape : TEstado::Dados;
            break;
        }
        case TEstado::FimDosDados:
            // The line end that closes the data must come right after the announced bytes;
            // anything before it means the chunk was longer.
            if (!linha.isEmpty()) {
                return Falhar(QStringLiteral("pedaço maior do que o anunciado"));
            }
            m_estado = TEstado::Tamanho;
            break;
        case TEstado::Rodape:
            if (linha.isEmpty()) {
                m_estado = TEstado::Fim;
            } else if (++m_linhasDeRodape > kLinhasDeRodapeMaximas) {
                return Falhar(QStringLiteral("rodapé grande demais"));
            }
            break;
        case TEstado::Dados:
        case TEstado::Fim:
            break;
        }
        m_linha.clear();
    }
    return m_estado == TEstado::Fim ? TResultado::Fim : TResultado::Continua;
}
