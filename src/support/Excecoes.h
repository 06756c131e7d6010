#pragma once

#include <QString>

#include <exception>

// A failure that carries the system's own Portuguese message, shown or logged by the outermost
// handler of an action.
class EErro : public std::exception
{
public:
    explicit EErro(QString mensagem) : m_mensagem(std::move(mensagem)), m_utf8(m_mensagem.toUtf8()) {}

    const QString& Mensagem() const noexcept { return m_mensagem; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_mensagem;
    QByteArray m_utf8;
};

// Ends an action that has already told the user what went wrong. It deliberately does not derive
// from std::exception, so every `catch (const std::exception&)` lets it pass unreported; only the
// outermost handler of an action swallows it, silently.
class EAbortoSilencioso
{
};
