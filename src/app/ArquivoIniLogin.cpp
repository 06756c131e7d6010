#include "ArquivoIniLogin.h"

#include "Aplicacao.h"
#include "Codt.h"
#include "CriptografiaInternaOB.h"
#include "formatos/ArquivoIni.h"
#include "support/Configuracoes.h"
#include "escrita/Excecoes.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kSecaoLogin = QStringLiteral("Login");
const QString kSecaoCliente = QStringLiteral("Cliente");

quint16 ChaveDoArquivoAntigo()
{
    bool ok = false;
    // Base 0 lets the prefix choose the notation: "0x1F" and "31" both read as 31. Text that is
    // not a number, or one above 16 bits such as 70000, gives the built-in value instead.
    const uint chave = TConfiguracoes::Ler(QStringLiteral("Login"), QStringLiteral("ChaveArquivoAntigo"), QString()).toUInt(&ok, 0);
    return ok && chave <= 0xFFFF ? static_cast<quint16>(chave) : quint16{0x4F42};
}
} // namespace

TArquivoIniLogin::TArquivoIniLogin() = default;

TArquivoIniLogin::~TArquivoIniLogin() = default;

QString TArquivoIniLogin::Caminho() { return TAplicacao::Diretorio() + QString::fromUtf16(TTextosLogin::kArquivo); }

void TArquivoIniLogin::Salvar(bool AIncluirSenha)
{
    TArquivoIni arquivo(Caminho(), TArquivoIni::TModo::AoSalvar, TArquivoIni::kLimiteArquivoPequeno);
    arquivo.DefinirSomenteDono(true);
    arquivo.Limpar();
    arquivo.GravarTexto(kSecaoLogin, QStringLiteral("Numero"), FLogin.Numero);
    if (AIncluirSenha) {
        // When coding yields nothing the Senha key is left out, and the rest of the login is still
        // saved.
        if (const auto codificada = TCodt::CodificaTexto(FLogin.Senha)) {
            arquivo.GravarTexto(kSecaoLogin, QStringLiteral("Senha"), *codificada);
        }
    }
    arquivo.GravarTexto(kSecaoCliente, QStringLiteral("Cadastro"), FLogin.Cadastro);
    arquivo.GravarTexto(kSecaoCliente, QStringLiteral("Razsoc"), FLogin.Razsoc);
    arquivo.GravarTexto(kSecaoCliente, QStringLiteral("Cidade"), FLogin.Cidade);
    arquivo.GravarTexto(kSecaoCliente, QStringLiteral("ClienteDesde"), FLogin.ClienteDesde);
    arquivo.GravarTexto(kSecaoCliente, QStringLiteral("Email"), FLogin.Email);
    arquivo.Salvar();
}

void TArquivoIniLogin::CarregarLogin()
{
    // One read of the file for both keys, and none at all of a file far bigger than a login.
    const TArquivoIni arquivo(Caminho(), TArquivoIni::TModo::AoSalvar, TArquivoIni::kLimiteArquivoPequeno);
    if (arquivo.Recusado()) {
        TLog::SalvarSemFalhar(TArquivoIni::TextoDeRecusa(Caminho()));
    }
    // Only these two fields are filled; the customer fields of FLogin keep whatever they held
    // before.
    FLogin.Numero = arquivo.LerTexto(kSecaoLogin, QStringLiteral("Numero"));
    FLogin.Senha = arquivo.LerTexto(kSecaoLogin, QStringLiteral("Senha"));
    // A blank password is not sent to the decoder. One that cannot be decoded becomes empty, so
    // the coded text is never mistaken for the password itself.
    if (!FLogin.Senha.trimmed().isEmpty()) {
        FLogin.Senha = TCodt::DecodificaTexto(FLogin.Senha).value_or(QString());
    }
}

