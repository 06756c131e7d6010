#include "platform/Plataforma.h"
#include "platform/win32/Comum.h"

#include <aclapi.h>

#include <vector>

namespace Plataforma {

using namespace Win32;

namespace {

std::string MensagemDoSistema(DWORD codigo)
{
    wchar_t* texto = nullptr;
    const DWORD tamanho = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    std::wstring mensagem = tamanho > 0 ? std::wstring(texto, tamanho) : std::wstring();
    LocalFree(texto);
    while (!mensagem.empty() && (mensagem.back() == L'\n' || mensagem.back() == L'\r' || mensagem.back() == L' ')) {
        mensagem.pop_back();
    }
    return "erro " + std::to_string(codigo) + (mensagem.empty() ? std::string() : ": " + Utf8(mensagem));
}

// An empty DACL that is not protected: the system drops the explicit entries and every inherited
// one, and takes the folder's inheritable entries again, as for a file created there.
bool HerdarDaPasta(const std::wstring& arquivo, std::string& erro)
{
    ACL vazia{};
    if (!InitializeAcl(&vazia, sizeof vazia, ACL_REVISION)) {
        erro = MensagemDoSistema(GetLastError());
        return false;
    }
    std::wstring caminho = arquivo;
    const DWORD codigo = SetNamedSecurityInfoW(caminho.data(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, &vazia, nullptr);
    // A volume without permissions (FAT, some network shares) has nothing to inherit.
    if (codigo == ERROR_SUCCESS || codigo == ERROR_NOT_SUPPORTED || codigo == ERROR_INVALID_FUNCTION) {
        return true;
    }
    erro = "as permissões da pasta não puderam ser aplicadas (" + MensagemDoSistema(codigo) + ")";
    return false;
}

// MOVEFILE_COPY_ALLOWED is left out on purpose: across volumes the system would copy without
// flushing and give the copy its name, so a power cut could leave a zero-filled module.
DWORD Renomear(const std::wstring& de, const std::wstring& para)
{
    const bool feito = RepetirEnquantoRetido(
        [&] { return MoveFileExW(de.c_str(), para.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; });
    return feito ? ERROR_SUCCESS : GetLastError();
}

Colocacao Falha(DWORD codigo, std::string& erro)
{
    if (codigo == ERROR_NOT_SAME_DEVICE) {
        erro = "o arquivo está em outro volume";
        return Colocacao::OutroVolume;
    }
    if (Retido(codigo)) {
        erro = "o arquivo está em uso por um programa aberto";
        return Colocacao::EmUso;
    }
    erro = MensagemDoSistema(codigo);
    return Colocacao::Falhou;
}

} // namespace

Colocacao ColocarNoLugar(const std::string& origem, const std::string& destino, std::string& erro,
                         PermissoesAoColocar permissoes)
{
    const std::wstring de = ComBarrasInvertidas(Largo(origem));
    const std::wstring para = ComBarrasInvertidas(Largo(destino));
    const bool herdar = permissoes == PermissoesAoColocar::DaPasta;
    // Within one folder the file inherits before it takes the name, so the name never stands
    // for a file with the wrong permissions, not even after a crash.
    const bool mesmaPasta = MesmaPasta(PastaDo(de), PastaDo(para));
    if (herdar && mesmaPasta && !HerdarDaPasta(de, erro)) {
        return Colocacao::Falhou;
    }
    if (const DWORD codigo = Renomear(de, para); codigo != ERROR_SUCCESS) {
        return Falha(codigo, erro);
    }
    if (herdar && !mesmaPasta && !HerdarDaPasta(para, erro)) {
        // Back where it was, so the caller's "nothing changed" holds.
        MoveFileExW(para.c_str(), de.c_str(), MOVEFILE_WRITE_THROUGH);
        return Colocacao::Falhou;
    }
    return Colocacao::Feita;
}

Criacao CriarArquivoDoDono(const std::string& caminho, std::string& erro)
{
    HANDLE bruto = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &bruto)) {
        erro = MensagemDoSistema(GetLastError());
        return Criacao::Falhou;
    }
    const Alca token(bruto);
    DWORD tamanho = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &tamanho);
    std::vector<unsigned char> usuario(tamanho);
    if (tamanho == 0 || !GetTokenInformation(token.get(), TokenUser, usuario.data(), tamanho, &tamanho)) {
        erro = MensagemDoSistema(GetLastError());
        return Criacao::Falhou;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(usuario.data())->User.Sid;

    // One entry, the user's own; protected, so nothing the folder grants is inherited.
    const DWORD tamanhoDaAcl = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    std::vector<unsigned char> memoriaDaAcl(tamanhoDaAcl);
    auto* acl = reinterpret_cast<ACL*>(memoriaDaAcl.data());
    SECURITY_DESCRIPTOR descritor{};
    if (!InitializeAcl(acl, tamanhoDaAcl, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descritor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descritor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descritor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        erro = MensagemDoSistema(GetLastError());
        return Criacao::Falhou;
    }
    SECURITY_ATTRIBUTES atributos{sizeof atributos, &descritor, FALSE};
    // CREATE_NEW fails on any existing name, a link included, so nothing else is ever opened.
    Alca arquivo(CreateFileW(ComBarrasInvertidas(Largo(caminho)).c_str(), GENERIC_WRITE, 0, &atributos, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!arquivo) {
        const DWORD codigo = GetLastError();
        erro = MensagemDoSistema(codigo);
        return codigo == ERROR_FILE_EXISTS || codigo == ERROR_ALREADY_EXISTS ? Criacao::JaExiste : Criacao::Falhou;
    }
    return Criacao::Criado;
}

} // namespace Plataforma
