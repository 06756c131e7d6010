#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The one way the program writes a file whole: the bytes go to a sibling file in the same folder,
// which takes the final name only once everything was written and flushed to disk. A crash, a
// full disk or a cut transfer therefore never leaves a truncated file where a good one stood.
//
// The rename replaces the directory entry itself: when the final name is a symbolic link, the
// link is replaced by the new file and its target is never opened, never written.
//
// Usage: Abrir(), write through Arquivo(), then Confirmar(). Destroying the object (or Descartar)
// before Confirmar removes the sibling file and leaves the old file as it was.
class TEscritaSegura
{
public:
    enum class Permissoes {
        // As the replaced file had them; a new file gets the usual read-for-all, write-for-owner.
        // On Windows, whatever the folder gives a new file, rewritten or not.
        Herdadas,
        // Owner only, from the moment the sibling file exists (saved login and other secrets);
        // on Windows a protected descriptor that nothing of the folder reaches.
        SomenteDono,
    };

    enum class Descarga {
        // Confirmar waits until the bytes are on disk.
        AoConfirmar,
        // Confirmar only starts putting them there: the caller makes a batch of files durable at
        // once (Plataforma::DescarregarNoDisco) before anything takes them as current.
        EmLote,
    };

    explicit TEscritaSegura(QString caminho, Permissoes permissoes = Permissoes::Herdadas);
    ~TEscritaSegura();
    TEscritaSegura(const TEscritaSegura&) = delete;
    TEscritaSegura& operator=(const TEscritaSegura&) = delete;

    // With the flush left to a batch, the writeback of a long file begins every few megabytes as
    // it is written, so the batch finds little left and the disk works while the network does.
    // Also used on its own by a download that keeps a part to continue (no sibling, no rename
    // of its own).
    class TArquivoGravado final : public QFile
    {
    public:
        void Reiniciar(Descarga descarga);
        // Whatever was written since the last step. False when the buffer cannot be written.
        bool IniciarDescargaDoResto();

    protected:
        qint64 writeData(const char* dados, qint64 tamanho) override;

    private:
        Descarga m_descarga = Descarga::AoConfirmar;
        qint64 m_escritos = 0;
        qint64 m_iniciados = 0;
    };

    // Creates the sibling file (and no folder). Raises EErro with a Portuguese message.
    void Abrir();
    QFile& Arquivo() { return m_arquivo; }
    // Flushes to disk and renames into place. Raises EErro; the old file is then untouched.
    void Confirmar();
    void Descartar() noexcept;
    void DefinirDescarga(Descarga descarga) { m_descarga = descarga; }

    const QString& Caminho() const { return m_caminho; }

    // The whole file in one call. Raises EErro.
    static void Gravar(const QString& caminho, const QByteArray& conteudo,
                       Permissoes permissoes = Permissoes::Herdadas);

    // What the file holds is on disk once this returns true.
    static bool Duravel(QFile& arquivo);

    // Whether a file name is one of the sibling files a write goes through (left behind only
    // when the process died midway).
    static bool ArquivoIntermediario(const QString& nome);

private:
    [[noreturn]] void Falhar(const QString& motivo);

    QString m_caminho;
    Permissoes m_permissoes;
    TArquivoGravado m_arquivo;
    bool m_aberto = false;
    Descarga m_descarga = Descarga::AoConfirmar;
};
