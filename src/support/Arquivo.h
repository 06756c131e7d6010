#pragma once

#include <QDateTime>
#include <QString>

// Questions about a file on disk: the version of one of the maker's modules (or of this program),
// its date and its size.
class TArquivo
{
public:
    TArquivo() = delete;

    // What the screens show for a module that is missing or carries no readable version.
    static constexpr auto kSemVersao = u"-";
    // The maker's modules are Windows programs on every system.
    static constexpr auto kExtensaoDoModulo = u".exe";
    // Our own program, which on Linux has no extension.
    static constexpr auto kSiglaDoPrograma = u"OB";
    // The product version of <folder><Sigla>.exe as the screens show it: major "." minor, then the
    // release when minor is 0 or the release is not, then the build when it is not 0, with nothing
    // between them (3.17.0.0 "3.17", 5.0.0.0 "5.00", 5.1.2.0 "5.12", 2.10.0.7 "2.107"). The folder
    // is the application folder when APathAlternativo is blank, else APathAlternativo exactly as
    // given (no separator is added). On Linux "OB" without extension stands in for a missing
    // "OB.exe". kSemVersao when there is no such file or no version in it.
    static QString Versao(const QString& Sigla, const QString& APathAlternativo);

    // The product version of exactly this file, in the same form as Versao; kSemVersao when it
    // carries none.
    static QString VersaoDoArquivo(const QString& caminho);

    // The running program's own file version, "major.minor"; empty when it carries none.
    static QString VersaoDoPrograma();

    // Last modification, in local time, of the file a link points to; invalid for a missing file.
    static QDateTime GetFileDate(const QString& Filename);

    // Size in bytes of the file a link points to; -1 when it cannot be examined (missing file).
    static qint64 GetFileSize(const QString& Filename);
};
