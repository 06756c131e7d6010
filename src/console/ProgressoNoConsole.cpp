/*
 * Shows a download's progress, as one throttled line on a terminal or as plain lines elsewhere.
 * The setters store the latest counter, name, position, size and byte total under one mutex, and
 * some of them then call Desenhar, which builds the line from that state and hands it to the
 * output object. The throughput is the average since construction, not the current speed.
 */
#include "ProgressoNoConsole.h"

#include "SaidaDoConsole.h"

#include <QLocale>

#include <algorithm>

namespace {

constexpr qint64 kIntervaloDeDesenhoMs = 100;
// Each cell stands for 5% of the file.
constexpr int kLarguraDaBarra = 20;

} // namespace

// A reported width of 20 or less is taken as unusable and replaced by 80 columns.
TProgressoNoConsole::TProgressoNoConsole(TSaidaDoConsole& saida, int larguraDoTerminal)
    : m_saida(saida), m_largura(larguraDoTerminal > 20 ? larguraDoTerminal : 80)
{
    m_relogio.start();
}

QString TProgressoNoConsole::Vazao(qint64 bytes, qint64 milissegundos)
{
    if (milissegundos <= 0) {
        return QStringLiteral("-");
    }
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    const double porSegundo = static_cast<double>(bytes) * 1000.0 / static_cast<double>(milissegundos);
    if (porSegundo >= 1024.0 * 1024.0) {
        return brasil.toString(porSegundo / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB/s");
    }
    return brasil.toString(porSegundo / 1024.0, 'f', 0) + QStringLiteral(" KB/s");
}

QString TProgressoNoConsole::Linha(const QString& contador, const QString& arquivo, qint64 posicao, qint64 maximo,
                                   const QString& vazao, int largura)
{
    QString barra;
    QString percentual;
    if (maximo > 0) {
        // The clamp keeps the repeat counts below from going negative when the position passes the
        // announced size. Division rounds down: 50 of 200 bytes fills 5 cells and shows 25%, and
        // the bar is full only at the end.
        const qint64 limitado = std::clamp<qint64>(posicao, 0, maximo);
        const int cheios = static_cast<int>(limitado * kLarguraDaBarra / maximo);
        barra = QString(cheios, QLatin1Char('#')) + QString(kLarguraDaBarra - cheios, QLatin1Char('-'));
        percentual = QStringLiteral("%1%").arg(limitado * 100 / maximo, 3);
    } else {
        barra = QString(kLarguraDaBarra, QLatin1Char('-'));
        percentual = QStringLiteral("  -%");
    }
    QString linha = QStringLiteral("%1 [%2] %3  %4  %5").arg(contador, barra, percentual, vazao, arquivo);
    // One character short of the width: a line that fills the terminal would wrap on some.
    if (linha.size() >= largura) {
        linha.truncate(largura - 1);
    }
    return linha;
}

qint64 TProgressoNoConsole::Recebidos() const
{
    QMutexLocker trava(&m_trava);
    return m_recebidos;
}

void TProgressoNoConsole::RecebidosDaRede(qint64 bytes)
{
    QMutexLocker trava(&m_trava);
    m_recebidos += bytes;
}

// Call with m_trava held. It reads m_recebidos directly because Recebidos() would lock the same
// non-recursive mutex again.
void TProgressoNoConsole::Desenhar(bool forcar)
{
    if (!m_saida.Terminal()) {
        return;
    }
    if (!forcar && m_ultimoDesenho.isValid() && m_ultimoDesenho.elapsed() < kIntervaloDeDesenhoMs) {
        return;
    }
    m_ultimoDesenho.start();
    m_saida.LinhaDeProgresso(
        Linha(m_contador, m_arquivo, m_posicao, m_maximo, Vazao(m_recebidos, m_relogio.elapsed()), m_largura));
}

void TProgressoNoConsole::Posicao(qint64 bytes)
{
    QMutexLocker trava(&m_trava);
    // A new transfer: its size is told again.
    if (bytes < m_posicao) {
        m_maximo = 0;
    }
    m_posicao = bytes;
    Desenhar(false);
}

void TProgressoNoConsole::Maximo(qint64 bytes)
{
    QMutexLocker trava(&m_trava);
    m_maximo = bytes;
}

void TProgressoNoConsole::Contador(const QString& texto)
{
    QMutexLocker trava(&m_trava);
    m_contador = texto;
}

// Outside a terminal the counter is printed with the name, so Contador must be called first for
// each file.
void TProgressoNoConsole::NomeArquivo(const QString& texto)
{
    QMutexLocker trava(&m_trava);
    m_arquivo = texto;
    if (m_saida.Terminal()) {
        Desenhar(false);
    } else {
        m_saida.Linha(m_contador + QLatin1Char(' ') + m_arquivo);
    }
}

void TProgressoNoConsole::RotulosVisiveis(bool visiveis)
{
    QMutexLocker trava(&m_trava);
    // The forced drawing shows the final state, which the 100 ms throttle may have skipped, before
    // the line is closed.
    if (!visiveis && m_saida.Terminal() && !m_contador.isEmpty()) {
        Desenhar(true);
        m_saida.EncerrarProgresso();
    }
}
