#include "Plataforma.h"

namespace Plataforma {

// The rules of the Windows command-line parser for arguments after the program name:
// blanks separate, quotes group, 2n backslashes before a quote give n and toggle quoting,
// 2n+1 give n and a literal quote, other backslashes are literal, and "" inside quotes is a
// literal quote.
std::vector<std::string> DividirLinhaDeComando(const std::string& texto)
{
    std::vector<std::string> argumentos;
    std::string atual;
    bool temArgumento = false;
    bool entreAspas = false;
    const std::size_t n = texto.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = texto[i];
        if (c == '\\') {
            std::size_t barras = 0;
            while (i < n && texto[i] == '\\') {
                ++barras;
                ++i;
            }
            if (i < n && texto[i] == '"') {
                atual.append(barras / 2, '\\');
                if (barras % 2 == 1) {
                    atual.push_back('"');
                    ++i;
                }
                // an even count leaves the quote to the branch below
            } else {
                atual.append(barras, '\\');
            }
            temArgumento = true;
            continue;
        }
        if (c == '"') {
            if (entreAspas && i + 1 < n && texto[i + 1] == '"') {
                atual.push_back('"');
                i += 2;
            } else {
                entreAspas = !entreAspas;
                ++i;
            }
            temArgumento = true;
            continue;
        }
        if ((c == ' ' || c == '\t') && !entreAspas) {
            if (temArgumento) {
                argumentos.push_back(atual);
                atual.clear();
                temArgumento = false;
            }
            ++i;
            continue;
        }
        atual.push_back(c);
        temArgumento = true;
        ++i;
    }
    if (temArgumento) {
        argumentos.push_back(atual);
    }
    return argumentos;
}

} // namespace Plataforma
