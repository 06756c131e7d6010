#include "PastaPrivada.h"
#include "Comum.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <vector>

// %TEMP% of a scheduled task of SYSTEM is C:\Windows\Temp, where every user may create folders;
// whoever knows the application's path can tell the names of its folders there. The folder is
// judged by what was opened (never through a reparse point), its owner and its DACL.

namespace Plataforma {

using namespace Win32;

namespace {

std::string Codigo(DWORD codigo)
{
    return "erro " + std::to_string(codigo);
}

// The account the process runs as and the owner it gives what it creates (the Administrators
// group for an elevated administrator).
struct Conta
{
    std::vector<BYTE> usuario;
    std::vector<BYTE> dono;
    PSID Usuario() { return reinterpret_cast<TOKEN_USER*>(usuario.data())->User.Sid; }
    PSID Dono() { return reinterpret_cast<TOKEN_OWNER*>(dono.data())->Owner; }
};

bool LerInformacao(HANDLE token, TOKEN_INFORMATION_CLASS classe, std::vector<BYTE>& dados)
{
    DWORD tamanho = 0;
    GetTokenInformation(token, classe, nullptr, 0, &tamanho);
    if (tamanho == 0) {
        return false;
    }
    dados.resize(tamanho);
    return GetTokenInformation(token, classe, dados.data(), tamanho, &tamanho) != FALSE;
}

bool LerConta(Conta& conta, std::string& erro)
{
    HANDLE bruto = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &bruto)) {
        erro = Codigo(GetLastError());
        return false;
    }
    const Alca token(bruto);
    if (!LerInformacao(token.get(), TokenUser, conta.usuario) || !LerInformacao(token.get(), TokenOwner, conta.dono)) {
        erro = Codigo(GetLastError());
        return false;
    }
    return true;
}

