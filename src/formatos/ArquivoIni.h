#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// A settings file with the semantics of the Windows profile functions: sections and keys are
// found ignoring case, keys and values are trimmed, a value wrapped in matching quotes is read
// without them, and the file is created by the first write. Text is Windows-1252 (a file with a
// byte-order mark is read in the encoding it marks); lines end with CR LF.
//
// Immediate mode (the default) behaves like the profile functions: every read sees the file as
// it is now, and every write changes the file at once. Deferred mode reads the file once and
// keeps changes in memory until Salvar, which replaces the file in one step: a reader never sees
// a half-made file, and a crash leaves the old one whole.
//
// Reading costs time linear in the file and memory a small multiple of it, whatever the file
// holds. A file the program only expects to be small can be given a size limit: above it the
// file reads as absent (Recusado tells the caller, who logs it).
class TArquivoIni
{
public:
    enum class TModo { Imediato, AoSalvar };

    static constexpr qint64 kSemLimite = -1;
    // Settings, saved login, backup settings: files the program only expects to be small.
    static constexpr qint64 kLimiteArquivoPequeno = 1024 * 1024;

    explicit TArquivoIni(QString caminho, TModo modo = TModo::Imediato, qint64 limiteBytes = kSemLimite);

    const QString& Caminho() const { return m_caminho; }

    QString LerTexto(const QString& secao, const QString& chave, const QString& padrao = {}) const;
    int LerInteiro(const QString& secao, const QString& chave, int padrao) const;
    bool ExisteSecao(const QString& secao) const;
    bool ExisteChave(const QString& secao, const QString& chave) const;
    QStringList Secoes() const;
    QStringList Chaves(const QString& secao) const;

    // True when the last read found the file larger than the limit; it then read as absent.
    bool Recusado() const { return m_recusado; }
    // The log line for a refused file.
    static QString TextoDeRecusa(const QString& caminho);

    // These raise EErro when the file cannot be written (immediate mode).
    void GravarTexto(const QString& secao, const QString& chave, const QString& valor);
    void GravarInteiro(const QString& secao, const QString& chave, int valor);
    void ApagarChave(const QString& secao, const QString& chave);
    void ApagarSecao(const QString& secao);
    void Limpar();

    // Replaces the file with the contents in memory (never writing through a link at its
    // name); raises EErro on failure.
    void Salvar();

    // The file is written readable and writable by its owner only (a saved login).
    void DefinirSomenteDono(bool somenteDono) { m_somenteDono = somenteDono; }

private:
    // A stretch of m_texto. Text this object writes is appended to m_texto, so every line, read
    // or written, is two numbers and never a string of its own.
    struct Trecho
    {
        qsizetype inicio = 0;
        qsizetype tamanho = 0;
    };
    enum class TTipo : quint8 { Outras, Secao, Chave };
    struct Linha
    {
        TTipo tipo = TTipo::Outras;
        // Outras: consecutive lines that are neither sections nor keys, as read, with the line
        // breaks between them; Secao: the name; Chave: the key.
        Trecho texto;
        Trecho valor; // Chave: the value as it stands in the file, quotes kept
    };

    void Carregar() const;
    void Sincronizar() const;
    void Gravar();
    QStringView Ver(Trecho trecho) const { return QStringView(m_texto).mid(trecho.inicio, trecho.tamanho); }
    Trecho Guardar(const QString& texto);
    // Index of the section's header line, or -1; and the end of its lines.
    qsizetype Encontrar(const QString& secao) const;
    qsizetype FimDaSecao(qsizetype cabecalho) const;

    QString m_caminho;
    TModo m_modo;
    qint64 m_limite;
    bool m_somenteDono = false;
    mutable bool m_recusado = false;
    mutable QString m_texto;
    mutable std::vector<Linha> m_linhas;
};
