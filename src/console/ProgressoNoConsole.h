#pragma once

#include "download/ProgressoDoDownload.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

class TSaidaDoConsole;

// A download run's progress on a console: on a terminal, one line redrawn in place with the file
// counter, a bar for the file under way and the run's throughput; elsewhere (a log, a pipe), one
// plain line per file the run examines. Called on the thread that downloads.
class TProgressoNoConsole final : public IProgressoDoDownload
{
public:
    explicit TProgressoNoConsole(TSaidaDoConsole& saida, int larguraDoTerminal);

    void Posicao(qint64 bytes) override;
    void Maximo(qint64 bytes) override;
    void Contador(const QString& texto) override;
    void NomeArquivo(const QString& texto) override;
    void RotulosVisiveis(bool visiveis) override;
    void RecebidosDaRede(qint64 bytes) override;

    // Bytes received over the network by the run so far.
    qint64 Recebidos() const;

    // "1,5 MB/s", "830 KB/s": the throughput as the bar shows it.
    static QString Vazao(qint64 bytes, qint64 milissegundos);
    // The terminal line: counter, bar, percentage, throughput and file name, cut to `largura`.
    static QString Linha(const QString& contador, const QString& arquivo, qint64 posicao, qint64 maximo,
                         const QString& vazao, int largura);

private:
    void Desenhar(bool forcar);

    mutable QMutex m_trava;
    TSaidaDoConsole& m_saida;
    int m_largura;
    QElapsedTimer m_relogio;
    QElapsedTimer m_ultimoDesenho;
    QString m_contador;
    QString m_arquivo;
    qint64 m_posicao = 0;
    qint64 m_maximo = 0;
    qint64 m_recebidos = 0;
};
