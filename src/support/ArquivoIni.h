#pragma once

#include <QString>
#include <QStringList>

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
class TArquivoIni
{
public:
    enum class TModo { Imediato, AoSalvar };

    explicit TArquivoIni(QString caminho, TModo modo = TModo::Imediato);

    const QString& Caminho() const { return m_caminho; }

    QString LerTexto(const QString& secao, const QString& chave, const QString& padrao = {}) const;
    int LerInteiro(const QString& secao, const QString& chave, int padrao) const;
    bool ExisteSecao(const QString& secao) const;
    bool ExisteChave(const QString& secao, const QString& chave) const;
    QStringList Secoes() const;
    QStringList Chaves(const QString& secao) const;

    // These raise EErro when the file cannot be written (immediate mode).
    void GravarTexto(const QString& secao, const QString& chave, const QString& valor);
    void GravarInteiro(const QString& secao, const QString& chave, int valor);
    void ApagarChave(const QString& secao, const QString& chave);
    void ApagarSecao(const QString& secao);
    void Limpar();

    // Replaces the file with the contents in memory; raises EErro on failure.
    void Salvar();

    // The file is written readable and writable by its owner only (a saved login).
    void DefinirSomenteDono(bool somenteDono) { m_somenteDono = somenteDono; }

private:
    struct Linha
    {
        QString texto;   // as read, for lines that are not key=value
        QString chave;   // empty for comments and other lines
        QString valor;
    };
    struct Secao
    {
        QString nome;
        bool temCabecalho = true; // false for lines before the first section
        std::vector<Linha> linhas;
    };

    void Carregar() const;
    void Sincronizar() const;
    void Gravar();
    const Secao* Encontrar(const QString& secao) const;
    Secao* Encontrar(const QString& secao);

    QString m_caminho;
    TModo m_modo;
    bool m_somenteDono = false;
    mutable std::vector<Secao> m_secoes;
};
