/*
 * Supports tests that cooperate with other processes through files and child programs. A writer
 * publishes a finished file by renaming it, so another process can poll for its existence with the
 * bounded wait and then read it at once. A child starts in its program's own folder, and is
 * killed, waited for and released when its owner object goes away.
 */
#include "Apoio.h"

#include <fstream>
#include <sstream>

namespace Apoio {

bool Escrever(const fs::path& arquivo, const std::string& conteudo)
{
    fs::path provisorio = arquivo;
    provisorio += L".parcial";
    {
        // The inner scope closes the stream before the rename, which Windows could refuse while
        // the file is still open.
        std::ofstream saida(provisorio, std::ios::binary | std::ios::trunc);
        saida << conteudo;
        if (!saida.flush()) {
            return false;
        }
    }
    return MoveFileExW(provisorio.c_str(), arquivo.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::string Ler(const fs::path& arquivo)
{
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
}

// "a\r\nb\n" gives "a" and "b", with no empty entry for the final newline; a missing file gives an
// empty list.
std::vector<std::string> Linhas(const fs::path& arquivo)
{
    std::vector<std::string> linhas;
    std::istringstream conteudo(Ler(arquivo));
    for (std::string linha; std::getline(conteudo, linha);) {
        if (!linha.empty() && linha.back() == '\r') {
            linha.pop_back();
        }
        linhas.push_back(linha);
    }
    return linhas;
}

bool AguardarAte(const std::function<bool()>& pronto, int limiteMs)
{
    const ULONGLONG fim = GetTickCount64() + static_cast<ULONGLONG>(limiteMs);
    while (!pronto()) {
        if (GetTickCount64() >= fim) {
            // One last look, because the condition may have come true during the final sleep.
            return pronto();
        }
        Sleep(20);
    }
    return true;
}

Filho::Filho(const fs::path& programa, const std::vector<std::string>& argumentos)
{
    // The test's own arguments never hold quotes or trailing backslashes.
    std::wstring linha = L"\"" + programa.wstring() + L"\"";
    for (const std::string& argumento : argumentos) {
        linha += L" \"" + Plataforma::Win32::Largo(argumento) + L"\"";
    }
    // CreateProcessW may write to its command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> gravavel(linha.begin(), linha.end());
    gravavel.push_back(L'\0');
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    const std::wstring pasta = programa.parent_path().wstring();
    if (!CreateProcessW(programa.c_str(), gravavel.data(), nullptr, nullptr, FALSE, 0, nullptr, pasta.c_str(),
                        &inicio, &m_processo)) {
        m_processo = {};
    }
}

Filho::~Filho()
{
    Encerrar();
}

bool Filho::AguardarFim(int limiteMs)
{
    return m_processo.hProcess != nullptr &&
           WaitForSingleObject(m_processo.hProcess, static_cast<DWORD>(limiteMs)) == WAIT_OBJECT_0;
}

void Filho::Encerrar()
{
    if (m_processo.hProcess == nullptr) {
        return;
    }
    TerminateProcess(m_processo.hProcess, 0);
    // TerminateProcess only starts the ending; the program file stays locked until it completes.
    WaitForSingleObject(m_processo.hProcess, 10000);
    CloseHandle(m_processo.hThread);
    CloseHandle(m_processo.hProcess);
    m_processo = {};
}

} // namespace Apoio
