#pragma once

// What the Windows test program and its helper share: files named by UTF-8 paths, bounded
// waits, and child processes that do not outlive the test.

#include "platform/win32/Comum.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Apoio {

namespace fs = std::filesystem;

// Through UTF-16: a narrow std::filesystem path would go through the ANSI code page.
inline fs::path Caminho(const std::string& utf8)
{
    return fs::path(Plataforma::Win32::Largo(utf8));
}
inline std::string Texto(const fs::path& caminho)
{
    return Plataforma::Win32::Utf8(caminho.wstring());
}

// Written beside and then renamed into place, so a reader never sees half a file.
bool Escrever(const fs::path& arquivo, const std::string& conteudo);
std::string Ler(const fs::path& arquivo);
std::vector<std::string> Linhas(const fs::path& arquivo);

// Polls `pronto` until it holds or `limiteMs` passes; whether it held. The limit only keeps a
// broken case from hanging the run.
bool AguardarAte(const std::function<bool()>& pronto, int limiteMs = 30000);

// A program started by a test, ended with it.
class Filho
{
public:
    Filho(const fs::path& programa, const std::vector<std::string>& argumentos);
    ~Filho();
    Filho(const Filho&) = delete;
    Filho& operator=(const Filho&) = delete;

    bool Iniciado() const { return m_processo.hProcess != nullptr; }
    std::uint32_t Id() const { return m_processo.dwProcessId; }
    // Waits for the end; the handle stays open, so the process object outlives the process.
    bool AguardarFim(int limiteMs = 30000);
    void Encerrar();

private:
    PROCESS_INFORMATION m_processo{};
};

} // namespace Apoio
