#include "ConfiguradorDB.h"

#include "app/Codt.h"
#include "formatos/Codificacao1252.h"
#include "formatos/ArquivoIni.h"
#include "escrita/Excecoes.h"
#include "support/Log.h"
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

bool TConfiguradorDB::CarregaArquivoConfiguracao(const QString& aArquivo, const TSinalDeInterrupcao* interromper)
{
    if (!QFileInfo(aArquivo).isFile()) {
        return false;
    }
    QFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                        .arg(QDir::toNativeSeparators(aArquivo), arquivo.errorString()));
    }
    // A few short lines in any real file: a huge one is no connection the maker's systems wrote,
    // and is ignored as absent, as the other settings files are. The size first, so it is never
    // read; then one byte past the limit, for a file that grows meanwhile.
    constexpr qint64 kLimite = TArquivoIni::kLimiteArquivoPequeno;
    QByteArray bytes;
    if (arquivo.size() <= kLimite) {
        bytes = arquivo.read(kLimite + 1);
    }
    if (arquivo.size() > kLimite || bytes.size() > kLimite) {
        TLog::SalvarSemFalhar(TArquivoIni::TextoDeRecusa(aArquivo));
        return false;
    }
    const QString texto = TCodificacao1252::DecodificarArquivo(bytes);

    // Without the library every line would read as nothing, and the connection would silently
    // lose its user and password; the caller must hear why instead.
    const QString biblioteca = TCodt::CaminhoDaBiblioteca();
    const TCodt::TSessao codt;
    if (!QFileInfo::exists(biblioteca) || !codt.Carregada()) {
        throw EErro(QStringLiteral("A biblioteca %1 não foi encontrada: o arquivo %2 não pode ser lido.")
                        .arg(QDir::toNativeSeparators(biblioteca), QDir::toNativeSeparators(aArquivo)));
    }

    static const QRegularExpression quebras(QStringLiteral("\r\n|\r|\n"));
    QStringList parametros;
    for (const QString& linha : texto.split(quebras)) {
        if (interromper != nullptr && interromper->load()) {
            throw EInterrompido();
        }
        if (linha.isEmpty()) {
            continue;
        }
        // One call per line, as a short string: TCodt cuts it at 255 bytes.
        const std::optional<QString> decifrada = codt.DecodificaTexto(linha);
        if (decifrada && !decifrada->isEmpty()) {
            parametros.append(*decifrada);
        }
    }
    if (parametros.isEmpty()) {
        return true;
    }
    BancoDeDados = Valor(parametros, u"DataBase");
    DriverID = Valor(parametros, u"DriverID");
    Usuario = Valor(parametros, u"User_Name");
    Senha = Valor(parametros, u"PassWord");
    Porta = Valor(parametros, u"Port");
    Servidor = Valor(parametros, u"Server");
    return true;
}
