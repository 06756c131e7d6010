#pragma once

#include <QString>

#include <memory>

class TArquivoIni;

// The last sign-in, as the login window keeps it.
struct TLogin
{
    QString Numero;
    QString Senha;
    QString Cadastro;
    QString Razsoc;
    QString Cidade;
    QString ClienteDesde;
    QString Email;
};

namespace TTextosLogin {
inline constexpr auto kArquivo = u"orbitel3.ini";
inline constexpr auto kArquivoAntigo = u"orbitel.ini";
inline constexpr auto kArquivoAntigoMigrado = u"orbitel_OLD.ini";
inline constexpr auto kFalhaAoExcluir = u"Não foi possível excluir o arquivo de login %1: %2.";
inline constexpr auto kConteudoApagado = u"O conteúdo do arquivo foi apagado.";
inline constexpr auto kConteudoNaoApagado = u"O conteúdo do arquivo também não pôde ser apagado: %1.";
} // namespace TTextosLogin

// "orbitel3.ini" in the application folder. The password is stored only coded by the maker's
// library; where that library cannot be used, no password is stored at all.
class TArquivoIniLogin
{
public:
    TArquivoIniLogin();
    virtual ~TArquivoIniLogin();

    TLogin& Login() { return FLogin; }

    // Rewrites the whole file in one step: a crash never leaves it half written, nor loses the
    // saved login between a delete and a write. Raises EErro when it cannot be written.
    void Salvar(bool AIncluirSenha);
    void CarregarLogin();
    // Deletes the file. One that cannot be deleted is blanked where it stands, so it no longer
    // signs anyone in, and the failure is logged. False when the login is still in it.
    bool DeletarArquivoLogin();

    static QString Caminho();

private:
    TLogin FLogin;
};

// The one-time migration from the older "orbitel.ini". False when there was nothing to
// migrate; otherwise the file's number and password (empty when it cannot be deciphered) are
// put in `numero` and `senha`, and the file is renamed "orbitel_OLD.ini".
bool MigrarArquivoDeLoginAntigo(QString& numero, QString& senha);
