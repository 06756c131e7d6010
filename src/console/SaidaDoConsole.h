#pragma once

#include <QMutex>
#include <QString>

#include <cstdio>

// Standard output and error of the console, written in UTF-8 with plain line feeds. The progress
// line of a terminal is redrawn in place; any other text first ends it, so messages never land
// in the middle of a bar. Callable from any thread.
class TSaidaDoConsole
{
public:
    TSaidaDoConsole(std::FILE* saida, std::FILE* erro, bool terminal);

    void Linha(const QString& texto);
    void Erro(const QString& texto);
    // Replaces the current progress line (terminal only).
    void LinhaDeProgresso(const QString& texto);
    // Ends the progress line, keeping what it shows.
    void EncerrarProgresso();

    bool Terminal() const { return m_terminal; }

private:
    void EncerrarProgressoSemTrava();
    static QByteArray Codificar(const QString& texto);

    QMutex m_trava;
    std::FILE* m_saida;
    std::FILE* m_erro;
    bool m_terminal;
    bool m_progressoAberto = false; // guarded by m_trava
    qsizetype m_larguraDoProgresso = 0;
};
