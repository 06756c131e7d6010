#include "../Plataforma.h"
#include "Comum.h"

// The run lock is a byte-range lock (LockFileEx) on a file inside the application folder, not a
// named kernel object: those live in one log-on session ("Local\") or need rights a user may not
// have ("Global\"), while a scheduled task, a remote shell and the window of every session all
// reach the folder itself, through any spelling of its path. The system drops the lock when the
// handle closes or the process ends, however it ends.

namespace Plataforma {

using namespace Win32;

namespace {

class TravaDeExecucaoNaPasta final : public TravaDeExecucao
{
public:
    explicit TravaDeExecucaoNaPasta(HANDLE arquivo) : m_arquivo(arquivo) {}
    ~TravaDeExecucaoNaPasta() override
    {
        OVERLAPPED posicao{};
        UnlockFileEx(m_arquivo, 0, 1, 0, &posicao);
        CloseHandle(m_arquivo);
    }
    TravaDeExecucaoNaPasta(const TravaDeExecucaoNaPasta&) = delete;
    TravaDeExecucaoNaPasta& operator=(const TravaDeExecucaoNaPasta&) = delete;

private:
    HANDLE m_arquivo;
};

HANDLE Abrir(const std::wstring& caminho, DWORD acesso)
{
    // A link or junction planted at the name is opened as itself, never followed, and then
    // refused below; hidden, so the customer's folder does not show it.
    return CreateFileW(caminho.c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

std::unique_ptr<TravaDeExecucao> ObterTravaDeExecucao(const std::string& pastaDaAplicacao, bool& ocupada)
{
    ocupada = false;
    if (pastaDaAplicacao.empty()) {
        return nullptr;
    }
    std::wstring caminho = Largo(pastaDaAplicacao);
    if (caminho.back() != L'\\' && caminho.back() != L'/') {
        caminho += L'\\';
    }
    caminho += Largo(kArquivoDaTravaDeExecucao);

    // Read access is enough to lock: another account that may only read the folder's files
    // still meets the lock.
    HANDLE arquivo = Abrir(caminho, GENERIC_READ | GENERIC_WRITE);
    if (arquivo == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        arquivo = Abrir(caminho, GENERIC_READ);
    }
    if (arquivo == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION informacoes{};
    if (!GetFileInformationByHandle(arquivo, &informacoes) ||
        (informacoes.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(arquivo);
        return nullptr;
    }
    OVERLAPPED posicao{};
    if (!LockFileEx(arquivo, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &posicao)) {
        const DWORD erro = GetLastError();
        CloseHandle(arquivo);
        ocupada = erro == ERROR_LOCK_VIOLATION || erro == ERROR_SHARING_VIOLATION;
        return nullptr;
    }
    return std::make_unique<TravaDeExecucaoNaPasta>(arquivo);
}

} // namespace Plataforma
