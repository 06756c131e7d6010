#pragma once

#include "download/ProgressoDoDownload.h"

#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Records every call, in order, as "Posicao 0", "Maximo 10", "Contador (X - 1 de 2)", ...
class TProgressoGravado final : public IProgressoDoDownload
{
public:
    void Posicao(qint64 bytes) override { Gravar(QStringLiteral("Posicao %1").arg(bytes)); }
    void Maximo(qint64 bytes) override { Gravar(QStringLiteral("Maximo %1").arg(bytes)); }
    void Contador(const QString& texto) override { Gravar(QStringLiteral("Contador ") + texto); }
    void NomeArquivo(const QString& texto) override { Gravar(QStringLiteral("NomeArquivo ") + texto); }
    void RotulosVisiveis(bool visiveis) override
    {
        Gravar(QStringLiteral("Rotulos ") + (visiveis ? u'1' : u'0'));
    }

    // Not among the calls: it comes once per piece that arrives; only the sum tells.
    void RecebidosDaRede(qint64 bytes) override
    {
        QMutexLocker trava(&m_trava);
        m_recebidosDaRede += bytes;
    }
    qint64 SomaDosRecebidosDaRede() const
    {
        QMutexLocker trava(&m_trava);
        return m_recebidosDaRede;
    }

    QStringList Chamadas() const
    {
        QMutexLocker trava(&m_trava);
        return m_chamadas;
    }
    // The calls whose text starts with `prefixo`.
    QStringList Chamadas(const QString& prefixo) const
    {
        // Filters a copy, after the lock is released. Without the escape, the parenthesis in a
        // prefix like "Contador (" would be read as part of a pattern.
        return Chamadas().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefixo)));
    }

private:
    void Gravar(const QString& chamada)
    {
        QMutexLocker trava(&m_trava);
        m_chamadas.append(chamada);
    }

    mutable QMutex m_trava;
    QStringList m_chamadas;
    qint64 m_recebidosDaRede = 0;
};
