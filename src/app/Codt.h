#pragma once

#include <QString>

#include <optional>

// Calls into the maker's text-coding library in the application folder ("codt.dll";
// libcodt.so on Linux). The library is loaded by its full path on every call and unloaded
// after it, as the maker's own programs do. Texts travel as short strings: Windows-1252, cut at
// 255 bytes.
namespace TCodt {

QString CaminhoDaBiblioteca();

// Empty optional when the library or its function cannot be loaded, or when a non-empty text
// comes back empty (the library could not code it).
std::optional<QString> CodificaTexto(const QString& texto);
std::optional<QString> DecodificaTexto(const QString& texto);

// The library loaded once for the many lines of one file, and unloaded when this goes.
class TSessao
{
public:
    TSessao();
    ~TSessao();
    TSessao(const TSessao&) = delete;
    TSessao& operator=(const TSessao&) = delete;

    bool Carregada() const { return m_biblioteca != nullptr; }
    // As the function of the same name above.
    std::optional<QString> DecodificaTexto(const QString& texto) const;

private:
    void* m_biblioteca;
};

} // namespace TCodt
