#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// The head of an HTTP/1.x answer as the file repository (or whatever stands in its place) sends
// it: the status line and the fields, up to the empty line. It comes from the network, so it is
// read as hostile: lines and the whole head are bounded, nothing is read past what was given,
// and an answer whose body could be framed two ways (two lengths, a length beside chunked
// coding) is refused rather than guessed at, since a guess is how a body is taken for another.
struct TCabecalhoHttp
{
    static constexpr qsizetype kLinhaMaxima = 8 * 1024;
    static constexpr qsizetype kCabecalhoMaximo = 64 * 1024;
    static constexpr int kCamposMaximos = 100;

    // How the body that follows ends.
    enum class TCorpo {
        Nenhum,    // 1xx, 204, 304
        Tamanho,   // after `tamanho` bytes
        Pedacos,   // chunked transfer coding
        AteFechar, // when the server closes the connection
    };

    enum class TResultado { Incompleto, Pronto, Invalido };

    int versaoMenor = 1; // HTTP/1.<versaoMenor>
    int status = 0;
    QByteArray frase;
    std::vector<std::pair<QByteArray, QByteArray>> campos; // names in lower case, values trimmed
    TCorpo corpo = TCorpo::AteFechar;
    qint64 tamanho = -1;     // Content-Length, when the body is framed by it
    bool manterConexao = false;
    QString erro;            // why it was refused

    // The first value of the field (a name in lower case); empty when absent.
    QByteArray Valor(const char* nome) const;
    bool Tem(const char* nome) const;

    // Reads the head at the start of `dados`. Pronto: `usados` is where the body begins.
    // Incompleto: more bytes are needed (none of `dados` is taken). Invalido: `erro` says why.
    static TResultado Ler(const char* dados, qsizetype tamanho, TCabecalhoHttp& saida, qsizetype& usados);
};

// The chunked transfer coding, undone as the bytes arrive: control lines are bounded, a size is
// plain hexadecimal that fits, and every chunk ends where its size says.
class TLeitorDePedacos
{
public:
    static constexpr qsizetype kLinhaMaxima = 4 * 1024;
    static constexpr int kLinhasDeRodapeMaximas = 100;

    enum class TResultado { Continua, Fim, Invalido };

    // Takes bytes from `dados` up to the end of the body or of the next stretch of data:
    // `usados` bytes were consumed, of which `corpoTamanho` bytes at `corpo` (inside `dados`) are
    // body. Call again with the rest until Fim; Invalido leaves `erro` saying why.
    TResultado Ler(const char* dados, qsizetype tamanho, qsizetype& usados, const char*& corpo, qsizetype& corpoTamanho);

    bool Terminado() const { return m_estado == TEstado::Fim; }
    const QString& Erro() const { return m_erro; }

private:
    enum class TEstado { Tamanho, Dados, FimDosDados, Rodape, Fim };

    TResultado Falhar(const QString& motivo);

    TEstado m_estado = TEstado::Tamanho;
    qint64 m_restante = 0;
    QByteArray m_linha;
    int m_linhasDeRodape = 0;
    QString m_erro;
};
