// The Windows backend of the platform layer, run under Wine: tst_plataforma_win32 <group>.
// Each group is one ctest test; "janelas" needs a display.
#include "Apoio.h"
#include "Verificacao.h"
#include "platform/Plataforma.h"
#include "platform/win32/PastaPrivada.h"
#include "formatos/VersaoExecutavel.h"

#include <io.h>
#include <objbase.h>
#include <sddl.h>
#include <winioctl.h>
#include <winver.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace Apoio;
using Plataforma::Janela;
using Plataforma::Win32::Largo;
using Plataforma::Win32::Utf8;
using Verificacao::Caso;
using Verificacao::Contexto;

namespace {

// A folder of this run under the user's temporary folder, new (process ids come back, and a
// folder left by an earlier run would answer for this one), removed at exit.
class PastaTemporaria
{
public:
    // Counts up from 0 until a folder is really new: create_directories answers true only when it
    // made the folder. If process 312 finds orbitel-teste-312-0 left behind, it moves on to
    // orbitel-teste-312-1. Any other failure throws and ends the loop, because this overload takes
    // no error_code.
    PastaTemporaria()
    {
        wchar_t temporaria[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temporaria);
        const std::wstring prefixo = L"orbitel-teste-" + std::to_wstring(GetCurrentProcessId()) + L"-";
        for (unsigned numero = 0;; ++numero) {
            m_caminho = fs::path(temporaria) / (prefixo + std::to_wstring(numero));
            if (fs::create_directories(m_caminho)) {
                break;
            }
        }
    }
    ~PastaTemporaria()
    {
        // A destructor must not throw, so errors go to an error_code that nobody reads. Whatever a
        // still running program holds open is simply left behind.
        std::error_code erro;
        fs::remove_all(m_caminho, erro);
    }
    const fs::path& Caminho() const { return m_caminho; }

private:
    fs::path m_caminho;
};

// The folder is made at the first call and removed when the static is destroyed at exit. All cases
// of a run share it, so each needs file and folder names of its own.
const fs::path& Temporaria()
{
    static const PastaTemporaria pasta;
    return pasta.Caminho();
}

// Takes the name in UTF-8. A folder that already exists is returned with what it holds, so asking
// twice for "Privadas" gives the same place and does not empty it.
fs::path NovaPasta(const std::string& nome)
{
    const fs::path pasta = Temporaria() / Caminho(nome);
    fs::create_directories(pasta);
    return pasta;
}

// The helper auxiliar_win32.exe, codt.dll and versao_win32.exe are looked for here, beside the
// test program, whatever the working folder is.
fs::path PastaDosProgramas()
{
    return Caminho(Plataforma::CaminhoDoExecutavelAtual()).parent_path();
}

// Runs the helper under a name and folder chosen by the case, so a process list or a reported
// working folder can tell which copy it was. A failed copy throws, so a returned path does name a
// program.
fs::path CopiaDoAuxiliar(const fs::path& pasta, const wchar_t* nome)
{
    fs::create_directories(pasta);
    const fs::path copia = pasta / nome;
    fs::copy_file(PastaDosProgramas() / L"auxiliar_win32.exe", copia, fs::copy_options::overwrite_existing);
    return copia;
}

// Converts through UTF-16 because the accented letters must change too: "ção" becomes "ÇÃO". An
// ASCII conversion would leave them alone, and the folder comparisons would go untested for them.
std::string Maiusculas(const std::string& texto)
{
    std::wstring largo = Largo(texto);
    CharUpperBuffW(largo.data(), static_cast<DWORD>(largo.size()));
    return Utf8(largo);
}

// Only the bytes A to Z change. In UTF-8 the bytes of an accented letter all lie above that range,
// so they stay whole: "Ação" becomes "ação" and "AÇÃO" becomes "aÇÃo".
std::string MinusculasAscii(std::string texto)
{
    std::transform(texto.begin(), texto.end(), texto.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return texto;
}

// Replacing byte by byte is sound in UTF-8, where a backslash byte never occurs inside a longer
// character.
std::string ComBarrasNormais(std::string texto)
{
    std::replace(texto.begin(), texto.end(), '\\', '/');
    return texto;
}

// ---- processos ----

std::vector<Caso> Processos()
{
    return {
        {"o próprio processo, com dono e caminho",
         [] {
             const auto processos = Plataforma::ListarProcessos();
             const auto proprio = std::find_if(processos.begin(), processos.end(), [](const auto& p) {
                 return p.id == Plataforma::IdDoProcessoAtual();
             });
             EXIGIR(proprio != processos.end());
             COMPARAR(proprio->arquivo, std::string("tst_plataforma_win32.exe"));
             VERIFICAR(Plataforma::ProcessoExiste(proprio->id));
             std::string dono;
             VERIFICAR(Plataforma::DonoDoProcesso(proprio->id, dono));
             VERIFICAR(!dono.empty());
             COMPARAR(dono, Plataforma::UsuarioAtual());
             const std::string caminho = Plataforma::CaminhoDoExecutavelAtual();
             COMPARAR(Texto(Caminho(caminho).filename()), std::string("tst_plataforma_win32.exe"));
             COMPARAR(Plataforma::CaminhoDoExecutavel(proprio->id), caminho);
         }},
        {"um filho iniciado à parte aparece com o nome do módulo",
         [] {
             // The accented folder sends every path of this case through the UTF-8 and UTF-16
             // conversions.
             const fs::path pasta = NovaPasta("Módulo VT");
             const fs::path programa = CopiaDoAuxiliar(pasta, L"VTModulo.exe");
             const fs::path liberacao = pasta / L"liberar";
             const fs::path saida = Temporaria() / L"saída do módulo.txt";
             // Blanks, an empty argument, quotes and backslashes before a quote, a blank and
             // the end: each must reach the program as it was given.
             const std::vector<std::string> argumentos{"a b", "", "c\"d\\", "e\\\\ f\\", "ação"};
             // In its "aguardar" mode the helper stays alive until the release file exists, up to
             // 60 seconds. The checks on the running process therefore come before that file is
             // written, and the output only after it.
             std::vector<std::string> linha{"aguardar", Texto(liberacao), Texto(saida)};
             linha.insert(linha.end(), argumentos.begin(), argumentos.end());
             EXIGIR(Plataforma::IniciarDesvinculado(Texto(programa), linha));

             std::uint32_t filho = 0;
             // IniciarDesvinculado is not asked for an id here, so the child is found by file
             // name. VTModulo.exe is used by this case alone, which keeps other copies of the
             // helper from being taken for it.
             EXIGIR(AguardarAte([&] {
                 for (const auto& processo : Plataforma::ListarProcessos()) {
                     if (processo.arquivo == "VTModulo.exe") {
                         filho = processo.id;
                         return true;
                     }
                 }
                 return false;
             }));
             VERIFICAR(Plataforma::ProcessoExiste(filho));
             std::string dono;
             VERIFICAR(Plataforma::DonoDoProcesso(filho, dono));
             COMPARAR(dono, Plataforma::UsuarioAtual());
             COMPARAR(Plataforma::CaminhoDoExecutavel(filho), Texto(programa));

             EXIGIR(Escrever(liberacao, ""));
             // Escrever renames the finished output into place, so once the name exists the
             // content is complete and Linhas can read it at once.
             EXIGIR(AguardarAte([&] { return fs::exists(saida); }));
             // The helper writes its working folder first and then one line for each argument, so
             // six lines are expected here. The empty argument has to come back as an empty line;
             // dropping it would shift the lines that follow.
             std::vector<std::string> esperado{Texto(pasta)};
             esperado.insert(esperado.end(), argumentos.begin(), argumentos.end());
             COMPARAR(Linhas(saida), esperado);

             // The output appears shortly before the helper exits, so the end is polled for and
             // not checked once.
             VERIFICAR(AguardarAte([&] { return !Plataforma::ProcessoExiste(filho); }));
         }},
        {"um filho iniciado à parte é encerrado de fora, e só então o seu programa pode ser apagado",
         [] {
             // Nothing creates the file "nunca", so the helper would wait out its 60 seconds. That
             // leaves a live process for EncerrarProcesso to end.
             const fs::path pasta = NovaPasta("Encerrar");
             const fs::path programa = CopiaDoAuxiliar(pasta, L"OB.exe");
             std::uint32_t filho = 0;
             EXIGIR(Plataforma::IniciarDesvinculado(Texto(programa), {"aguardar", Texto(pasta / L"nunca"), Texto(pasta / L"saida")},
                                                    &filho));
             EXIGIR(filho != 0);
             VERIFICAR(Plataforma::ProcessoExiste(filho));
             VERIFICAR(Plataforma::EncerrarProcesso(filho, 10000));
             VERIFICAR(!Plataforma::ProcessoExiste(filho));
             std::error_code erro;
             // Windows refuses to delete the file of a running program, so a successful removal
             // shows that the process had really gone when EncerrarProcesso returned. With the
             // error_code a refusal becomes a failed check and not an exception.
             VERIFICAR(fs::remove(programa, erro));
             // Asking to end the caller's own process has to be refused; were it carried out, the
             // test run would stop here.
             VERIFICAR(!Plataforma::EncerrarProcesso(Plataforma::IdDoProcessoAtual(), 0));
         }},
        {"um processo que terminou não existe, mesmo com uma alça aberta para ele",
         [] {
             // Filho keeps its process handle open, so the system keeps the process object and its
             // id after the program has ended. An open by id can still succeed then, which is why
             // ProcessoExiste has to tell an ended process from a running one.
             Filho filho(PastaDosProgramas() / L"auxiliar_win32.exe",
                         {"escrever", Texto(Temporaria() / L"fim.txt"), "0"});
             EXIGIR(filho.Iniciado());
             EXIGIR(filho.AguardarFim());
             VERIFICAR(!Plataforma::ProcessoExiste(filho.Id()));
         }},
        {"um processo que não existe não tem dono nem caminho",
         [] {
             for (const std::uint32_t id : {0u, 0xFFFFFFF0u}) {
                 const Contexto contexto("id " + std::to_string(id));
                 // The text set beforehand shows that a failed call clears the output; otherwise
                 // an earlier owner's name could pass for this process's.
                 std::string dono = "alguém";
                 VERIFICAR(!Plataforma::DonoDoProcesso(id, dono));
                 VERIFICAR(dono.empty());
                 VERIFICAR(Plataforma::CaminhoDoExecutavel(id).empty());
                 VERIFICAR(!Plataforma::ProcessoExiste(id));
             }
         }},
    };
}

// ---- sistema ----

std::string LetraAusente()
{
    // Bit 0 stands for A, so Y is tested as bit 24. The search runs from Y down to D and gives an
    // empty string when all of those are taken, which the callers check before using the letter.
    const DWORD unidades = GetLogicalDrives();
    for (char letra = 'Y'; letra > 'C'; --letra) {
        if ((unidades & (1u << (letra - 'A'))) == 0) {
            return std::string(1, letra);
        }
    }
    return {};
}

// A mount-point reparse point (a junction) at `juncao`, to the folder `alvo`; false where the
// system makes none.
bool CriarJuncao(const std::string& juncao, const std::string& alvo)
{
    // A junction is set on a folder that already exists, so the folder is made first. A name
    // already in use also ends in false.
    if (!CreateDirectoryW(Largo(juncao).c_str(), nullptr)) {
        return false;
    }
    // Backup semantics are what lets CreateFileW open a folder at all, and the reparse flag opens
    // the entry itself and not a target it may point to.
    const Plataforma::Win32::Alca pasta(CreateFileW(Largo(juncao).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!pasta) {
        return false;
    }
    const std::wstring destino = L"\\??\\" + Largo(alvo);
    const std::size_t bytesDoNome = destino.size() * sizeof(wchar_t);
    // REPARSE_DATA_BUFFER's mount-point form, which MinGW's headers leave out.
    std::vector<BYTE> dados(8 + 8 + bytesDoNome + 2 * sizeof(wchar_t));
    // Copies the 16-bit value in with memcpy, so the byte buffer need not be aligned for WORD
    // access.
    auto palavra = [&dados](std::size_t posicao, WORD valor) { std::memcpy(dados.data() + posicao, &valor, sizeof valor); };
    const DWORD etiqueta = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(dados.data(), &etiqueta, sizeof etiqueta);
    // The length counts what follows the 8-byte header. For the target C:\T the native path has 8
    // characters, 16 bytes: the buffer is 36 bytes, this field 28, the target name starts at 0
    // with length 16, and the empty display name starts at 18, past the terminator. The reserved
    // word at offset 6 and both terminators stay zero from the vector's initialisation.
    palavra(4, static_cast<WORD>(dados.size() - 8));
    palavra(8, 0);
    palavra(10, static_cast<WORD>(bytesDoNome));
    palavra(12, static_cast<WORD>(bytesDoNome + sizeof(wchar_t)));
    palavra(14, 0);
    std::memcpy(dados.data() + 16, destino.c_str(), bytesDoNome);
    DWORD devolvidos = 0;
    const bool feita = DeviceIoControl(pasta.get(), FSCTL_SET_REPARSE_POINT, dados.data(), static_cast<DWORD>(dados.size()),
                                       nullptr, 0, &devolvidos, nullptr) != FALSE;
    // The attribute is read back because a successful call alone does not prove that the entry
    // became a reparse point. The callers take false as "not available here".
    return feita && (GetFileAttributesW(Largo(juncao).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::vector<Caso> Sistema()
{
    return {
        {"o tipo do drive vem do primeiro caractere do caminho",
         [] {
             using Plataforma::TipoDeDrive;
             const std::string ausente = LetraAusente();
             EXIGIR(!ausente.empty());
             // The rows rely on C: being a fixed drive. A network path starts with a backslash and
             // an empty path has no first character, so neither names a drive. An unused letter
             // gives SemRaiz however much path follows it.
             const struct
             {
                 std::string caminho;
                 TipoDeDrive tipo;
             } casos[] = {
                 {"C:\\", TipoDeDrive::Fixo},
                 {"c:/Program Files/Vantora", TipoDeDrive::Fixo},
                 {"C:", TipoDeDrive::Fixo},
                 {"\\\\servidor\\compartilhamento", TipoDeDrive::SemRaiz},
                 {"", TipoDeDrive::SemRaiz},
                 {ausente + ":\\", TipoDeDrive::SemRaiz},
                 {ausente + ":\\Vantora\\OB.exe", TipoDeDrive::SemRaiz},
             };
             for (const auto& caso : casos) {
                 const Contexto contexto(caso.caminho);
                 COMPARAR(Plataforma::TipoDoDrive(caso.caminho), static_cast<int>(caso.tipo));
             }
         }},
        {"bits do programa e nome do computador",
         [] {
             const std::optional<bool> emWow64 = Plataforma::Win32::ProcessoAtualEmWow64();
             EXIGIR(emWow64.has_value());
#if defined(_WIN64)
             // A 64-bit program runs only on 64-bit Windows and not under WOW64, so both answers
             // are known beforehand.
             VERIFICAR(!*emWow64);
             VERIFICAR(Plataforma::IsWindows64());
#else
             // A 32-bit program runs under WOW64 exactly when the system is 64-bit, so the two
             // answers must agree on either kind of system.
             COMPARAR(Plataforma::IsWindows64(), *emWow64);
#endif
             const std::string nome = Plataforma::NomeDoComputador();
             VERIFICAR(!nome.empty());
             // Fifteen characters is the Windows limit for a NetBIOS computer name.
             VERIFICAR(nome.size() <= 15);
         }},
        {"a trava de execução diz quem a tem",
         [] {
             const std::string pasta = Texto(NovaPasta("Trava anotada"));
             Plataforma::SituacaoDaTrava situacao;
             {
                 // The lock lives until the inner block closes. The second request falls inside
                 // that time, so it must be refused and must report the note left by the holder,
                 // "janela|maria", and not its own.
                 auto janela = Plataforma::ObterTravaDeExecucao(pasta, "janela|maria", situacao);
                 VERIFICAR(janela != nullptr);
                 VERIFICAR(Plataforma::ObterTravaDeExecucao(pasta, "console|admin", situacao) == nullptr);
                 VERIFICAR(situacao.ocupada);
                 COMPARAR(situacao.dono, std::string("janela|maria"));
             }
             std::error_code erro;
             // Releasing the lock must leave the file there but empty, with the holder's note
             // gone. If the file were missing, file_size would give its error value, the largest
             // number, and the comparison would fail as well.
             COMPARAR(fs::file_size(Caminho(pasta + "\\" + Plataforma::kArquivoDaTravaDeExecucao), erro), std::uintmax_t(0));
         }},
        {"a trava de execução recusada diz o que há no lugar dela",
         [] {
             const std::string pasta = Texto(NovaPasta("Trava com pasta"));
             // With a folder at the lock's name the lock file cannot be opened, yet nobody holds
             // it. The answer must therefore be a refusal with a reason, and ocupada false.
             VERIFICAR(CreateDirectoryW(Largo(pasta + "\\" + Plataforma::kArquivoDaTravaDeExecucao).c_str(), nullptr));
             Plataforma::SituacaoDaTrava situacao;
             VERIFICAR(Plataforma::ObterTravaDeExecucao(pasta, "console|admin", situacao) == nullptr);
             VERIFICAR(!situacao.ocupada);
             VERIFICAR(situacao.motivo.find("pasta") != std::string::npos);
         }},
        {"a pasta privada é do usuário, e o que não é dele fica recusado",
         [] {
             using Plataforma::EstadoDaPastaPrivada;
             // Only the parent is made here. The first call has to create the last folder and the
             // second has to accept it as it stands, so the two equal checks below test different
             // paths.
             const std::string pasta = Texto(NovaPasta("Privadas")) + "\\InstalacaoVT-1";
             std::string erro;
             COMPARAR(Plataforma::PrepararPastaPrivada(pasta, erro), EstadoDaPastaPrivada::Pronta);
             COMPARAR(Plataforma::PrepararPastaPrivada(pasta, erro), EstadoDaPastaPrivada::Pronta);
             const std::string arquivo = Texto(NovaPasta("Privadas")) + "\\um-arquivo";
             VERIFICAR(Escrever(Caminho(arquivo), "x"));
             COMPARAR(Plataforma::PrepararPastaPrivada(arquivo, erro), EstadoDaPastaPrivada::NaoEPasta);
             // A junction planted at the name is judged as itself, never followed.
             const std::string juncao = Texto(NovaPasta("Privadas")) + "\\juncao";
             // Where no junction can be made, the check gives way to a printed line and the case
             // can still hold.
             if (CriarJuncao(juncao, Texto(NovaPasta("Alvo da junção")))) {
                 COMPARAR(Plataforma::PrepararPastaPrivada(juncao, erro), EstadoDaPastaPrivada::Vinculo);
             } else {
                 std::printf("  (este sistema não cria junções: erro %lu)\n", GetLastError());
             }
         }},
        {"o descritor da pasta: de quem é e quem mais grava nela",
         [] {
             using Plataforma::EstadoDaPastaPrivada;
             HANDLE bruto = nullptr;
             VERIFICAR(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &bruto));
             const Plataforma::Win32::Alca token(bruto);
             // TOKEN_USER and the SID it points to both land in this buffer, and 512 bytes is
             // ample for them. The pointer usuario refers into it, so dados has to stay alive and
             // unchanged until the last use of usuario.
             std::vector<BYTE> dados(512);
             DWORD tamanho = 0;
             VERIFICAR(GetTokenInformation(token.get(), TokenUser, dados.data(), static_cast<DWORD>(dados.size()), &tamanho));
             const PSID usuario = reinterpret_cast<TOKEN_USER*>(dados.data())->User.Sid;
             wchar_t* sid = nullptr;
             // The call allocates the text and the caller frees it with LocalFree, so it is copied
             // into eu first.
             VERIFICAR(ConvertSidToStringSidW(usuario, &sid));
             const std::wstring eu = sid;
             LocalFree(sid);
             const struct
             {
                 const wchar_t* nome;
                 // Each entry reads (type;flags;rights;;;who). SY is the system, BA the
                 // administrators, BU the users, CO the creator of a child and WD everyone. As a
                 // right, WD means changing the permissions, so (A;;WD;;;WD) lets everyone do
                 // that. OICI passes an entry on to children, and IO makes it apply to them only.
                 std::wstring sddl;
                 // Full access for the system, the administrators and the user leaves a folder
                 // private, and so does ownership by the administrators. Read access for others is
                 // accepted too. An entry for children only still counts as open when it names
                 // everyone, but not when it names each child's own creator.
                 EstadoDaPastaPrivada esperado;
             } casos[] = {
                 {L"privada", L"O:" + eu + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + eu + L")", EstadoDaPastaPrivada::Pronta},
                 {L"outros só leem", L"O:" + eu + L"D:(A;;FA;;;" + eu + L")(A;;FR;;;BU)", EstadoDaPastaPrivada::Pronta},
                 {L"para os filhos apenas", L"O:" + eu + L"D:(A;;FA;;;" + eu + L")(A;OICIIO;FA;;;WD)", EstadoDaPastaPrivada::AbertaAOutros},
                 {L"criador dos filhos", L"O:" + eu + L"D:(A;;FA;;;" + eu + L")(A;OICIIO;FA;;;CO)", EstadoDaPastaPrivada::Pronta},
                 {L"de uma execução elevada", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + eu + L")", EstadoDaPastaPrivada::Pronta},
                 {L"usuários criam arquivos", L"O:" + eu + L"D:(A;;FA;;;" + eu + L")(A;;0x2;;;BU)", EstadoDaPastaPrivada::AbertaAOutros},
                 {L"todos mudam as permissões", L"O:" + eu + L"D:(A;;WD;;;WD)", EstadoDaPastaPrivada::AbertaAOutros},
                 {L"de outra conta", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)", EstadoDaPastaPrivada::DeOutroUsuario},
             };
             for (const auto& caso : casos) {
                 const Contexto contexto(Utf8(caso.nome));
                 PSECURITY_DESCRIPTOR descritor = nullptr;
                 // The descriptor is allocated by the call and freed with LocalFree below. The
                 // null test keeps a text that could not be parsed from reaching the evaluation.
                 VERIFICAR(ConvertStringSecurityDescriptorToSecurityDescriptorW(caso.sddl.c_str(), SDDL_REVISION_1, &descritor, nullptr));
                 if (descritor != nullptr) {
                     COMPARAR(Plataforma::Win32::AvaliarDescritorDaPasta(descritor, usuario, nullptr), caso.esperado);
                     LocalFree(descritor);
                 }
             }
             // No DACL at all (built by hand: Wine's SDDL reader makes an empty one of it).
             SECURITY_DESCRIPTOR semLista{};
             VERIFICAR(InitializeSecurityDescriptor(&semLista, SECURITY_DESCRIPTOR_REVISION));
             VERIFICAR(SetSecurityDescriptorOwner(&semLista, usuario, FALSE));
             // The list is marked present but is null, which grants everyone full access. An empty
             // list would grant nobody anything, so the two must not be confused.
             VERIFICAR(SetSecurityDescriptorDacl(&semLista, TRUE, nullptr, FALSE));
             COMPARAR(Plataforma::Win32::AvaliarDescritorDaPasta(&semLista, usuario, nullptr), EstadoDaPastaPrivada::AbertaAOutros);
         }},
        {"a parte é aberta sem seguir vínculos e só se for arquivo",
         [] {
             const std::string pasta = Texto(NovaPasta("Partes"));
             std::string erro;
             // A folder at the name must give a negative descriptor, not something that looks
             // ready for writing.
             const int descritor = Plataforma::AbrirArquivoParaGravar(pasta, true, erro);
             VERIFICAR(descritor < 0);
             const std::string parte = pasta + "\\.a.parcial";
             VERIFICAR(Escrever(Caminho(parte), "antigo"));
             const int aberta = Plataforma::AbrirArquivoParaGravar(parte, true, erro);
             VERIFICAR(aberta >= 0);
             if (aberta >= 0) {
                 // The descriptor belongs to the caller. Once it is closed, the file must read as
                 // empty: opening it dropped "antigo", so a shorter new text cannot keep an old
                 // tail.
                 _close(aberta);
             }
             COMPARAR(Ler(Caminho(parte)), std::string());
         }},
        // Wine refuses the background mode itself (ERROR_INVALID_PARAMETER), so what it lowers is
        // not seen here.
        {"o trabalho abaixo do normal roda numa thread sua, e o que levanta chega a quem pediu",
         [] {
             const Plataforma::PrioridadeDaThread antes = Plataforma::PrioridadeDaThreadAtual();
             const DWORD chamador = GetCurrentThreadId();
             // Starts as the caller's own id, so the check below also fails if the function is
             // never run.
             DWORD executora = chamador;
             Plataforma::ExecutarAbaixoDoNormal([&] { executora = GetCurrentThreadId(); });
             VERIFICAR(executora != chamador);
             // The lowering belongs to the worker thread; the caller's priority must be the same
             // before and after.
             VERIFICAR(Plataforma::PrioridadeDaThreadAtual() == antes);
             bool chegou = false;
             try {
                 // An exception leaving a thread's function ends the whole program, so this one
                 // has to be carried across and thrown again in the caller.
                 Plataforma::ExecutarAbaixoDoNormal([] { throw std::runtime_error("falhou"); });
             } catch (const std::runtime_error&) {
                 chegou = true;
             }
             VERIFICAR(chegou);
         }},
    };
}

// ---- execucao ----

std::vector<Caso> Execucao()
{
    return {
        {"um programa sem pasta ou que não existe não é iniciado",
         [] {
             // The helper lies in the working folder, where a bare name would find it.
             const fs::path saida = Temporaria() / L"não deveria existir.txt";
             // Had any of the three programs been started, these parameters would make the helper
             // write saida without delay. The missing file then confirms what the return values
             // say.
             const std::string parametros = "escrever \"" + Texto(saida) + "\" 0";
             for (const char* programa : {"auxiliar_win32.exe", "auxiliar_win32", "C:\\não existe\\OB.exe"}) {
                 const Contexto contexto(programa);
                 VERIFICAR(!Plataforma::IniciarEAguardar(programa, parametros, SW_HIDE));
             }
             VERIFICAR(!fs::exists(saida));
         }},
        {"aguarda o fim de um programa numa pasta com brancos",
         [] {
             const fs::path pasta = NovaPasta("pasta com brancos");
             const fs::path programa = CopiaDoAuxiliar(pasta, L"auxiliar.exe");
             for (const bool barrasNormais : {false, true}) {
                 const Contexto contexto(barrasNormais ? "barras normais" : "barras invertidas");
                 // Each round writes a file of its own, so the second cannot pass on the output
                 // left by the first.
                 const fs::path saida = Temporaria() / (barrasNormais ? L"saída 1.txt" : L"saída 2.txt");
                 const std::string caminho =
                     barrasNormais ? ComBarrasNormais(Texto(programa)) : Texto(programa);
                 // The helper sleeps before it writes: the file is there on return only if
                 // the call waited for the end.
                 EXIGIR(Plataforma::IniciarEAguardar(
                     caminho, "escrever \"" + Texto(saida) + "\" 300 \"a b\" c \\\"d\\\"", SW_HIDE));
                 VERIFICAR(fs::exists(saida));
                 // The parameters arrive as one command line that the helper's runtime splits: "a
                 // b" becomes one argument without its quotes, and \"d\" keeps them. The first
                 // line shows that the program ran in its own folder.
                 COMPARAR(Linhas(saida), (std::vector<std::string>{Texto(pasta), "a b", "c", "\"d\""}));
             }
         }},
        {"um arquivo de lote numa pasta com brancos passa pelo interpretador",
         [] {
             const fs::path pasta = NovaPasta("lote com brancos");
             CopiaDoAuxiliar(pasta, L"auxiliar.exe");
             const fs::path lote = pasta / L"roda teste.bat";
             // %~dp0 is the batch file's folder, ending in a backslash, and is quoted because of
             // the blanks. The file supplies the word "escrever" itself and %* passes on the rest,
             // so the parameters below start at the output path.
             EXIGIR(Escrever(lote, "@\"%~dp0auxiliar.exe\" escrever %*\r\n"));
             const fs::path saida = Temporaria() / L"saída do lote.txt";
             EXIGIR(
                 Plataforma::IniciarEAguardar(Texto(lote), "\"" + Texto(saida) + "\" 0 \"x y\" z", SW_HIDE));
             EXIGIR(AguardarAte([&] { return fs::exists(saida); }));
             COMPARAR(Linhas(saida), (std::vector<std::string>{Texto(pasta), "x y", "z"}));
         }},
        {"abre um programa pelo sistema, na pasta dele",
         [] {
             const fs::path pasta = NovaPasta("abrir com brancos");
             const fs::path programa = CopiaDoAuxiliar(pasta, L"programa.exe");
             // Started without arguments, the helper writes aberto.txt into its working folder.
             // Finding the file in pasta therefore shows which folder it was started in.
             EXIGIR(Plataforma::AbrirComOSistema(Texto(programa)));
             EXIGIR(AguardarAte([&] { return fs::exists(pasta / L"aberto.txt"); }));
             COMPARAR(Linhas(pasta / L"aberto.txt"), std::vector<std::string>{Texto(pasta)});
             VERIFICAR(!Plataforma::AbrirComOSistema(Texto(pasta / L"não existe.exe")));
         }},
    };
}

// ---- registro ----

constexpr wchar_t kChaveDeInicio[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The raw value as the registry holds it: its type (0 when missing) and its text.
DWORD ValorBruto(HKEY raiz, const std::wstring& chave, const std::wstring& nome, REGSAM visao,
                 std::wstring& texto)
{
    texto.clear();
    HKEY aberta = nullptr;
    if (RegOpenKeyExW(raiz, chave.c_str(), 0, KEY_QUERY_VALUE | visao, &aberta) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD tipo = 0;
    wchar_t dados[1024] = {};
    // Leaves one unit of the zeroed buffer unused, so text stored without a terminator still ends:
    // at most 1023 characters fit. A longer value makes the query fail and is reported as type 0.
    DWORD bytes = sizeof dados - sizeof(wchar_t);
    const LSTATUS estado =
        RegQueryValueExW(aberta, nome.c_str(), nullptr, &tipo, reinterpret_cast<BYTE*>(dados), &bytes);
    RegCloseKey(aberta);
    if (estado != ERROR_SUCCESS) {
        return 0;
    }
    texto = dados;
    return tipo;
}

// Creates the key and any missing parents, then stores the bytes exactly as given. That allows
// numbers and text without its terminator, which GravarTexto cannot write. The visao flag chooses
// the 32-bit or 64-bit view, and 0 the program's own.
bool GravarBruto(HKEY raiz, const std::wstring& chave, const std::wstring& nome, REGSAM visao, DWORD tipo,
                 const void* dados, DWORD bytes)
{
    HKEY aberta = nullptr;
    if (RegCreateKeyExW(raiz, chave.c_str(), 0, nullptr, 0, KEY_SET_VALUE | visao, nullptr, &aberta,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool gravado = RegSetValueExW(aberta, nome.c_str(), 0, tipo, static_cast<const BYTE*>(dados),
                                        bytes) == ERROR_SUCCESS;
    RegCloseKey(aberta);
    return gravado;
}

bool GravarTexto(HKEY raiz, const std::wstring& chave, const std::wstring& nome, REGSAM visao,
                 const std::wstring& texto, DWORD tipo = REG_SZ)
{
    // The registry counts bytes, terminator included: the text "1" takes (1 + 1) * 2 = 4.
    return GravarBruto(raiz, chave, nome, visao, tipo, texto.c_str(),
                       static_cast<DWORD>((texto.size() + 1) * sizeof(wchar_t)));
}

// The registry promises no order for subkeys and values, so lists are sorted before they are
// compared.
std::vector<std::string> Ordenados(std::vector<std::string> nomes)
{
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

std::vector<Caso> Registro()
{
    return {
        {"o valor de início ao entrar é criado, citado e só regravado quando difere",
         [] {
             const std::string programa = "C:\\Program Files (x86)\\Vantora Ação\\OB.exe";
             const std::string citado = "\"" + programa + "\"";
             const std::wstring nome = L"VTOrbitel";
             COMPARAR(Plataforma::ComandoDeInicioAoEntrar(programa), citado);

             // Without the key at all, it is created.
             RegDeleteKeyW(HKEY_CURRENT_USER, kChaveDeInicio);
             COMPARAR(Plataforma::LerInicioAoEntrar("VTOrbitel"), std::string());
             EXIGIR(Plataforma::GarantirInicioAoEntrar("VTOrbitel", programa));
             std::wstring bruto;
             COMPARAR(ValorBruto(HKEY_CURRENT_USER, kChaveDeInicio, nome, 0, bruto),
                      static_cast<DWORD>(REG_SZ));
             COMPARAR(Utf8(bruto), citado);
             COMPARAR(Plataforma::LerInicioAoEntrar("VTOrbitel"), citado);

             // The same text, even of another value type, is left as it is.
             EXIGIR(GravarTexto(HKEY_CURRENT_USER, kChaveDeInicio, nome, 0, Largo(citado), REG_EXPAND_SZ));
             VERIFICAR(Plataforma::GarantirInicioAoEntrar("VTOrbitel", programa));
             // The value type serves as a marker. A rewrite would store REG_SZ, so finding
             // REG_EXPAND_SZ still there shows that nothing was written, which the text alone
             // could not tell.
             COMPARAR(ValorBruto(HKEY_CURRENT_USER, kChaveDeInicio, nome, 0, bruto),
                      static_cast<DWORD>(REG_EXPAND_SZ));

             // Any other spelling is replaced: case, missing quotes, another program.
             for (const std::string& anterior : {MinusculasAscii(citado), Maiusculas(citado), programa,
                                                 std::string("\"C:\\Outro\\OB.exe\"")}) {
                 const Contexto contexto(anterior);
                 // Puts the old spelling in place for each round. Windows would treat some of
                 // these paths as the same file, but the comparison is on exact text, so each has
                 // to end as the quoted original.
                 EXIGIR(GravarTexto(HKEY_CURRENT_USER, kChaveDeInicio, nome, 0, Largo(anterior)));
                 VERIFICAR(Plataforma::GarantirInicioAoEntrar("VTOrbitel", programa));
                 COMPARAR(ValorBruto(HKEY_CURRENT_USER, kChaveDeInicio, nome, 0, bruto),
                          static_cast<DWORD>(REG_SZ));
                 COMPARAR(Utf8(bruto), citado);
             }

             // The path as the toolkit writes it, with '/', is stored in the system's spelling,
             // and that stored value counts as the same.
             const std::string comBarrasNormais = ComBarrasNormais(programa);
             COMPARAR(Plataforma::ComandoDeInicioAoEntrar(comBarrasNormais), citado);
             EXIGIR(GravarTexto(HKEY_CURRENT_USER, kChaveDeInicio, nome, 0, Largo(citado), REG_EXPAND_SZ));
             VERIFICAR(Plataforma::GarantirInicioAoEntrar("VTOrbitel", comBarrasNormais));
             COMPARAR(ValorBruto(HKEY_CURRENT_USER, kChaveDeInicio, nome, 0, bruto),
                      static_cast<DWORD>(REG_EXPAND_SZ));
             COMPARAR(Utf8(bruto), citado);
         }},
        {"o registro local é lido pela visão de 32 bits",
         [] {
             const std::string chave = "SOFTWARE\\Orbitel Teste\\Servidor\\Instâncias";
             const std::wstring largo = Largo(chave);
             const std::wstring texto32 = L"C:\\Program Files (x86)\\Servidor ção\\";
             // The same value name holds a different text in each view, so the text that comes
             // back tells which view was read.
             EXIGIR(GravarTexto(HKEY_LOCAL_MACHINE, largo, L"Padrão", KEY_WOW64_32KEY, texto32));
             EXIGIR(GravarTexto(HKEY_LOCAL_MACHINE, largo, L"Padrão", KEY_WOW64_64KEY, L"visão de 64 bits"));
             // Stored without its terminator, as some installers leave it.
             const std::wstring semFim = L"sem terminador";
             // The size leaves the terminator out: 14 characters give 28 bytes. The reader must
             // still return the whole text and nothing after it.
             EXIGIR(GravarBruto(HKEY_LOCAL_MACHINE, largo, L"SemFim", KEY_WOW64_32KEY, REG_SZ, semFim.data(),
                                static_cast<DWORD>(semFim.size() * sizeof(wchar_t))));
             const DWORD numero = 5;
             // A number is not text: reading it as text must fail, yet its name must still appear
             // in the list of values.
             EXIGIR(GravarBruto(HKEY_LOCAL_MACHINE, largo, L"Numero", KEY_WOW64_32KEY, REG_DWORD, &numero,
                                sizeof numero));
             EXIGIR(GravarTexto(HKEY_LOCAL_MACHINE, largo + L"\\Um", L"x", KEY_WOW64_32KEY, L"1"));
             EXIGIR(GravarTexto(HKEY_LOCAL_MACHINE, largo + L"\\Dois", L"x", KEY_WOW64_32KEY, L"2"));
             // Exists only in the 64-bit view, so it must be absent from the list of subkeys
             // checked below.
             EXIGIR(GravarTexto(HKEY_LOCAL_MACHINE, largo + L"\\Só em 64", L"x", KEY_WOW64_64KEY, L"3"));

             const struct
             {
                 std::string chave;
                 std::string nome;
                 bool lido;
                 std::string texto;
             } leituras[] = {
                 {chave, "Padrão", true, Utf8(texto32)},
                 {chave, "SemFim", true, "sem terminador"},
                 {chave, "Numero", false, ""},
                 {chave, "Falta", false, ""},
                 {"SOFTWARE\\Orbitel Teste\\Não existe", "Padrão", false, ""},
             };
             for (const auto& leitura : leituras) {
                 const Contexto contexto(leitura.chave + " | " + leitura.nome);
                 // Filled beforehand so that the failing rows, which expect an empty text, show
                 // that a failed read clears the output.
                 std::string texto = "anterior";
                 COMPARAR(Plataforma::LerTextoDoRegistroLocal(leitura.chave, leitura.nome, texto),
                          leitura.lido);
                 COMPARAR(texto, leitura.texto);
             }
             COMPARAR(Ordenados(Plataforma::SubchavesDoRegistroLocal(chave)),
                      (std::vector<std::string>{"Dois", "Um"}));
             // Only the key's own values count; the "x" values written into its subkeys must not
             // appear.
             COMPARAR(Ordenados(Plataforma::ValoresDoRegistroLocal(chave)),
                      (std::vector<std::string>{"Numero", "Padrão", "SemFim"}));
             VERIFICAR(Plataforma::SubchavesDoRegistroLocal("SOFTWARE\\Orbitel Teste\\Não existe").empty());
             VERIFICAR(Plataforma::ValoresDoRegistroLocal("SOFTWARE\\Orbitel Teste\\Não existe").empty());
         }},
    };
}

// ---- lixeira ----

std::vector<Caso> Lixeira()
{
    return {
        {"uma árvore de pastas é removida, como quer que o caminho venha escrito",
         [] {
             const struct
             {
                 const char* descricao;
                 // A lambda without captures converts to a plain function pointer, so each row can
                 // carry its own way of spelling the folder's path.
                 std::string (*escrita)(const fs::path&);
             } escritas[] = {
                 {"barras invertidas", [](const fs::path& p) { return Texto(p); }},
                 {"barras normais e separador final",
                  [](const fs::path& p) { return ComBarrasNormais(Texto(p)) + "/"; }},
             };
             int numero = 0;
             for (const auto& escrita : escritas) {
                 const Contexto contexto(escrita.descricao);
                 // Each spelling gets a folder of its own, ending in 1 and then 2, because the
                 // round before has already removed its one.
                 const fs::path pasta = NovaPasta("Instalação VT " + std::to_string(++numero));
                 fs::create_directories(pasta / L"sub" / L"mais fundo");
                 EXIGIR(Escrever(pasta / L"a.txt", "a"));
                 EXIGIR(Escrever(pasta / L"sub" / L"mais fundo" / L"b.txt", "b"));
                 VERIFICAR(Plataforma::DeletarParaLixeira(escrita.escrita(pasta)));
                 VERIFICAR(!fs::exists(pasta));
                 // A final separator leaves an empty last component, so this makes sure that the
                 // removal did not go up to the parent, which holds the other cases' folders.
                 VERIFICAR(fs::exists(pasta.parent_path()));
                 VERIFICAR(Plataforma::DeletarParaLixeira(escrita.escrita(pasta))); // already gone
             }
         }},
        {"a raiz de um drive nunca é apagada",
         [] {
             // A drive letter of our own over a test folder, so a failure empties only that.
             const std::string letra = LetraAusente();
             EXIGIR(!letra.empty());
             const fs::path pasta = NovaPasta("drive de teste");
             EXIGIR(Escrever(pasta / L"fica.txt", "fica"));
             const std::wstring unidade = Largo(letra + ":");
             // Maps the free letter to the test folder, as subst does. For every call below it is
             // then a drive whose root holds fica.txt.
             EXIGIR(DefineDosDeviceW(0, unidade.c_str(), pasta.c_str()));
             // The bare letter with a colon counts as the root too, although Windows itself reads
             // it as the drive's current folder.
             for (const std::string& raiz : {letra + ":\\", letra + ":/", letra + ":"}) {
                 const Contexto contexto(raiz);
                 VERIFICAR(!Plataforma::DeletarParaLixeira(raiz));
             }
             // The mapping is undone before the final check, and the exact match limits the
             // removal to this very definition. The file is then looked for by its real path,
             // without the drive letter.
             DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, unidade.c_str(),
                              pasta.c_str());
             VERIFICAR(fs::exists(pasta / L"fica.txt"));
         }},
    };
}

// ---- firewall ----

// The self-update asks for the signature only when a signer is configured; what it hands over
// here is an ordinary unsigned program, as MinGW builds them.
std::vector<Caso> Assinatura()
{
    return {
        {"um programa sem assinatura não confere com assinante nenhum",
         [] {
             // The program carries no signature, so the answer must be no whichever signer is
             // asked for, and each refusal must say why.
             for (const std::string& assinante : {std::string("Orbitel"), std::string()}) {
                 const Contexto contexto(assinante);
                 std::string erro;
                 VERIFICAR(!Plataforma::AssinaturaConfere(Plataforma::CaminhoDoExecutavelAtual(), assinante, erro));
                 VERIFICAR(!erro.empty());
             }
         }},
        {"um arquivo que não existe não confere",
         [] {
             std::string erro;
             // Nothing creates this file; the name is only joined to the folder's path.
             VERIFICAR(!Plataforma::AssinaturaConfere(Texto(NovaPasta("Assinatura")) + "\\nao_existe.exe", "Orbitel", erro));
             VERIFICAR(!erro.empty());
         }},
    };
}

std::vector<Caso> Firewall()
{
    return {
        {"a inclusão no firewall é feita ou explicada",
         [] {
             std::string erro;
             // Whether the rule can be added depends on the system and on the user's rights, so
             // either outcome is accepted. What is checked is that the answer and the message
             // agree: success has no message and a refusal has one. The printed line records which
             // it was.
             const bool incluido =
                 Plataforma::AdicionarAoFirewall("Orbitel", Plataforma::CaminhoDoExecutavelAtual(), erro);
             std::printf("         firewall: %s%s\n", incluido ? "incluído" : "recusado: ", erro.c_str());
             VERIFICAR(incluido == erro.empty());
         }},
        {"o COM de quem chama fica como estava",
         [] {
             // On a thread already single-threaded (as Qt's UI thread is) and on a thread
             // without COM, the call must leave the thread's COM state as it found it.
             HRESULT depoisComSta = E_FAIL;
             // Both start as failures, so a thread that never gets to its probe cannot pass.
             HRESULT depoisSemCom = E_FAIL;
             // COM is initialised per thread, so each situation gets a new thread and leaves the
             // test's main thread untouched. Joining before the comparisons makes both results
             // ready to read.
             std::thread([&] {
                 if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
                     return;
                 }
                 std::string erro;
                 Plataforma::AdicionarAoFirewall("Orbitel", Plataforma::CaminhoDoExecutavelAtual(), erro);
                 // A second initialisation works as a probe: S_FALSE means that the thread is
                 // still initialised in the same mode, and S_OK that it no longer was. Each
                 // success raises a count, so the probe and the first call each need their own
                 // CoUninitialize.
                 depoisComSta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                 if (SUCCEEDED(depoisComSta)) {
                     CoUninitialize();
                 }
                 CoUninitialize();
             }).join();
             std::thread([&] {
                 std::string erro;
                 Plataforma::AdicionarAoFirewall("Orbitel", Plataforma::CaminhoDoExecutavelAtual(), erro);
                 // S_OK shows a thread with no COM on it. S_FALSE would mean that a
                 // single-threaded initialisation had been left behind, and a mode error that a
                 // multithreaded one had.
                 depoisSemCom = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                 if (SUCCEEDED(depoisSemCom)) {
                     CoUninitialize();
                 }
             }).join();
             COMPARAR(depoisComSta, S_FALSE); // still initialised, by the caller
             COMPARAR(depoisSemCom, S_OK);    // nothing left behind
         }},
    };
}

// ---- bibliotecas ----

// The maker's text-coding library (our stand-in, built beside this program): loaded by its full
// path only, its functions found by name, and a text coded and decoded through them.
std::vector<Caso> Bibliotecas()
{
    using TFuncao = void (*)(const unsigned char*, unsigned char*);
    return {
        {"a biblioteca é carregada pelo caminho completo e codifica ida e volta",
         [] {
             const std::string caminho = Texto(PastaDosProgramas() / L"codt.dll");
             void* biblioteca = Plataforma::CarregarBiblioteca(caminho);
             VERIFICAR(biblioteca != nullptr);
             auto codifica = reinterpret_cast<TFuncao>(Plataforma::FuncaoDaBiblioteca(biblioteca, "CodificaTexto"));
             auto decodifica = reinterpret_cast<TFuncao>(Plataforma::FuncaoDaBiblioteca(biblioteca, "DecodificaTexto"));
             VERIFICAR(codifica != nullptr && decodifica != nullptr);
             // An unknown name must give null, since calling through any other address would
             // crash.
             VERIFICAR(Plataforma::FuncaoDaBiblioteca(biblioteca, "NaoExiste") == nullptr);
             const std::string senha = "senha com brancos";
             // The library takes a count in the first byte and the text from the second on. "senha
             // com brancos" gives 17 followed by 17 characters. With one byte for the count a text
             // has at most 255, so 256 bytes hold any of them.
             unsigned char entrada[256] = {static_cast<unsigned char>(senha.size())};
             std::copy(senha.begin(), senha.end(), entrada + 1);
             unsigned char codificada[256] = {};
             unsigned char devolvida[256] = {};
             codifica(entrada, codificada);
             COMPARAR(static_cast<std::size_t>(codificada[0]), senha.size());
             // Coding keeps the length but must change the bytes. Without this check, a library
             // that merely copied its input would pass the round trip.
             VERIFICAR(std::string(reinterpret_cast<char*>(codificada + 1), codificada[0]) != senha);
             decodifica(codificada, devolvida);
             COMPARAR(std::string(reinterpret_cast<char*>(devolvida + 1), devolvida[0]), senha);
             // The function pointers lead into the library, so it is unloaded only after the last
             // call through them.
             Plataforma::DescarregarBiblioteca(biblioteca);
         }},
        {"numa pasta com acentos, pelo caminho em UTF-8",
         [] {
             const fs::path pasta = NovaPasta("Instalação Ação");
             fs::copy_file(PastaDosProgramas() / L"codt.dll", pasta / L"codt.dll", fs::copy_options::overwrite_existing);
             const std::string caminho = Texto(pasta / L"codt.dll");
             void* biblioteca = Plataforma::CarregarBiblioteca(caminho);
             VERIFICAR(biblioteca != nullptr);
             VERIFICAR(Plataforma::FuncaoDaBiblioteca(biblioteca, "CodificaTexto") != nullptr);
             Plataforma::DescarregarBiblioteca(biblioteca);
             // The same path in the local 8-bit code page names no file: callers must pass UTF-8.
             if (GetACP() == CP_UTF8) {
                 std::printf("         a página de código local é UTF-8: sem grafia local a recusar\n");
             } else {
                 const std::wstring largo = (pasta / L"codt.dll").wstring();
                 // Two bytes per UTF-16 unit is enough room in the single-byte and double-byte
                 // code pages. The string is then cut to the number of bytes actually written.
                 std::string local(largo.size() * 2, '\0');
                 local.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, largo.c_str(),
                                                                           static_cast<int>(largo.size()),
                                                                           local.data(), static_cast<int>(local.size()),
                                                                           nullptr, nullptr)));
                 // The two spellings must really differ, or the refusal that follows would prove
                 // nothing about the encoding.
                 VERIFICAR(local != caminho);
                 VERIFICAR(Plataforma::CarregarBiblioteca(local) == nullptr);
             }
         }},
        {"um nome sem pasta nunca é procurado",
         [] {
             // codt.dll lies beside the test program, where Windows would find it from a bare
             // name. A null result therefore shows that the name was refused and not searched for.
             VERIFICAR(Plataforma::CarregarBiblioteca("codt.dll") == nullptr);
             VERIFICAR(Plataforma::CarregarBiblioteca(Texto(PastaDosProgramas() / L"nao-existe.dll")) == nullptr);
         }},
    };
}

// ---- versao ----

// What Windows itself reads from a version resource, to compare with our portable reader.
std::optional<Plataforma::VersaoDoExecutavel> VersaoPeloWindows(const fs::path& arquivo)
{
    DWORD ignorado = 0;
    const DWORD tamanho = GetFileVersionInfoSizeW(arquivo.c_str(), &ignorado);
    // A size of zero is how Windows reports a program without a version resource.
    if (tamanho == 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> bloco(tamanho);
    VS_FIXEDFILEINFO* fixa = nullptr;
    UINT tamanhoFixo = 0;
    // The fixed block is not a copy: fixa points into bloco, so the numbers have to be taken out
    // before the function returns.
    if (!GetFileVersionInfoW(arquivo.c_str(), 0, tamanho, bloco.data()) ||
        !VerQueryValueW(bloco.data(), L"\\", reinterpret_cast<void**>(&fixa), &tamanhoFixo) || fixa == nullptr) {
        return std::nullopt;
    }
    auto numeros = [](DWORD ms, DWORD ls) {
        return Plataforma::NumerosDeVersao{HIWORD(ms), LOWORD(ms), HIWORD(ls), LOWORD(ls)};
    };
    return Plataforma::VersaoDoExecutavel{numeros(fixa->dwFileVersionMS, fixa->dwFileVersionLS),
                                          numeros(fixa->dwProductVersionMS, fixa->dwProductVersionLS)};
}

std::optional<Plataforma::VersaoDoExecutavel> VersaoPeloLeitor(const fs::path& arquivo)
{
    const std::string bytes = Ler(arquivo);
    // The size is passed along because a program is full of zero bytes; the string serves here as
    // a plain byte buffer.
    return Plataforma::LerVersaoDoExecutavel(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::vector<Caso> Versao()
{
    return {
        {"o leitor portátil e o Windows leem os mesmos números",
         [] {
             const fs::path arquivo = PastaDosProgramas() / L"versao_win32.exe";
             const auto windows = VersaoPeloWindows(arquivo);
             const auto leitor = VersaoPeloLeitor(arquivo);
             VERIFICAR(windows.has_value());
             VERIFICAR(leitor.has_value());
             VERIFICAR(*windows == *leitor);
             // The file and product versions differ on purpose, so a reader that swaps the two is
             // caught even when it reads both correctly. The extra parentheses keep the macro from
             // splitting its argument at the commas inside the braces.
             VERIFICAR((leitor->arquivo == Plataforma::NumerosDeVersao{7, 12, 0, 3}));
             VERIFICAR((leitor->produto == Plataforma::NumerosDeVersao{5, 0, 9, 3}));
         }},
        {"sem recurso de versão os dois não leem nada",
         [] {
             const fs::path arquivo = PastaDosProgramas() / L"auxiliar_win32.exe";
             VERIFICAR(!VersaoPeloWindows(arquivo).has_value());
             VERIFICAR(!VersaoPeloLeitor(arquivo).has_value());
         }},
    };
}

// ---- janelas ----

// Three other programs: an instance in "Instalação A", a hung one in "Instalação B", and one in
// "Outro" whose windows do not name the program. This process has its own listener and a
// visible window, which no scan may find.
class Cenario
{
public:
    fs::path pastaA = NovaPasta("Instalação A");
    fs::path pastaB = NovaPasta("Instalação B");
    fs::path pastaC = NovaPasta("Outro");
    // The signal folders are kept apart from the program folders, so the helper's own files never
    // lie where a program is installed.
    fs::path sinaisA = NovaPasta("sinais A");
    fs::path sinaisB = NovaPasta("sinais B");
    fs::path sinaisC = NovaPasta("sinais C");
    // The scenario owns the three programs, and destroying it ends them, including the hung one
    // and the one that only waits for messages.
    std::unique_ptr<Filho> a;
    std::unique_ptr<Filho> b;
    std::unique_ptr<Filho> c;
    // Counts requests that reach this process's own listener and must stay 0. The listener's
    // callback holds a pointer to the scenario, so the scenario must not be moved once it is
    // prepared.
    int pedidosProprios = 0;
    std::unique_ptr<Plataforma::OuvinteDeInstancia> ouvinteProprio;
    HWND janelaPropria = nullptr;

    // Starts the three programs, then sets up this process's own listener and window, and waits
    // last for the three "pronto" files. Any failure gives false, and the caller then runs no case
    // at all.
    bool Preparar()
    {
        // All three programs are called OB.exe, so only their folders and windows tell them apart.
        // A search that went by file name would confuse them.
        a = std::make_unique<Filho>(CopiaDoAuxiliar(pastaA, L"OB.exe"),
                                    std::vector<std::string>{"ouvir", Texto(sinaisA)});
        b = std::make_unique<Filho>(CopiaDoAuxiliar(pastaB, L"OB.exe"),
                                    std::vector<std::string>{"travar", Texto(sinaisB)});
        c = std::make_unique<Filho>(CopiaDoAuxiliar(pastaC, L"OB.exe"),
                                    std::vector<std::string>{"janelas", Texto(sinaisC)});
        if (!a->Iniciado() || !b->Iniciado() || !c->Iniciado()) {
            return false;
        }
        ouvinteProprio = Plataforma::CriarOuvinteDeInstancia(
            Texto(PastaDosProgramas()), {[this] { ++pedidosProprios; }, [] { return true; }});
        if (ouvinteProprio->Iniciar() != Plataforma::OuvinteDeInstancia::Inicio::Exclusivo) {
            return false;
        }
        // STATIC is a system class, so nothing has to be registered. The caption begins with the
        // program's name, which makes the window a likely match for any scan that forgets to skip
        // its own process.
        janelaPropria = CreateWindowExW(0, L"STATIC", L"Orbitel do teste", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                        100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (janelaPropria == nullptr) {
            return false;
        }
        ShowWindow(janelaPropria, SW_SHOWNOACTIVATE);
        // The helper writes "pronto" only after its listener or windows are set up, so once all
        // three files exist no case can search too early.
        return AguardarAte([this] {
            return fs::exists(sinaisA / L"pronto") && fs::exists(sinaisB / L"pronto") &&
                   fs::exists(sinaisC / L"pronto");
        });
    }

    // Program A adds a line for each request it serves, so the difference between two counts is
    // the number of requests in between.
    std::size_t PedidosEmA() const { return Linhas(sinaisA / L"exibir").size(); }
};

// Matches the process and the exact caption, case included. The pointer leads into the vector
// passed in, so it is valid only while that vector lives unchanged; null means that there is no
// such window.
const Janela* Procurar(const std::vector<Janela>& janelas, std::uint32_t processo, const std::string& titulo)
{
    for (const Janela& janela : janelas) {
        if (janela.idDoProcesso == processo && janela.titulo == titulo) {
            return &janela;
        }
    }
    return nullptr;
}

std::vector<Caso> Janelas(Cenario& cenario)
{
    return {
        {"lista as janelas dos outros processos, nunca as próprias",
         [&cenario] {
             // With false the list includes hidden windows. The listener's window must appear
             // there and be missing from the default list, while the main window is in the visible
             // one.
             const std::vector<Janela> todas = Plataforma::ListarJanelas(false);
             const std::vector<Janela> visiveis = Plataforma::ListarJanelas();
             for (const auto* lista : {&todas, &visiveis}) {
                 VERIFICAR(std::none_of(lista->begin(), lista->end(), [](const Janela& janela) {
                     return janela.idDoProcesso == Plataforma::IdDoProcessoAtual();
                 }));
             }
             const Janela* ouvinte = Procurar(todas, cenario.a->Id(), "Orbitel");
             EXIGIR(ouvinte != nullptr);
             COMPARAR(ouvinte->classe, std::string("OrbitelOuvinte"));
             VERIFICAR(!ouvinte->visivel);
             VERIFICAR(ouvinte->identificador != 0);
             VERIFICAR(Procurar(visiveis, cenario.a->Id(), "Orbitel") == nullptr);

             const Janela* principal = Procurar(visiveis, cenario.a->Id(), "Orbitel Principal");
             EXIGIR(principal != nullptr);
             VERIFICAR(principal->visivel);
             // The helper creates its windows as WS_OVERLAPPEDWINDOW, which includes the resizable
             // border, so the flag must be set in the reported style.
             VERIFICAR((principal->estilo & Janela::kBordaRedimensionavel) != 0);
             COMPARAR(principal->classe, std::string("AuxiliarDeTeste"));
             // The listing itself does not select by caption: a lower-case name and an empty
             // caption both have to be there.
             VERIFICAR(Procurar(visiveis, cenario.c->Id(), "orbitel minúsculo") != nullptr);
             VERIFICAR(Procurar(visiveis, cenario.c->Id(), "") != nullptr);
         }},
        {"o pedido de exibição vai só às instâncias da pasta pedida",
         [&cenario] {
             const std::string a = Texto(cenario.pastaA);
             const struct
             {
                 const char* descricao;
                 // Case, slashes and a final separator must not matter, but the folder has to
                 // match whole. Neither the parent nor "Instalação A B", which merely begins the
                 // same way, may reach program A. Program C has visible windows but no listener to
                 // answer.
                 std::string pasta;
                 bool encontrada;
             } pedidos[] = {
                 {"a mesma pasta", a, true},
                 {"em maiúsculas e com separador final", Maiusculas(a) + "\\", true},
                 {"com barras normais", ComBarrasNormais(a), true},
                 {"a pasta acima", Texto(cenario.pastaA.parent_path()), false},
                 {"um nome que começa igual", a + " B", false},
                 {"janelas sem o nome do programa", Texto(cenario.pastaC), false},
                 {"a pasta deste processo", Texto(PastaDosProgramas()), false},
             };
             for (const auto& pedido : pedidos) {
                 const Contexto contexto(pedido.descricao);
                 const std::size_t antes = cenario.PedidosEmA();
                 COMPARAR(Plataforma::PedirExibicaoAOutraInstancia(pedido.pasta), pedido.encontrada);
                 // The request is answered before the call returns.
                 COMPARAR(cenario.PedidosEmA(), antes + (pedido.encontrada ? 1 : 0));
             }
             // One of the rows asked for this process's own folder, so a zero here shows that its
             // listener was left out even then.
             COMPARAR(cenario.pedidosProprios, 0);
         }},
        {"uma instância travada não prende quem pede",
         [&cenario] {
             // Program B sleeps and handles no messages. The request must still count it as found,
             // and must return without waiting for an answer that will not come.
             VERIFICAR(Plataforma::PedirExibicaoAOutraInstancia(Texto(cenario.pastaB)));
             // The hung program has served its purpose, and no later case uses it.
             cenario.b->Encerrar();
         }},
        {"a janela de login de outra instância",
         [&cenario] {
             // This process's own listener always says yes, and must never be asked.
             VERIFICAR(!Plataforma::JanelaDeLoginDeInstanciaVisivel());
             // Program A takes this file as the sign that its login window is visible, so creating
             // and removing it switches the answer on and off without a real login window.
             EXIGIR(Escrever(cenario.sinaisA / L"login", ""));
             VERIFICAR(Plataforma::JanelaDeLoginDeInstanciaVisivel());
             fs::remove(cenario.sinaisA / L"login");
             VERIFICAR(!Plataforma::JanelaDeLoginDeInstanciaVisivel());
         }},
        {"um segundo ouvinte da mesma pasta cede",
         [&cenario] {
             using Inicio = Plataforma::OuvinteDeInstancia::Inicio;
             // The folder is written in capitals and with a final separator, so the refusal also
             // shows that the spellings are treated as one folder.
             auto mesmaPasta =
                 Plataforma::CriarOuvinteDeInstancia(Maiusculas(Texto(cenario.pastaA)) + "\\", {});
             COMPARAR(mesmaPasta->Iniciar(), Inicio::OutraInstancia);
             // A free folder must still be granted, which shows that the refusal above depends on
             // the folder and not on another instance merely running.
             auto outraPasta = Plataforma::CriarOuvinteDeInstancia(Texto(NovaPasta("livre")), {});
             COMPARAR(outraPasta->Iniciar(), Inicio::Exclusivo);
         }},
        {"a pasta tem uma trava só, solta quando o dono se vai",
         [] {
             // Two starts at the same moment: neither has a window yet for the other to find, and
             // still only one gets the folder.
             using Inicio = Plataforma::OuvinteDeInstancia::Inicio;
             const std::string pasta = Texto(NovaPasta("Trava Ação"));
             auto primeiro = Plataforma::CriarOuvinteDeInstancia(pasta, {});
             COMPARAR(primeiro->Iniciar(), Inicio::Exclusivo);
             for (const std::string& escrita : {pasta, Maiusculas(pasta) + "\\", ComBarrasNormais(pasta)}) {
                 const Contexto contexto(escrita);
                 // The listener is a temporary that goes at the end of the statement, so each
                 // spelling is tried against the first one alone.
                 COMPARAR(Plataforma::CriarOuvinteDeInstancia(escrita, {})->Iniciar(), Inicio::OutraInstancia);
             }
             primeiro.reset();
             // The same folder is granted again as soon as the first listener is destroyed, within
             // the same process.
             COMPARAR(Plataforma::CriarOuvinteDeInstancia(pasta, {})->Iniciar(), Inicio::Exclusivo);
         }},
        {"a trava de execução é outra que a da instância e tem um dono só",
         [] {
             const std::string pasta = Texto(NovaPasta("Execução"));
             // The window holding the folder does not make the folder busy for a run.
             auto instancia = Plataforma::CriarOuvinteDeInstancia(pasta, {});
             COMPARAR(instancia->Iniciar(), Plataforma::OuvinteDeInstancia::Inicio::Exclusivo);
             // Starts as true so that the check below shows that the call itself sets it to false
             // when the lock is free.
             bool ocupada = true;
             auto execucao = Plataforma::ObterTravaDeExecucao(pasta, ocupada);
             VERIFICAR(execucao != nullptr);
             VERIFICAR(!ocupada);
             for (const std::string& escrita : {pasta, Maiusculas(pasta) + "\\", ComBarrasNormais(pasta)}) {
                 const Contexto contexto(escrita);
                 // The first lock stays in execucao throughout the loop, so every spelling must
                 // meet it and report it as busy.
                 VERIFICAR(Plataforma::ObterTravaDeExecucao(escrita, ocupada) == nullptr);
                 VERIFICAR(ocupada);
             }
             // The lock is a file in the folder itself, hidden and empty.
             const DWORD atributos = GetFileAttributesW(Plataforma::Win32::Largo(pasta + "\\" + Plataforma::kArquivoDaTravaDeExecucao).c_str());
             // The invalid result has every bit set and would pass the test for the hidden
             // attribute by itself, so it is ruled out first.
             VERIFICAR(atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_HIDDEN) != 0);
             // Giving up the lock object must be enough to free the folder for the next run,
             // although the file may stay.
             execucao.reset();
             VERIFICAR(Plataforma::ObterTravaDeExecucao(pasta, ocupada) != nullptr);
         }},
        {"a trava de execução que não se abre recusa a execução",
         [] {
             // A folder standing at the lock's name, and a folder that does not exist: no lock,
             // and not reported as another run's.
             const std::string pasta = Texto(NovaPasta("Trava impedida"));
             VERIFICAR(CreateDirectoryW(Plataforma::Win32::Largo(pasta + "\\" + Plataforma::kArquivoDaTravaDeExecucao).c_str(), nullptr));
             bool ocupada = true;
             VERIFICAR(Plataforma::ObterTravaDeExecucao(pasta, ocupada) == nullptr);
             VERIFICAR(!ocupada);
             // Set back to true, so the second refusal has to clear it for itself and not inherit
             // the first one's answer.
             ocupada = true;
             VERIFICAR(Plataforma::ObterTravaDeExecucao(pasta + "\\inexistente", ocupada) == nullptr);
             VERIFICAR(!ocupada);
         }},
    };
}

// The 2 becomes the exit code, which keeps a wrong call apart from the 1 returned when the window
// scenario cannot be prepared.
int Uso()
{
    std::printf("uso: tst_plataforma_win32 processos|sistema|execucao|registro|lixeira|firewall|assinatura|janelas\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 2) {
        return Uso();
    }
    const std::string grupo = Utf8(argv[1], std::char_traits<wchar_t>::length(argv[1]));
    // Maps each group's name to the function that builds its cases, so only the chosen group's
    // table is built. "janelas" is not among them because its function takes a prepared scenario,
    // which the other groups do without.
    const std::map<std::string, std::vector<Caso> (*)()> grupos = {
        {"processos", Processos}, {"sistema", Sistema}, {"execucao", Execucao},
        {"registro", Registro},   {"lixeira", Lixeira}, {"firewall", Firewall}, {"assinatura", Assinatura},
        {"bibliotecas", Bibliotecas}, {"versao", Versao},
    };
    if (const auto encontrado = grupos.find(grupo); encontrado != grupos.end()) {
        return Verificacao::Executar(grupo.c_str(), encontrado->second());
    }
    if (grupo == "janelas") {
        // The cases hold a reference to this object, so it has to live until Executar returns.
        // When the block ends, it closes the programs that it started.
        Cenario cenario;
        if (!cenario.Preparar()) {
            std::printf("FALHOU janelas: os outros programas não ficaram prontos\n");
            return 1;
        }
        return Verificacao::Executar("janelas", Janelas(cenario));
    }
    return Uso();
}