bool Confiavel(PSID sid, PSID usuario, PSID dono)
{
    return EqualSid(sid, usuario) || (dono != nullptr && EqualSid(sid, dono)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

} // namespace

namespace Win32 {

EstadoDaPastaPrivada AvaliarDescritorDaPasta(PSECURITY_DESCRIPTOR descritor, PSID usuario, PSID donoPadrao)
{
    PSID dono = nullptr;
    BOOL padrao = FALSE;
    // The same user's elevated run owns what it made through the Administrators group: that
    // folder, or the system's, is no other user's.
    if (!GetSecurityDescriptorOwner(descritor, &dono, &padrao) || dono == nullptr ||
        !(EqualSid(dono, usuario) || (donoPadrao != nullptr && EqualSid(dono, donoPadrao)) ||
          IsWellKnownSid(dono, WinBuiltinAdministratorsSid) || IsWellKnownSid(dono, WinLocalSystemSid))) {
        return EstadoDaPastaPrivada::DeOutroUsuario;
    }
    BOOL presente = FALSE;
    PACL lista = nullptr;
    if (!GetSecurityDescriptorDacl(descritor, &presente, &lista, &padrao) || !presente || lista == nullptr) {
        // No DACL at all lets everyone do everything.
        return EstadoDaPastaPrivada::AbertaAOutros;
    }
    // Any of these lets its holder put a file in the folder, replace one, or give itself that right.
    constexpr ACCESS_MASK kEscrita = GENERIC_WRITE | GENERIC_ALL | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
    for (DWORD indice = 0; indice < lista->AceCount; ++indice) {
        void* entrada = nullptr;
        if (!GetAce(lista, indice, &entrada)) {
            return EstadoDaPastaPrivada::AbertaAOutros;
        }
        const auto* cabecalho = static_cast<const ACE_HEADER*>(entrada);
        // An entry for the folder's children alone still reaches every file made here, since new
        // files take their folder's entries; only the creator's own stands for us.
        // A callback entry grants as a plain one does, with the same layout.
        if (cabecalho->AceType != ACCESS_ALLOWED_ACE_TYPE && cabecalho->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            continue;
        }
        auto* permissao = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
        if ((cabecalho->AceFlags & INHERIT_ONLY_ACE) != 0 && IsWellKnownSid(&permissao->SidStart, WinCreatorOwnerSid)) {
            continue;
        }
        if ((permissao->Mask & kEscrita) != 0 && !Confiavel(&permissao->SidStart, usuario, donoPadrao)) {
            return EstadoDaPastaPrivada::AbertaAOutros;
        }
    }
    return EstadoDaPastaPrivada::Pronta;
}

} // namespace Win32

EstadoDaPastaPrivada PrepararPastaPrivada(const std::string& pasta, std::string& erro)
{
    erro.clear();
    if (pasta.empty()) {
        erro = "caminho vazio";
        return EstadoDaPastaPrivada::NaoCriada;
    }
    Conta conta;
    if (!LerConta(conta, erro)) {
        return EstadoDaPastaPrivada::NaoCriada;
    }
    const std::wstring caminho = Largo(pasta);

    // Made private from the start (nothing inherited from a temporary folder others write to):
    // this account, the system and the administrators, down to every file put in it.
    wchar_t* textoDoSid = nullptr;
    if (!ConvertSidToStringSidW(conta.Usuario(), &textoDoSid)) {
        erro = Codigo(GetLastError());
        return EstadoDaPastaPrivada::NaoCriada;
    }
    const std::wstring regras = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + std::wstring(textoDoSid) + L")";
    LocalFree(textoDoSid);
    PSECURITY_DESCRIPTOR privado = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(regras.c_str(), SDDL_REVISION_1, &privado, nullptr)) {
        erro = Codigo(GetLastError());
        return EstadoDaPastaPrivada::NaoCriada;
    }
    SECURITY_ATTRIBUTES atributos{sizeof(atributos), privado, FALSE};
    const bool criada = CreateDirectoryW(caminho.c_str(), &atributos) != FALSE;
    const DWORD erroDaCriacao = GetLastError();
    LocalFree(privado);
    if (!criada && erroDaCriacao != ERROR_ALREADY_EXISTS) {
        erro = Codigo(erroDaCriacao);
        return EstadoDaPastaPrivada::NaoCriada;
    }

    const Alca alca(CreateFileW(caminho.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!alca) {
        erro = Codigo(GetLastError());
        return EstadoDaPastaPrivada::NaoCriada;
    }
    BY_HANDLE_FILE_INFORMATION informacoes{};
    if (!GetFileInformationByHandle(alca.get(), &informacoes)) {
        erro = Codigo(GetLastError());
        return EstadoDaPastaPrivada::NaoCriada;
    }
    if ((informacoes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EstadoDaPastaPrivada::Vinculo;
    }
    if ((informacoes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return EstadoDaPastaPrivada::NaoEPasta;
    }
    PSECURITY_DESCRIPTOR descritor = nullptr;
    const DWORD leitura = GetSecurityInfo(alca.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, nullptr, nullptr, &descritor);
    if (leitura != ERROR_SUCCESS) {
        erro = Codigo(leitura);
        return EstadoDaPastaPrivada::NaoCriada;
    }
    const EstadoDaPastaPrivada estado = AvaliarDescritorDaPasta(descritor, conta.Usuario(), conta.Dono());
    LocalFree(descritor);
    return estado;
}

DonoDoArquivo LerDonoDoArquivo(const std::string& caminho, std::string& erro)
{
    erro.clear();
    Conta conta;
    if (!LerConta(conta, erro)) {
        return DonoDoArquivo::Desconhecido;
    }
    const Alca alca(CreateFileW(Largo(caminho).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!alca) {
        erro = Codigo(GetLastError());
        return DonoDoArquivo::Desconhecido;
    }
    PSID dono = nullptr;
    PSECURITY_DESCRIPTOR descritor = nullptr;
    const DWORD leitura =
        GetSecurityInfo(alca.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dono, nullptr, nullptr, nullptr, &descritor);
    if (leitura != ERROR_SUCCESS) {
        erro = Codigo(leitura);
        return DonoDoArquivo::Desconhecido;
    }
    const bool nosso = dono != nullptr && (EqualSid(dono, conta.Usuario()) || EqualSid(dono, conta.Dono()));
    LocalFree(descritor);
    return nosso ? DonoDoArquivo::EstaConta : DonoDoArquivo::OutraConta;
}

int AbrirArquivoParaGravar(const std::string& caminho, bool truncar, std::string& erro)
{
    erro.clear();
    // The sharing Qt gives its own files, so the rest of the program meets the same rules.
    HANDLE alca = CreateFileW(Largo(caminho).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (alca == INVALID_HANDLE_VALUE) {
        erro = Codigo(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION informacoes{};
    if (!GetFileInformationByHandle(alca, &informacoes) || GetFileType(alca) != FILE_TYPE_DISK ||
        (informacoes.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        erro = "não é um arquivo comum";
        CloseHandle(alca);
        return -1;
    }
    LARGE_INTEGER inicio{};
    if (truncar && (!SetFilePointerEx(alca, inicio, nullptr, FILE_BEGIN) || !SetEndOfFile(alca))) {
        erro = Codigo(GetLastError());
        CloseHandle(alca);
        return -1;
    }
    const int descritor = _open_osfhandle(reinterpret_cast<intptr_t>(alca), _O_BINARY | _O_RDWR);
    if (descritor < 0) {
        erro = "sem descritor";
        CloseHandle(alca);
        return -1;
    }
    return descritor;
}

} // namespace Plataforma
