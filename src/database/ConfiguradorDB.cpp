#include "ConfiguradorDB.h"

#include "app/Codt.h"
#include "support/Codificacao1252.h"
#include "support/Excecoes.h"
#include "support/Pastas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The first line whose name (the text before the first "=") matches, ignoring case; the value
// runs to the end of the line, blanks and further "=" included.
QString Valor(const QStringList& parametros, QStringView nome)
{
    for (const QString& linha : parametros) {
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        if (igual >= 0 && QStringView(linha).left(igual).compare(nome, Qt::CaseInsensitive) == 0) {
            return linha.mid(igual + 1);
        }
    }
    return {};
}

} // namespace

QString TConfiguradorDB::CaminhoPadrao() { return TPastas::Aplicacao() + QString::fromUtf16(TTextosConexao::kArquivo); }

void TConfiguradorDB::CarregaArquivoConfiguracao(const QString& aArquivo)
{
    if (!QFileInfo(aArquivo).isFile()) {
        return;
    }
    QFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                        .arg(QDir::toNativeSeparators(aArquivo), arquivo.errorString()));
    }
    const QString texto = TCodificacao1252::DecodificarArquivo(arquivo.readAll());

    // Without the library every line would read as nothing, and the connection would silently
    // lose its user and password; the caller must hear why instead.
    const QString biblioteca = TCodt::CaminhoDaBiblioteca();
    if (!QFileInfo::exists(biblioteca)) {
        throw EErro(QStringLiteral("A biblioteca %1 não foi encontrada: o arquivo %2 não pode ser lido.")
                        .arg(QDir::toNativeSeparators(biblioteca), QDir::toNativeSeparators(aArquivo)));
    }

    static const QRegularExpression quebras(QStringLiteral("\r\n|\r|\n"));
    QStringList parametros;
    for (const QString& linha : texto.split(quebras)) {
        if (linha.isEmpty()) {
            continue;
        }
        // One call per line, as a short string: TCodt cuts it at 255 bytes.
        const std::optional<QString> decifrada = TCodt::DecodificaTexto(linha);
        if (decifrada && !decifrada->isEmpty()) {
            parametros.append(*decifrada);
        }
    }
    if (parametros.isEmpty()) {
        return;
    }
    BancoDeDados = Valor(parametros, u"DataBase");
    DriverID = Valor(parametros, u"DriverID");
    Usuario = Valor(parametros, u"User_Name");
    Senha = Valor(parametros, u"PassWord");
    Porta = Valor(parametros, u"Port");
    Servidor = Valor(parametros, u"Server");
}
