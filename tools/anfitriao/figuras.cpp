// orbitel_figuras PASTA_SVG PASTA_PNG TABELA RECURSOS.qrc
//   Renders every SVG under PASTA_SVG into PASTA_PNG/<name>.png (its own size) and, for each
//   size the table gives it, <name>-WxH.png; each also at twice the size as <name>...@2x.png.
//   RECURSOS.qrc lists them all under the prefix /imagens.
//   TABELA: lines "prefix WxH[,WxH...]"; a picture whose name (relative, without .svg) starts
//   with the prefix takes those sizes.
// orbitel_figuras --ico ARQUIVO.ico DESENHO.svg LADO...
//   A Windows icon holding the picture at each size (PNG-compressed entries).

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

// Stretches the drawing over the whole image: the render call gets no rectangle, so a size with
// other proportions than the SVG's distorts it.
QImage Desenhar(QSvgRenderer& desenho, QSize tamanho)
{
    QImage figura(tamanho, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill whatever the drawing leaves
    // uncovered would come out as garbage.
    figura.fill(Qt::transparent);
    QPainter pintor(&figura);
    desenho.render(&pintor);
    return figura;
}

bool Gravar(const QImage& figura, const QString& arquivo)
{
    if (!figura.save(arquivo, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arquivo));
        return false;
    }
    return true;
}

QString Nome(QSize t) { return QStringLiteral("%1x%2").arg(t.width()).arg(t.height()); }

// Works in three passes: reads the table, renders the pictures while collecting the PNG names,
// then writes the resource list. The first failure returns 1, so a failed picture leaves the list
// unwritten, though PNGs saved before it stay on disk.
int Figuras(const QString& origem, const QString& destino, const QString& tabela, const QString& recursos)
{
    QList<std::pair<QString, QList<QSize>>> tamanhos;
    QFile arquivoDaTabela(tabela);
    if (!arquivoDaTabela.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(tabela));
        return 1;
    }
    QTextStream leitor(&arquivoDaTabela);
    while (!leitor.atEnd()) {
        // simplified() turns tabs and runs of blanks into one space, so a line must come down to
        // exactly two parts, a prefix and a size list without spaces; other lines are skipped
        // silently.
        const QStringList partes = leitor.readLine().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (partes.size() != 2) {
            continue;
        }
        QList<QSize> lista;
        for (const QString& t : partes[1].split(QLatin1Char(','))) {
            const QStringList wh = t.split(QLatin1Char('x'));
            if (wh.size() == 2) {
                lista.append(QSize(wh[0].toInt(), wh[1].toInt()));
            }
        }
        // Kept as a list in file order, so one prefix may stand on several lines and a picture
        // gathers the sizes of them all.
        tamanhos.append({partes[0], lista});
    }

    const QDir pastaDeOrigem(origem);
    const QDir pastaDosRecursos = QFileInfo(recursos).absoluteDir();
    QStringList arquivos;
    QDirIterator percurso(origem, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (percurso.hasNext()) {
        const QString svg = percurso.next();
        QString nome = pastaDeOrigem.relativeFilePath(svg);
        // Drops ".svg", an ending the filter above ensures. "a/b.svg" becomes "a/b", so subfolders
        // are repeated under the destination.
        nome.chop(4);
        QSvgRenderer desenho(svg);
        if (!desenho.isValid()) {
            std::fprintf(stderr, "not a picture: %s\n", qPrintable(svg));
            return 1;
        }
        const QString base = destino + QLatin1Char('/') + nome;
        QDir().mkpath(QFileInfo(base).absolutePath());
        QList<std::pair<QString, QSize>> saidas{{base, desenho.defaultSize()}};
        for (const auto& [prefixo, lista] : tamanhos) {
            if (nome.startsWith(prefixo)) {
                for (const QSize t : lista) {
                    // At its own size the picture is already <name>.png.
                    if (t == desenho.defaultSize()) {
                        continue;
                    }
                    saidas.append({base + QLatin1Char('-') + Nome(t), t});
                }
            }
        }
        for (const auto& [saida, t] : saidas) {
            if (!Gravar(Desenhar(desenho, t), saida + QStringLiteral(".png")) ||
                !Gravar(Desenhar(desenho, t * 2), saida + QStringLiteral("@2x.png"))) {
                return 1;
            }
            arquivos << pastaDosRecursos.relativeFilePath(saida + QStringLiteral(".png"))
                     << pastaDosRecursos.relativeFilePath(saida + QStringLiteral("@2x.png"));
        }
    }
    // Directory iteration comes in no fixed order; sorting gives the same list for the same
    // pictures.
    arquivos.sort();
    QFile qrc(recursos);
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(recursos));
        return 1;
    }
    QTextStream escritor(&qrc);
    escritor << "<RCC>\n  <qresource prefix=\"/imagens\">\n";
    for (const QString& a : arquivos) {
        escritor << "    <file>" << a.toHtmlEscaped() << "</file>\n";
    }
    escritor << "  </qresource>\n</RCC>\n";
    return 0;
}

// Both helpers append little-endian, as the icon format wants: U32 of 54 gives the bytes 36 00 00
// 00 in hexadecimal.
void U16(QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void U32(QByteArray& b, quint32 v) { U16(b, quint16(v & 0xFFFF)); U16(b, quint16(v >> 16)); }

// All pictures are encoded before the header is begun, because each directory entry holds the byte
// length and position of its PNG. Returns an exit code: 1 for an unreadable SVG, no sizes or a
// failed write.
int Icone(const QString& saida, const QString& svg, const QStringList& lados)
{
    QSvgRenderer desenho(svg);
    if (!desenho.isValid() || lados.isEmpty()) {
        return 1;
    }
    QList<QByteArray> imagens;
    for (const QString& lado : lados) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const int n = lado.toInt();
        Desenhar(desenho, QSize(n, n)).save(&buffer, "PNG");
        imagens.append(png);
    }
    // ICONDIR, then one ICONDIRENTRY per image (a side of 256 is written as 0), then the images.
    QByteArray ico;
    U16(ico, 0);
    U16(ico, 1);
    U16(ico, quint16(imagens.size()));
    // The first picture starts after the 6-byte header and the 16-byte entries: with three sizes,
    // 6 + 48 = 54. Each entry then moves the position on by its own length.
    quint32 posicao = 6 + 16 * quint32(imagens.size());
    for (qsizetype i = 0; i < imagens.size(); ++i) {
        const int n = lados[i].toInt();
        ico.append(char(n >= 256 ? 0 : n)).append(char(n >= 256 ? 0 : n)).append(char(0)).append(char(0));
        U16(ico, 1);
        U16(ico, 32);
        U32(ico, quint32(imagens[i].size()));
        U32(ico, posicao);
        posicao += quint32(imagens[i].size());
    }
    for (const QByteArray& png : imagens) {
        ico.append(png);
    }
    QFile arquivo(saida);
    return arquivo.open(QIODevice::WriteOnly) && arquivo.write(ico) == ico.size() ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed;
    // offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Tested first because an icon of one size also has four arguments and would otherwise be
    // taken for the folder form.
    if (args.size() >= 4 && args[0] == QStringLiteral("--ico")) {
        return Icone(args[1], args[2], args.mid(3));
    }
    if (args.size() == 4) {
        return Figuras(args[0], args[1], args[2], args[3]);
    }
    std::fprintf(stderr, "usage: orbitel_figuras SVG_FOLDER PNG_FOLDER TABLE FILE.qrc | --ico FILE.ico FILE.svg SIDE...\n");
    return 2;
}
