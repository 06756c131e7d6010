#pragma once

#include <QString>
#include <QtGlobal>

// What a download run shows while it works: a progress bar (minimum always 0) and two labels, the
// counter of the file being examined and its name. The engine and the transport call it on the
// thread that downloads; whoever shows it adapts the calls to its own controls or output
// (TProgressoCoalescido brings them to a window's thread).
class IProgressoDoDownload
{
public:
    virtual ~IProgressoDoDownload() = default;

    virtual void Posicao(qint64 bytes) = 0;
    // 0 when the size is not known in advance.
    virtual void Maximo(qint64 bytes) = 0;
    virtual void Contador(const QString& texto) = 0;
    virtual void NomeArquivo(const QString& texto) = 0;
    virtual void RotulosVisiveis(bool visiveis) = 0;
    // Bytes that came over the network since the last call, for every transfer of the run (shown
    // or not); the part of a file already held when its transfer continued is not among them.
    virtual void RecebidosDaRede(qint64 bytes) { Q_UNUSED(bytes); }
};
