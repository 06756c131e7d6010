#include "NotasDaVersao.h"

#include "formatos/ListaDoModulo.h"
#include "escrita/Excecoes.h"
#include "support/Pastas.h"

#include <QFile>
#include <QFileInfo>

namespace TNotasDaVersao {

QString Caminho(const QString& sigla)
{
    // The code comes from the web API and becomes part of a path.
    if (!TListaDoModulo::NomeSimples(sigla)) {
        return {};
    }
    return TPastas::Aplicacao() + QStringLiteral("Altver") + sigla + QStringLiteral(".rtf");
}

bool Existe(const QString& sigla)
{
    const QString caminho = Caminho(sigla);
    return !caminho.isEmpty() && QFileInfo(caminho).isFile();
}

QByteArray Ler(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        throw EErro(QString::fromUtf16(TTextosNovidades::kErroDeLeitura).arg(caminho, arquivo.errorString()));
    }
    // Read one byte past the limit rather than trust the size, which a pipe or a file that is
    // still growing does not tell.
    const QByteArray bytes = arquivo.read(kTamanhoMaximo + 1);
    if (arquivo.error() != QFileDevice::NoError) {
        throw EErro(QString::fromUtf16(TTextosNovidades::kErroDeLeitura).arg(caminho, arquivo.errorString()));
    }
    if (bytes.size() > kTamanhoMaximo) {
        throw EErro(QString::fromUtf16(TTextosNovidades::kArquivoGrande).arg(caminho).arg(kTamanhoMaximo / (1024 * 1024)));
    }
    return bytes;
}

} // namespace TNotasDaVersao
