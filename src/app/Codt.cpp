/*
 * Sends text through a function of an external library loaded at run time, exchanging
 * length-prefixed 1252 byte strings with it. The free functions load and unload the library around
 * each call, while a TSessao keeps one handle from construction to destruction, so repeated
 * decodes share a single load. Both routes meet in ChamarNaBiblioteca, and a library or function
 * that cannot be found gives an empty optional.
 */
#include "Codt.h"

#include "Aplicacao.h"
#include "platform/Plataforma.h"
#include "formatos/Codificacao1252.h"

#include <array>
#include <cstring>

namespace {

#if defined(_WIN32) && !defined(_WIN64)
using TFuncaoCodt = void(__stdcall*)(const unsigned char*, unsigned char*);
#else
using TFuncaoCodt = void (*)(const unsigned char*, unsigned char*);
#endif

std::optional<QString> ChamarNaBiblioteca(void* biblioteca, const char* funcao, const QString& texto)
{
    std::optional<QString> resultado;
    if (auto* chamada = reinterpret_cast<TFuncaoCodt>(Plataforma::FuncaoDaBiblioteca(biblioteca, funcao))) {
        // The length travels in one byte, so a text of 300 encoded bytes is sent as its first 255.
        const QByteArray bytes = TCodificacao1252::Codificar(texto).left(255);
        std::array<unsigned char, 256> entrada{};
        std::array<unsigned char, 256> saida{};
        // "abc" goes out as 3, 'a', 'b', 'c'.
        entrada[0] = static_cast<unsigned char>(bytes.size());
        std::memcpy(entrada.data() + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        chamada(entrada.data(), saida.data());
        const QByteArray devolvido(reinterpret_cast<const char*>(saida.data() + 1), saida[0]);
        // An empty reply to a non-empty text counts as failure and leaves the result unset; for an
        // empty text it is a valid answer.
        if (!(devolvido.isEmpty() && !bytes.isEmpty())) {
            resultado = TCodificacao1252::Decodificar(devolvido);
        }
    }
    return resultado;
}

void* Carregar()
{
    // The platform layer takes UTF-8 everywhere; the local 8-bit spelling of an accented folder
    // names another file on Windows.
    return Plataforma::CarregarBiblioteca(TCodt::CaminhoDaBiblioteca().toStdString());
}

std::optional<QString> Chamar(const char* funcao, const QString& texto)
{
    void* biblioteca = Carregar();
    if (biblioteca == nullptr) {
        return std::nullopt;
    }
    std::optional<QString> resultado = ChamarNaBiblioteca(biblioteca, funcao, texto);
    Plataforma::DescarregarBiblioteca(biblioteca);
    return resultado;
}

} // namespace

namespace TCodt {

QString CaminhoDaBiblioteca()
{
#ifdef Q_OS_WIN
    return TAplicacao::Diretorio() + QStringLiteral("codt.dll");
#else
    return TAplicacao::Diretorio() + QStringLiteral("libcodt.so");
#endif
}

std::optional<QString> CodificaTexto(const QString& texto) { return Chamar("CodificaTexto", texto); }

std::optional<QString> DecodificaTexto(const QString& texto) { return Chamar("DecodificaTexto", texto); }

// A failed load does not raise here: the handle stays null and each DecodificaTexto then returns
// nullopt.
TSessao::TSessao() : m_biblioteca(Carregar()) {}

TSessao::~TSessao()
{
    if (m_biblioteca != nullptr) {
        Plataforma::DescarregarBiblioteca(m_biblioteca);
    }
}

std::optional<QString> TSessao::DecodificaTexto(const QString& texto) const
{
    if (m_biblioteca == nullptr) {
        return std::nullopt;
    }
    return ChamarNaBiblioteca(m_biblioteca, "DecodificaTexto", texto);
}

} // namespace TCodt
