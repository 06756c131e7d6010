/*
 * Writes lines, errors and the progress line under one mutex, so text from several threads does
 * not mix. Linha and Erro close an open progress line first. The mutex is not recursive, so code
 * already holding it calls EncerrarProgressoSemTrava.
 */
#include "SaidaDoConsole.h"

#include "platform/Plataforma.h"

namespace {

void Gravar(std::FILE* arquivo, const QByteArray& bytes)
{
    if (!Plataforma::EscreverNoConsole(arquivo, bytes.toStdString())) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), arquivo);
    }
}

} // namespace

TSaidaDoConsole::TSaidaDoConsole(std::FILE* saida, std::FILE* erro, bool terminal)
    : m_saida(saida), m_erro(erro), m_terminal(terminal)
{
}

QByteArray TSaidaDoConsole::Codificar(const QString& texto)
{
    // The system's messages carry Windows line breaks; a console shows them with its own.
    QString limpo = texto;
    // Pairs go first; otherwise each "\r\n" would turn into two line breaks.
    limpo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    limpo.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return limpo.toUtf8() + '\n';
}

void TSaidaDoConsole::EncerrarProgressoSemTrava()
{
    if (m_progressoAberto) {
        Gravar(m_saida, QByteArrayLiteral("\n"));
        std::fflush(m_saida);
        m_progressoAberto = false;
        // The next progress line starts on an empty row and needs no padding.
        m_larguraDoProgresso = 0;
    }
}

void TSaidaDoConsole::Linha(const QString& texto)
{
    QMutexLocker trava(&m_trava);
    EncerrarProgressoSemTrava();
    const QByteArray bytes = Codificar(texto);
    Gravar(m_saida, bytes);
    std::fflush(m_saida);
}

void TSaidaDoConsole::Erro(const QString& texto)
{
    QMutexLocker trava(&m_trava);
    EncerrarProgressoSemTrava();
    // Flushed before the error is written, so both streams keep their order on a shared terminal.
    std::fflush(m_saida);
    const QByteArray bytes = Codificar(texto);
    Gravar(m_erro, bytes);
    std::fflush(m_erro);
}

void TSaidaDoConsole::LinhaDeProgresso(const QString& texto)
{
    QMutexLocker trava(&m_trava);
    if (!m_terminal) {
        return;
    }
    QByteArray bytes = "\r" + texto.toUtf8();
    // A shorter line leaves nothing of the longer one before it.
    const qsizetype largura = texto.size();
    // Measured in characters, not UTF-8 bytes, where an accented letter takes two. Going from 60
    // to 45 adds 15 spaces.
    if (largura < m_larguraDoProgresso) {
        bytes += QByteArray(m_larguraDoProgresso - largura, ' ');
    }
    m_larguraDoProgresso = largura;
    Gravar(m_saida, bytes);
    std::fflush(m_saida);
    m_progressoAberto = true;
}

void TSaidaDoConsole::EncerrarProgresso()
{
    QMutexLocker trava(&m_trava);
    EncerrarProgressoSemTrava();
}
