#pragma once

#include <QByteArray>

class QTextDocument;

// Reads the rich text that word processors write into a QTextDocument: text in the document's
// code page (\ansicpg, Windows-1252 when it names none Qt can decode) and Unicode (\uN with its
// fallback), the font and colour tables, bold, italic, underline, sizes, colours, paragraphs with
// their alignment and indents, line breaks, tabs and simple bullet lists. Pictures, objects,
// headers, footers and every destination it does not know are skipped.
//
// The files come with the modules and nobody vouches for them: any bytes are read in one pass,
// with the nesting of groups and the size of the document bounded, so a hostile file costs at
// most time linear in its size and never more memory than a few times that.
namespace TLeitorRtf {

// At most this many groups are open at once; deeper groups are skipped whole.
inline constexpr int kProfundidadeMaxima = 200;
// The document stops growing here.
inline constexpr qsizetype kCaracteresMaximos = 4 * 1024 * 1024;

// Whether the bytes open as rich text ("{\rtf", after an optional UTF-8 mark and blanks).
bool EhRtf(const QByteArray& bytes);

// Replaces the document's content with the rich text.
void Ler(const QByteArray& rtf, QTextDocument& documento);

// Rich text when the bytes are rich text; anything else is shown as the plain text it is
// (in the encoding its byte-order mark names, else Windows-1252), which is what a user who
// opens a notes file saved as text expects to read.
void Carregar(const QByteArray& bytes, QTextDocument& documento);

} // namespace TLeitorRtf
