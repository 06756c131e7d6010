#pragma once

#include "ProgressoDoDownload.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <functional>

// Brings a run's progress to the thread this object lives in (the window's), as signals a window
// connects straight to its progress bar and labels. Calls may come from any thread and as often
// as the network delivers chunks; only the latest values travel, at most once per interval, so a
// fast transfer cannot flood the window's event queue.
//
// The bar's values are scaled down together when the size exceeds what an int holds.
class TProgressoCoalescido final : public QObject, public IProgressoDoDownload
{
    Q_OBJECT

public:
    static constexpr int kIntervaloPadraoMs = 40;

    explicit TProgressoCoalescido(QObject* pai = nullptr, int intervaloMs = kIntervaloPadraoMs);

    void Posicao(qint64 bytes) override;
    void Maximo(qint64 bytes) override;
    void Contador(const QString& texto) override;
    void NomeArquivo(const QString& texto) override;
    void RotulosVisiveis(bool visiveis) override;

signals:
    // Within one delivery the maximum comes before the position: a progress bar ignores a
    // position beyond its current maximum.
    void MaximoAlterado(int maximo);
    void PosicaoAlterada(int posicao);
    void ContadorAlterado(const QString& texto);
    void NomeArquivoAlterado(const QString& texto);
    void RotulosVisiveisAlterado(bool visiveis);

private:
    enum TMudanca : unsigned {
        kBarra = 1,
        kContador = 2,
        kNome = 4,
        kVisibilidade = 8,
    };

    void Alterar(unsigned mudanca, const std::function<void()>& guardar);
    void Programar();
    void Entregar();

    const int m_intervaloMs;
    QTimer m_temporizador;
    QElapsedTimer m_ultimaEntrega;

    QMutex m_trava;
    unsigned m_mudancas = 0;
    bool m_agendado = false;
    qint64 m_posicao = 0;
    qint64 m_maximo = 0;
    QString m_contador;
    QString m_nome;
    bool m_visiveis = false;
};
