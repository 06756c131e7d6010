/*
 * Runs a list of named cases in order and prints a verdict for each. A failed check appends a text
 * to one shared list, prefixed with file, line and current context; the runner clears that list
 * before each case and takes an empty list afterwards as a pass. A failed requirement also throws,
 * which unwinds the case back to the runner. The list and the context are shared without a lock,
 * so checks belong on the thread that runs the cases.
 */
#pragma once

// Just enough of a test harness for the Windows side, which has no Qt: named cases, checks that
// record the failing line and go on, requirements that end the case, one line of output per
// case, and an exit code for ctest.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace Verificacao {

struct Caso
{
    const char* nome;
    std::function<void()> corpo;
};

// Thrown after the failure is recorded, so the runner catches it and adds nothing more.
struct Interrupcao
{
};

inline std::vector<std::string>& Falhas()
{
    static std::vector<std::string> falhas;
    return falhas;
}

inline std::string& ContextoAtual()
{
    static std::string contexto;
    return contexto;
}

// Names the row of a table for the failures recorded while it lives.
class Contexto
{
public:
    // The old text is saved before it is replaced, so nested contexts come back in reverse order.
    explicit Contexto(std::string texto) : m_anterior(ContextoAtual()) { ContextoAtual() = std::move(texto); }
    ~Contexto() { ContextoAtual() = m_anterior; }
    Contexto(const Contexto&) = delete;
    Contexto& operator=(const Contexto&) = delete;

private:
    std::string m_anterior;
};

inline void Registrar(const char* arquivo, int linha, const std::string& texto)
{
    const char* barra = std::strrchr(arquivo, '/');
    std::string falha =
        std::string(barra != nullptr ? barra + 1 : arquivo) + ":" + std::to_string(linha) + ": ";
    if (!ContextoAtual().empty()) {
        falha += "[" + ContextoAtual() + "] ";
    }
    Falhas().push_back(falha + texto);
}

inline std::string Mostrar(const std::string& texto)
{
    return "\"" + texto + "\"";
}
// Without this overload a literal would convert to bool before std::string and print as true.
inline std::string Mostrar(const char* texto)
{
    return Mostrar(std::string(texto));
}
inline std::string Mostrar(bool valor)
{
    return valor ? "true" : "false";
}
// A bool is arithmetic too, but the plain overload above wins for it.
template <typename T>
requires std::is_arithmetic_v<T> std::string Mostrar(T valor)
{
    return std::to_string(valor);
}
template <typename T>
requires std::is_enum_v<T> std::string Mostrar(T valor)
{
    return std::to_string(static_cast<std::underlying_type_t<T>>(valor));
}
inline std::string Mostrar(const std::vector<std::string>& lista)
{
    std::string texto = "{";
    for (std::size_t i = 0; i < lista.size(); ++i) {
        texto += (i == 0 ? "" : ", ") + Mostrar(lista[i]);
    }
    return texto + "}";
}

template <typename A, typename B>
void Comparar(const A& atual, const B& esperado, const char* textoAtual, const char* textoEsperado,
              const char* arquivo, int linha)
{
    // Only operator== is needed, so compared types may lack operator!=.
    if (!(atual == esperado)) {
        Registrar(arquivo, linha,
                  std::string(textoAtual) + " == " + textoEsperado + ": " + Mostrar(atual) +
                      " != " + Mostrar(esperado));
    }
}

inline int Executar(const char* grupo, const std::vector<Caso>& casos)
{
    int aprovados = 0;
    int reprovados = 0;
    for (const Caso& caso : casos) {
        Falhas().clear();
        try {
            caso.corpo();
        } catch (const Interrupcao&) {
        } catch (const std::exception& erro) {
            Falhas().push_back(std::string("exceção: ") + erro.what());
        } catch (...) {
            Falhas().push_back("exceção desconhecida");
        }
        const bool aprovado = Falhas().empty();
        std::printf("%s %s: %s\n", aprovado ? "ok    " : "FALHOU", grupo, caso.nome);
        for (const std::string& falha : Falhas()) {
            std::printf("         %s\n", falha.c_str());
        }
        // Flushed per case, so finished verdicts survive a crash or hang in a later one.
        std::fflush(stdout);
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // reaches it.
        ++(aprovado ? aprovados : reprovados);
    }
    std::printf("%s: %d aprovados, %d reprovados\n", grupo, aprovados, reprovados);
    return reprovados == 0 ? 0 : 1;
}

} // namespace Verificacao

#define VERIFICAR(condicao)                                                                                  \
    do {                                                                                                     \
        if (!(condicao)) {                                                                                   \
            ::Verificacao::Registrar(__FILE__, __LINE__, #condicao);                                         \
        }                                                                                                    \
    } while (0)

// Use it only on the case's own thread: thrown on another one, nothing would catch it and the
// program would terminate.
#define EXIGIR(condicao)                                                                                     \
    do {                                                                                                     \
        if (!(condicao)) {                                                                                   \
            ::Verificacao::Registrar(__FILE__, __LINE__, "exigido: " #condicao);                             \
            throw ::Verificacao::Interrupcao{};                                                              \
        }                                                                                                    \
    } while (0)

// Each argument is evaluated once. One with commas inside braces needs its own parentheses, or the
// preprocessor splits it.
#define COMPARAR(atual, esperado)                                                                            \
    ::Verificacao::Comparar((atual), (esperado), #atual, #esperado, __FILE__, __LINE__)
