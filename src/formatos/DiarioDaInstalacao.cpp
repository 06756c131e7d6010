/*
 * Turns an installation journal into bytes and back. Serializar checks the fields as it appends
 * the lines and throws EErro before returning anything partial; Ler walks the same lines in the
 * same order and gives nullopt at the first one that does not fit. Both directions use the same
 * checks for marks, targets and text, so a rule changed there changes what is written and what is
 * accepted together. The second names of a file are built from its target and mark, which those
 * checks keep usable as parts of a path.
 */
#include "formatos/DiarioDaInstalacao.h"

#include "escrita/Excecoes.h"

#include <QDir>
#include <QList>

namespace {

constexpr char kAssinatura[] = "orbitel-diario-de-instalacao";

// The format has no escaping: a tab ends a field and a line feed ends a record, so text holding
// either would shift everything after it.
bool CampoValido(const QString& campo)
{
    return !campo.contains(QLatin1Char('\t')) && !campo.contains(QLatin1Char('\n')) && !campo.contains(QLatin1Char('\r'));
}

QByteArray Campo(const QString& campo)
{
    if (!CampoValido(campo)) {
        throw EErro(QStringLiteral("O diário da instalação não pode guardar o texto \"%1\".").arg(campo));
    }
    return campo.toUtf8();
}

std::optional<qint64> Numero(const QByteArray& texto)
{
    // Digits only, as the writer spells them: no sign, no blanks, no base prefix, no leading zero;
    // toLongLong alone takes more than that.
    if (texto.isEmpty() || texto.size() > 18 || (texto.size() > 1 && texto.startsWith('0'))) {
        return std::nullopt;
    }
    for (const char c : texto) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Cannot overflow: at most 18 digits get here, and the largest qint64 has 19.
    return texto.toLongLong();
}

std::optional<QString> Texto(const QByteArray& bytes)
{
    QString texto = QString::fromUtf8(bytes);
    // A byte that is not UTF-8 comes back as U+FFFD and would not name the same file; a carriage
    // return is nothing the writer would have let through.
    if (texto.toUtf8() != bytes || !CampoValido(texto)) {
        return std::nullopt;
    }
    return texto;
}

} // namespace

