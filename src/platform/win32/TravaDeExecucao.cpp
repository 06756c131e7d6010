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

// The holder's note: a line break at the first byte (the locked one, which no other handle may
// read), then the holder's process and the caller's line.
constexpr DWORD kInicioDaNota = 1;
constexpr DWORD kMaximoDaNota = 512;

bool Truncar(HANDLE arquivo)
{
    LARGE_INTEGER inicio{};
    return SetFilePointerEx(arquivo, inicio, nullptr, FILE_BEGIN) && SetEndOfFile(arquivo);
}

class TravaDeExecucaoNaPasta final : public TravaDeExecucao
{
public:
    TravaDeExecucaoNaPasta(HANDLE arquivo, bool anotada) : m_arquivo(arquivo), m_anotada(anotada) {}
    ~TravaDeExecucaoNaPasta() override
    {
        if (m_anotada) {
            Truncar(m_arquivo);
        }
        OVERLAPPED posicao{};
        UnlockFileEx(m_arquivo, 0, 1, 0, &posicao);
        CloseHandle(m_arquivo);
    }
    TravaDeExecucaoNaPasta(const TravaDeExecucaoNaPasta&) = delete;
    TravaDeExecucaoNaPasta& operator=(const TravaDeExecucaoNaPasta&) = delete;

private:
    HANDLE m_arquivo;
    bool m_anotada;
};

bool Anotar(HANDLE arquivo, const std::string& dono)
{
    const std::string nota = "\n" + std::to_string(GetCurrentProcessId()) + '\n' + dono.substr(0, kMaximoDaNota / 2) + '\n';
    DWORD escritos = 0;
    OVERLAPPED posicao{};
    return Truncar(arquivo) && WriteFile(arquivo, nota.data(), static_cast<DWORD>(nota.size()), &escritos, &posicao) &&
           escritos == nota.size();
}

bool ProcessoVivo(DWORD id)
{
    const Alca processo(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!processo) {
        // Another account's process may be closed to us, and still run.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD estado = 0;
    return GetExitCodeProcess(processo.get(), &estado) && estado == STILL_ACTIVE;
}

// A note whose process has gone was left by a holder that could not clear it (killed, or allowed
// to read the file only, so the note is an older holder's).
std::string LerNota(HANDLE arquivo)
{
    char dados[kMaximoDaNota];
    DWORD lidos = 0;
    OVERLAPPED posicao{};
    posicao.Offset = kInicioDaNota;
    if (!ReadFile(arquivo, dados, sizeof dados, &lidos, &posicao) || lidos == 0) {
        return {};
    }
    const std::string nota(dados, lidos);
    const std::size_t fimDoProcesso = nota.find('\n');
    const std::size_t fimDoDono = fimDoProcesso == std::string::npos ? std::string::npos : nota.find('\n', fimDoProcesso + 1);
    if (fimDoDono == std::string::npos || fimDoProcesso == 0 || fimDoProcesso > 10) {
        return {};
    }
    unsigned long long processo = 0;
    for (std::size_t i = 0; i < fimDoProcesso; ++i) {
        if (nota[i] < '0' || nota[i] > '9') {
            return {};
        }
        processo = processo * 10 + static_cast<unsigned>(nota[i] - '0');
    }
    if (processo == 0 || processo > 0xffffffffULL || !ProcessoVivo(static_cast<DWORD>(processo))) {
        return {};
    }
    return nota.substr(fimDoProcesso + 1, fimDoDono - fimDoProcesso - 1);
}

HANDLE Abrir(const std::wstring& caminho, DWORD acesso)
{
    // A link or junction planted at the name is opened as itself, never followed, and then
    // refused below; hidden, so the customer's folder does not show it.
    return CreateFileW(caminho.c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

std::unique_ptr<TravaDeExecucao> ObterTravaDeExecucao(const std::string& pastaDaAplicacao, const std::string& dono,
                                                      SituacaoDaTrava& situacao)
{
    situacao = {};
    if (pastaDaAplicacao.empty()) {
        situacao.motivo = "pasta da aplicação não informada";
        return nullptr;
    }
    std::wstring caminho = Largo(pastaDaAplicacao);
    if (caminho.back() != L'\\' && caminho.back() != L'/') {
        caminho += L'\\';
    }
    caminho += Largo(kArquivoDaTravaDeExecucao);

    // Read access is enough to lock: another account that may only read the folder's files
    // still meets the lock.
    bool gravavel = true;
    HANDLE arquivo = Abrir(caminho, GENERIC_READ | GENERIC_WRITE);
    if (arquivo == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        gravavel = false;
        arquivo = Abrir(caminho, GENERIC_READ);
    }
    if (arquivo == INVALID_HANDLE_VALUE) {
        const DWORD erro = GetLastError();
        const DWORD atributos = GetFileAttributesW(caminho.c_str());
        if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            situacao.motivo = "há uma pasta no lugar do arquivo da trava";
        } else if (erro == ERROR_ACCESS_DENIED) {
            situacao.motivo = "o arquivo da trava não pode ser aberto por este usuário (acesso negado)";
        } else {
            situacao.motivo = "o arquivo da trava não pôde ser aberto (erro " + std::to_string(erro) + ")";
        }
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION informacoes{};
    if (!GetFileInformationByHandle(arquivo, &informacoes) ||
        (informacoes.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        situacao.motivo = (informacoes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                              ? "há uma pasta no lugar do arquivo da trava"
                              : "há um vínculo no lugar do arquivo da trava";
        CloseHandle(arquivo);
        return nullptr;
    }
    OVERLAPPED posicao{};
    if (!LockFileEx(arquivo, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &posicao)) {
        const DWORD erro = GetLastError();
        situacao.ocupada = erro == ERROR_LOCK_VIOLATION || erro == ERROR_SHARING_VIOLATION;
        if (situacao.ocupada) {
            situacao.dono = LerNota(arquivo);
        } else {
            situacao.motivo = "o arquivo da trava não pôde ser travado (erro " + std::to_string(erro) + ")";
        }
        CloseHandle(arquivo);
        return nullptr;
    }
    // A note that cannot be written only leaves the holder unnamed.
    const bool anotada = gravavel && !dono.empty() && Anotar(arquivo, dono);
    return std::make_unique<TravaDeExecucaoNaPasta>(arquivo, anotada);
}

} // namespace Plataforma
