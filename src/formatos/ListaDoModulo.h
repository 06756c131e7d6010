#pragma once

#include "LeitorDeDataHora.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// One file line of a module file list: remote folder; name; destination folder; date; size.
struct TArquivoDoModulo
{
    QString PastaRemota; // parts separated by "/"
    QString Nome;
    QString Destino; // as written; "{app}" not yet replaced
    QDateTime Data;
    qint64 Tamanho = 0;
};

// The module file lists of the repository. They come from outside and are read as hostile: a
// line whose name or destination could move a write elsewhere is refused like any other
// malformed line.
namespace TListaDoModulo {

// The first two lines are a header.
inline constexpr int kLinhasDeCabecalho = 2;

// A destination that starts with it is a folder of the application.
inline constexpr auto kMarcadorDaAplicacao = u"{app}";

// The file's lines: in the encoding its byte-order mark names, else Windows-1252. CR LF, LF and
// CR each end a line; a break at the very end adds no empty line.
QStringList Linhas(const QByteArray& conteudo);

// Every double quote removed, then split at ";" except inside single-quoted stretches (the
// single quotes stay); empty fields dropped.
QStringList Campos(const QString& linha);

// The five fields of a line. Raises EErro with the reason when the line is malformed: fewer than
// five fields, a date or size that does not read, or a name that is not a plain file name.
TArquivoDoModulo LerLinha(const QString& linha, const TLeitorDeDataHora& leitorDeData);

// A name that stays in the folder it is put in: not empty, not "." or "..", nor made only of
// dots and blanks (Windows drops those at the end), and without "/", "\", ":" or control
// characters. The one check of outside text that becomes a file's name: the lists' names and
// the web API's module codes alike.
bool NomeSimples(const QString& nome);

// The folder a destination names, with "/" between parts: every "{app}" (any case) replaced by
// `base` (an absolute folder), the result of which must stay inside `base`; a destination
// without "{app}" must be an absolute folder, kept with its "." and ".." parts resolved. Nothing
// when it is neither, or when the absolute one climbs above its root.
std::optional<QString> ResolverDestino(const QString& destino, const QString& base);

} // namespace TListaDoModulo
