#pragma once

#include <QString>

#include <exception>

// What kind of failure stopped an action, for whoever must tell them apart without reading the
// message (the console's exit code).
enum class TTipoDeFalha {
    Geral,   // this machine or the step itself: a file that cannot be written, a malformed list
    Servidor // the server cannot be reached, or answered something else than what was asked for
};

// A failure that carries the system's own Portuguese message, shown or logged by the outermost
// handler of an action.
class EErro : public std::exception
{
public:
    explicit EErro(QString mensagem, TTipoDeFalha tipo = TTipoDeFalha::Geral)
        : m_mensagem(std::move(mensagem)), m_utf8(m_mensagem.toUtf8()), m_tipo(tipo)
    {
    }

    const QString& Mensagem() const noexcept { return m_mensagem; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    TTipoDeFalha Tipo() const noexcept { return m_tipo; }

private:
    QString m_mensagem;
    QByteArray m_utf8;
    TTipoDeFalha m_tipo;
};

// Ends an action that has already told the user what went wrong. It deliberately does not derive
// from std::exception, so every `catch (const std::exception&)` lets it pass unreported; only the
// outermost handler of an action swallows it, silently.
class EAbortoSilencioso
{
};