namespace {

// Overwrites the file's bytes with blanks where it stands, keeping its size: what is left reads as
// an empty login. Never through a link, which could point anywhere.
bool ApagarConteudo(const QString& caminho, QString& motivo)
{
    if (QFileInfo(caminho).isSymLink()) {
        motivo = QStringLiteral("é um link");
        return false;
    }
    // A read-only file (the attribute, on Windows) is made writable for its owner first.
    QFile::setPermissions(caminho, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile arquivo(caminho);
    // ReadWrite keeps the existing bytes and length, whereas WriteOnly alone would truncate the
    // file on opening.
    if (!arquivo.open(QIODevice::ReadWrite)) {
        motivo = arquivo.errorString();
        return false;
    }
    const QByteArray brancos(64 * 1024, ' ');
    // Written in blocks of at most 64 KiB: a file of 100000 bytes takes 65536 and then 34464. An
    // empty file skips the loop and counts as blanked.
    for (qint64 restante = arquivo.size(); restante > 0;) {
        const qint64 escritos = arquivo.write(brancos.constData(), qMin<qint64>(restante, brancos.size()));
        if (escritos <= 0) {
            motivo = arquivo.errorString();
            return false;
        }
        restante -= escritos;
    }
    // QFile buffers its writes, so a failure may show up only here; without this check the caller
    // could be told the login is gone while it is still on disk.
    if (!arquivo.flush()) {
        motivo = arquivo.errorString();
        return false;
    }
    return true;
}

} // namespace

bool TArquivoIniLogin::DeletarArquivoLogin()
{
    const QString caminho = Caminho();
    QFile arquivo(caminho);
    // A file that does not exist counts as deleted. Otherwise the failed remove leaves its reason
    // in this QFile, which the log entry below quotes.
    if (!arquivo.exists() || arquivo.remove()) {
        return true;
    }
    // The user confirmed the log-off: whatever stays on disk must not sign the customer in at the
    // next start.
    QString entrada = QString::fromUtf16(TTextosLogin::kFalhaAoExcluir).arg(QDir::toNativeSeparators(caminho), arquivo.errorString());
    QString motivo;
    const bool apagado = ApagarConteudo(caminho, motivo);
    // The entry tells both outcomes, why the removal failed and whether the blanking worked, with
    // its own reason when it did not.
    entrada += QLatin1Char(' ') + (apagado ? QString::fromUtf16(TTextosLogin::kConteudoApagado)
                                           : QString::fromUtf16(TTextosLogin::kConteudoNaoApagado).arg(motivo));
    try {
        TLog::Salvar(entrada);
    } catch (const std::exception&) {
        // Nowhere to tell it; the log-off goes on.
    }
    return apagado;
}

bool MigrarArquivoDeLoginAntigo(QString& numero, QString& senha)
{
    const QString pasta = TAplicacao::Diretorio();
    const QString antigo = pasta + QString::fromUtf16(TTextosLogin::kArquivoAntigo);
    if (!QFile::exists(antigo)) {
        return false;
    }
    try {
        const TArquivoIni arquivo(antigo, TArquivoIni::TModo::AoSalvar, TArquivoIni::kLimiteArquivoPequeno);
        if (arquivo.Recusado()) {
            TLog::SalvarSemFalhar(TArquivoIni::TextoDeRecusa(antigo));
        }
        const QString lido = arquivo.LerTexto(kSecaoLogin, QStringLiteral("Numero"));
        const QString cifrada = arquivo.LerTexto(kSecaoLogin, QStringLiteral("Senha"));
        QString decifrada;
        try {
            // The older cipher is tried first, and its EErro is the sign to try TCodt on the same
            // text. If that fails too, the password is empty but the number is still migrated.
            decifrada = TCriptografiaInternaOB::Descriptar(cifrada, ChaveDoArquivoAntigo());
        } catch (const EErro&) {
            decifrada = TCodt::DecodificaTexto(cifrada).value_or(QString());
        }
        // Both outputs are set together, after everything that can throw, so an exception leaves
        // the caller's values untouched.
        numero = lido;
        senha = decifrada;
    } catch (const std::exception&) {
        // An unreadable older file must not stop the start-up.
    }
    const QString migrado = pasta + QString::fromUtf16(TTextosLogin::kArquivoAntigoMigrado);
    // QFile::rename does not overwrite, so a file left by an earlier migration has to go first or
    // the old login would keep its name and be migrated again.
    QFile::remove(migrado);
    QFile::rename(antigo, migrado);
    return true;
}
