#pragma once

#include <QByteArray>
#include <QString>

namespace TTextosNovidades {
inline constexpr auto kDica =
    u"Para ver as alterações da nova versão, selecione um sistema na aba 'Instalações' clicando em 'detalhes'.";
inline constexpr auto kReticencias = u"...";
// The general error report of a click whose release date does not read back as a date.
inline constexpr auto kDataInvalida = u"'%1' não é uma data e hora válida";
inline constexpr auto kErroDeLeitura = u"Não foi possível ler o arquivo \"%1\": %2";
inline constexpr auto kArquivoGrande = u"O arquivo \"%1\" é grande demais para ser exibido (mais de %2 MiB).";
} // namespace TTextosNovidades

// The release notes of a module: "Altver" + code + ".rtf" in the application folder, which comes
// with the module's files.
namespace TNotasDaVersao {

// Notes are a few pages; anything larger would only hold the window up while it is read.
inline constexpr qint64 kTamanhoMaximo = 4 * 1024 * 1024;

// Empty when the code cannot name a file of the application folder.
QString Caminho(const QString& sigla);

// Whether the module has a notes file to show.
bool Existe(const QString& sigla);

// The file's bytes; EErro when it cannot be read or exceeds kTamanhoMaximo.
QByteArray Ler(const QString& caminho);

} // namespace TNotasDaVersao