// The mark becomes part of a file name, so only lowercase hex digits pass; none of them can
// introduce a separator or a dot.
bool TDiarioDaInstalacao::MarcaValida(QStringView marca)
{
    if (marca.size() != kDigitosDaMarca) {
        return false;
    }
    for (const QChar c : marca) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

bool TDiarioDaInstalacao::DestinoValido(const QString& destino)
{
    // Comparing with cleanPath refuses any second spelling of a path: "/a/../b" cleans to "/b" and
    // "/a/" to "/a", so both fail.
    if (destino.isEmpty() || !CampoValido(destino) || destino.contains(QLatin1Char('\\')) || destino.contains(QChar(0)) ||
        !QDir::isAbsolutePath(destino) || QDir::cleanPath(destino) != destino) {
        return false;
    }
    // The root "/" is clean and absolute but leaves an empty name here, and cleanPath keeps "/.."
    // as written, so the last part needs its own check.
    const QString nome = destino.section(QLatin1Char('/'), -1);
    return !nome.isEmpty() && nome != QLatin1String(".") && nome != QLatin1String("..");
}

QString TDiarioDaInstalacao::SegundoNome(const TArquivo& arquivo, const char* sufixo)
{
    // Keeping everything up to the last slash leaves the second name in the target's own folder:
    // "/app/x.dll" with "novo" becomes "/app/.x.dll.<marca>.novo".
    const qsizetype barra = arquivo.destino.lastIndexOf(QLatin1Char('/'));
    return arquivo.destino.left(barra + 1) + QLatin1Char('.') + arquivo.destino.mid(barra + 1) + QLatin1Char('.') +
           arquivo.marca + QLatin1Char('.') + QLatin1String(sufixo);
}

QByteArray TDiarioDaInstalacao::Serializar() const
{
    QByteArray texto = kAssinatura + QByteArray("\t") + QByteArray::number(kVersao) + '\n';
    texto += "pasta\t" + Campo(PastaTemp) + '\n';
    texto += Pronto ? "estado\tcolocando\n" : "estado\tpreparando\n";
    // History goes before the files because Ler refuses a "historico" line once it has read an
    // "arquivo" line.
    for (const TRegistro& registro : Historico) {
        texto += "historico";
        for (const QString& campo : registro) {
            texto += '\t' + Campo(campo);
        }
        texto += '\n';
    }
    for (const TArquivo& arquivo : Arquivos) {
        // DestinoValido already includes the tab and line break check, which is why the target is
        // written below without passing through Campo. A negative number would carry a sign that
        // Numero refuses.
        if (!MarcaValida(arquivo.marca) || !DestinoValido(arquivo.destino) || arquivo.tamanho < 0 || arquivo.modificadoMs < 0) {
            throw EErro(QStringLiteral("O diário da instalação não pode guardar o arquivo \"%1\".").arg(arquivo.destino));
        }
        texto += "arquivo\t" + arquivo.marca.toLatin1() + '\t' + QByteArray::number(arquivo.tamanho) + '\t' +
                 QByteArray::number(arquivo.modificadoMs) + '\t' + (arquivo.haviaAnterior ? '1' : '0') + '\t' +
                 arquivo.destino.toUtf8() + '\n';
    }
    // The counts let the reader notice records lost from the middle, not just a missing end.
    texto += "fim\t" + QByteArray::number(Historico.size()) + '\t' + QByteArray::number(Arquivos.size()) + '\n';
    return texto;
}

std::optional<TDiarioDaInstalacao> TDiarioDaInstalacao::Ler(const QByteArray& bytes)
{
    // The size is checked before splitting, so an oversized file is never cut into lines. A file
    // cut short inside its last line lacks the final line feed.
    if (bytes.size() > kTamanhoMaximo || !bytes.endsWith('\n')) {
        return std::nullopt;
    }
    // The final line feed is dropped first; otherwise split would add an empty last element and
    // the closing line would not be last.
    const QList<QByteArray> linhas = bytes.left(bytes.size() - 1).split('\n');
    if (linhas.size() < 4 || linhas.first() != kAssinatura + QByteArray("\t") + QByteArray::number(kVersao)) {
        return std::nullopt;
    }
    TDiarioDaInstalacao diario;
    const QList<QByteArray> pasta = linhas.at(1).split('\t');
    if (pasta.size() != 2 || pasta.first() != "pasta") {
        return std::nullopt;
    }
    const std::optional<QString> pastaTemp = Texto(pasta.at(1));
    if (!pastaTemp) {
        return std::nullopt;
    }
    diario.PastaTemp = *pastaTemp;
    if (linhas.at(2) == "estado\tcolocando") {
        diario.Pronto = true;
    } else if (linhas.at(2) != "estado\tpreparando") {
        return std::nullopt;
    }
    // Starts after the three fixed lines and stops before the closing one, so an empty batch of
    // four lines skips the loop.
    for (qsizetype i = 3; i < linhas.size() - 1; ++i) {
        const QList<QByteArray> campos = linhas.at(i).split('\t');
        if (campos.first() == "historico" && campos.size() == 6 && diario.Arquivos.empty()) {
            TRegistro registro;
            for (std::size_t c = 0; c < registro.size(); ++c) {
                const std::optional<QString> texto = Texto(campos.at(static_cast<qsizetype>(c) + 1));
                if (!texto) {
                    return std::nullopt;
                }
                registro[c] = *texto;
            }
            diario.Historico.push_back(std::move(registro));
        } else if (campos.first() == "arquivo" && campos.size() == 6) {
            TArquivo arquivo;
            // Latin-1 turns each byte into one character, so a byte outside the hex digits
            // survives to be refused by MarcaValida.
            arquivo.marca = QString::fromLatin1(campos.at(1));
            const std::optional<qint64> tamanho = Numero(campos.at(2));
            const std::optional<qint64> modificado = Numero(campos.at(3));
            const std::optional<QString> destino = Texto(campos.at(5));
            if (!MarcaValida(arquivo.marca) || !tamanho || !modificado || (campos.at(4) != "0" && campos.at(4) != "1") || !destino ||
                !DestinoValido(*destino)) {
                return std::nullopt;
            }
            arquivo.tamanho = *tamanho;
            arquivo.modificadoMs = *modificado;
            arquivo.haviaAnterior = campos.at(4) == "1";
            arquivo.destino = *destino;
            diario.Arquivos.push_back(std::move(arquivo));
        } else {
            return std::nullopt;
        }
    }
    // Compared as a whole line: two history records and three files must end in exactly "fim", 2
    // and 3, separated by tabs.
    if (linhas.constLast() != "fim\t" + QByteArray::number(diario.Historico.size()) + '\t' +
                                  QByteArray::number(diario.Arquivos.size())) {
        return std::nullopt;
    }
    return diario;
}
