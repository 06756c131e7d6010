#pragma once

#include "escrita/Excecoes.h"

#include <atomic>

// A run given up because the program is ending: nothing went wrong, so nothing is logged.
class EInterrompido : public EErro
{
public:
    EInterrompido() : EErro(QStringLiteral("O backup do banco de dados foi interrompido.")) {}
};

// A failure of the backup told to the user in a few plain words (the Backup page shows it), with
// what the database client or the archive library said, and its code, for the log.
class EFalhaDoBackup : public EErro
{
public:
    EFalhaDoBackup(QString mensagem, QString detalhe) : EErro(std::move(mensagem)), m_detalhe(std::move(detalhe)) {}
    const QString& Detalhe() const noexcept { return m_detalhe; }

private:
    QString m_detalhe;
};

using TSinalDeInterrupcao = std::atomic<bool>;
