#pragma once

// The operating-system layer. Everything the program asks of the machine goes through these
// calls, so the rest of the code is the same on every platform. Only standard C++ types cross
// this boundary: the Windows backend is built without Qt. Texts are UTF-8.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Plataforma {

struct Processo
{
    std::uint32_t id = 0;
    std::string arquivo; // file name of the executable, without folder
};

// Every running process the caller may see. An entry whose executable cannot be read is left
// out rather than reported with a wrong name.
std::vector<Processo> ListarProcessos();

std::uint32_t IdDoProcessoAtual();
// False once the process has ended, even while its parent has not collected it yet.
bool ProcessoExiste(std::uint32_t id);

// Account name (no domain) of the owner of a process; false and empty when it cannot be read.
bool DonoDoProcesso(std::uint32_t id, std::string& usuario);
std::string UsuarioAtual();

// Full path of the executable of a process; empty when it cannot be read.
std::string CaminhoDoExecutavel(std::uint32_t id);
std::string CaminhoDoExecutavelAtual();

// The machine's short name, at most 15 characters.
std::string NomeDoComputador();

// Drive type codes, as the Windows drive-type query numbers them.
enum class TipoDeDrive : int {
    Indeterminado = 0,
    SemRaiz = 1,
    Removivel = 2,
    Fixo = 3,
    Remoto = 4,
    CdRom = 5,
    RamDisk = 6,
};
// The type of the volume that holds `caminho`. A network (UNC-style) path answers SemRaiz, and so
// does a path on a drive that does not exist. On Windows only the drive letter (the path's first
// character) counts.
int TipoDoDrive(const std::string& caminho);

// The instant, in milliseconds since 1970-01-01 UTC, of a wall-clock time in the machine's time
// zone (on Windows the system's setting, with the daylight-saving rules of that year). False when
// the time is outside what the zone can convert.
bool InstanteDaHoraLocal(int ano, int mes, int dia, int hora, int minuto, int segundo, int milissegundo,
                         std::int64_t& msDesdeEpoca);

// True when the (32-bit) program runs on 64-bit Windows, and always in a 64-bit build; false on
// every other system.
bool IsWindows64();

// Starts `programa` with the parameters text, split as Windows splits a command line, and waits
// for it to end. The working folder is the program's folder; a bare file name (no folder part)
// is not started. No shell is involved, except that on Windows a batch file (.bat, .cmd) runs
// through the command interpreter. Returns whether the program started.
bool IniciarEAguardar(const std::string& programa, const std::string& parametros, int modoJanela);

// Starts a program and does not wait for it (restart after a self-update); `id`, when given,
// receives the new process's identifier.
bool IniciarDesvinculado(const std::string& programa, const std::vector<std::string>& argumentos,
                         std::uint32_t* id = nullptr);

// Ends a process of this user at once, without asking it, and waits (at most `limiteMs`) until it
// is gone, so its executable can be replaced. True when it is gone.
bool EncerrarProcesso(std::uint32_t id, int limiteMs);

// Splits a parameters text the way the Windows command-line parser does (quotes, backslashes).
std::vector<std::string> DividirLinhaDeComando(const std::string& texto);

// Opens a file the way the desktop opens it on a double click (a program starts, a document opens
// in its program). Returns whether the system accepted the request; it does not wait.
bool AbrirComOSistema(const std::string& arquivo);

// Moves a folder to the recycle bin (trash); where the volume has none, deletes it outright.
// Never throws; returns whether the folder is gone. On Windows a path with wildcards and a
// drive's root are refused.
bool DeletarParaLixeira(const std::string& pasta);

// Whether an existing file can be replaced where it stands: false, with the reason in `erro`,
// when a running program holds it (its image is mapped), another process holds it open without
// sharing, or it is read-only. A link is judged as itself, never through its target.
bool PodeSerSubstituido(const std::string& arquivo, std::string& erro);

// Puts the contents of the given files on disk, and their names in their folders. Where the
// system flushes a whole volume in one call, that is one call per volume, however many files
// there are; elsewhere each file is flushed. False, with the reason in `erro`, when any could not
// be.
bool DescarregarNoDisco(const std::vector<std::string>& arquivos, std::string& erro);

// A value that tells the current start of the operating system from every earlier one. Data that
// a process wrote without flushing it survives the process's death, but not the machine's: what
// was written under another value may have been lost. Empty when the system cannot say.
std::string IdentificadorDaInicializacao();

// ---- Folders of this account inside a temporary folder others may share ----

enum class EstadoDaPastaPrivada {
    Pronta,         // a real folder of this account that nobody else may write to
    NaoCriada,      // it could not be made or examined (`erro` says why)
    Vinculo,        // a link (a reparse point on Windows) stands at the name
    NaoEPasta,      // a file, a pipe, a device
    DeOutroUsuario, // another account owns it
    AbertaAOutros,  // others may write in it
    PaiInseguro     // others may move it away inside its parent and put one of theirs there
};

// Makes `pasta` (its parent must exist) a folder only this account may write to, because what
// it holds gets installed and run: made with owner-only rights when missing, an own folder that
// others may only read closed to them, anything else left as it stands and refused: it may be
// someone else's, so nothing in it is deleted or trusted.
EstadoDaPastaPrivada PrepararPastaPrivada(const std::string& pasta, std::string& erro);

// Opens a file for writing where it stands (created when missing, emptied when `truncar`),
// never through a link or reparse point planted at its name and never blocking on a pipe or a
// device planted there: anything but a regular file is refused. A C runtime descriptor, -1 with
// the reason in `erro`.
int AbrirArquivoParaGravar(const std::string& caminho, bool truncar, std::string& erro);

// Who owns the file at `caminho` (a link at its name is judged itself, never followed): this
// account (its user, or the owner it gives what it creates: the Administrators group for an
// elevated administrator), another one, or nobody knows (`erro` says why). What another account
// could have put in a folder both may write to is no record of what this one did.
enum class DonoDoArquivo { EstaConta, OutraConta, Desconhecido };
DonoDoArquivo LerDonoDoArquivo(const std::string& caminho, std::string& erro);

// Whether a program's Authenticode signature verifies and names `assinante` as its signer (the
// certificate's simple display name, exactly). False with the reason in `erro` otherwise, and
// always off Windows, where programs carry no such signature.
bool AssinaturaConfere(const std::string& programa, const std::string& assinante, std::string& erro);

// Registers the program as allowed through the firewall, its path with backslashes. False with a
// message in `erro` when it cannot be done (always, off Windows).
bool AdicionarAoFirewall(const std::string& nome, const std::string& programa, std::string& erro);
// Takes the program (by its path) off that list again. False with a message in `erro` when it
// cannot be done (always, off Windows).
bool RemoverDoFirewall(const std::string& programa, std::string& erro);

// The command stored for starting at the user's log-on under `nome`; empty when there is none.
std::string LerInicioAoEntrar(const std::string& nome);
// The exact command text `GarantirInicioAoEntrar` stores for `programa` (on Windows with
// backslashes, however the path was written).
std::string ComandoDeInicioAoEntrar(const std::string& programa);
// Makes the program start at the user's log-on; rewrites the entry only when it differs.
// Returns false when the entry could not be written.
bool GarantirInicioAoEntrar(const std::string& nome, const std::string& programa);

// ---- The local machine's registry, through the 32-bit view ----
// Keys are paths under HKEY_LOCAL_MACHINE ("SOFTWARE\\Maker\\Product"). A 64-bit build reads what a
// 32-bit program would read. Off Windows there is no registry: false or empty.

// A text value (REG_SZ or REG_EXPAND_SZ, unexpanded). False with `texto` empty when the key or the
// value is missing, cannot be read, or holds something other than text.
bool LerTextoDoRegistroLocal(const std::string& chave, const std::string& nome, std::string& texto);
// Names of the subkeys, and of the values, of a key; empty when it cannot be opened.
std::vector<std::string> SubchavesDoRegistroLocal(const std::string& chave);
std::vector<std::string> ValoresDoRegistroLocal(const std::string& chave);

// ---- Top-level windows of other programs ----

struct Janela
{
    std::uintptr_t identificador = 0;
    std::string titulo; // empty for a window without caption
    std::string classe;
    std::uint32_t estilo = 0; // the window's style bits, as Windows numbers them
    bool visivel = false;
    std::uint32_t idDoProcesso = 0;

    static constexpr std::uint32_t kBordaRedimensionavel = 0x00040000; // WS_THICKFRAME
};

// The top-level windows of every other process (this process's own are never listed), the
// hidden ones too unless `apenasVisiveis`. Empty off Windows.
std::vector<Janela> ListarJanelas(bool apenasVisiveis = true);

// ---- Other instances of the same installation ----

// Asks every other instance of the application in `pastaDaAplicacao` (same user) to show its
// main window. True when at least one was found. Every wait for the other side is bounded.
bool PedirExibicaoAOutraInstancia(const std::string& pastaDaAplicacao);

// Asks every other instance of the application in `pastaDaAplicacao` (same user, same session)
// to end as the tray's "Sair" does: a run or a backup under way stops at its safe point first.
// Returns how many took the request; it does not wait for them to end. Every wait for the other
// side is bounded. Always 0 off Windows.
int PedirEncerramentoAOutrasInstancias(const std::string& pastaDaAplicacao);

// True when some instance of the application (any folder, same user) has its login window
// visible.
bool JanelaDeLoginDeInstanciaVisivel();

// Listens for the requests above, and holds the application folder's lock while it lives: an
// exclusive per-folder lock of the user's (session's) that the system releases when the process
// ends, however it ends. Of any number of starts of one folder, at any moment, one holds it. The
// callbacks run on the thread that created the listener, which must run an event loop (the UI
// thread).
class OuvinteDeInstancia
{
public:
    // The tray's "Sair", and the main window's "Baixar agora" and "Validar".
    enum class PedidoDeTeste { Sair = 0, BaixarAgora = 1, Validar = 2 };

    struct Retornos
    {
        std::function<void()> exibir;
        std::function<bool()> loginVisivel;
        // What a test on Windows asks of the window as a user would (WM_APP + 502 to the
        // listener window, the request in wParam): true when the request was taken, false when
        // the window is not ready for it yet. Empty, and the requests ignored, outside the tests.
        std::function<bool(PedidoDeTeste)> pedidoDeTeste{};
        // Another program (the installer, before it replaces the files) asks this instance to
        // end as "Sair" does (WM_APP + 503 to the listener window).
        std::function<void()> encerrar{};
    };

    enum class Inicio {
        Exclusivo,      // this instance holds the folder's lock and listens
        OutraInstancia, // another live instance of the same folder holds it
        Falha,          // neither: the lock or the listener could not be set up
    };

    virtual ~OuvinteDeInstancia() = default;
    virtual Inicio Iniciar() = 0;
};

std::unique_ptr<OuvinteDeInstancia> CriarOuvinteDeInstancia(const std::string& pastaDaAplicacao,
                                                             OuvinteDeInstancia::Retornos retornos);

// The application folder's run lock, apart from the instance lock: held while a download run, a
// repair or a backup of the folder is under way, by the window's instance or by a console, so
// the two never work on the same files at once. A lock on a file inside the folder itself
// (kArquivoDaTravaDeExecucao, created when missing, empty, never through a link), so every
// user, session, environment and spelling of the folder's path meets the same one. Released
// when the object goes or the process ends, however it ends; two holders in one process exclude
// each other too.
class TravaDeExecucao
{
public:
    virtual ~TravaDeExecucao() = default;
};

// Hidden, and named as none of the maker's files is.
inline constexpr char kArquivoDaTravaDeExecucao[] = ".orbitel-execucao.trava";

// Why a lock was not taken.
struct SituacaoDaTrava
{
    bool ocupada = false; // another run holds it
    std::string motivo;   // otherwise: what is wrong with the lock file (a link, a folder, a pipe, no right to open it)
    std::string dono;     // when it is held: what its holder left in the file, if it could and still runs; empty otherwise
};

// Null when the lock was not taken, `situacao` telling why. The holder leaves `dono` in the file
// (a short line of text; what it wrote goes when it lets go) for the runs it refuses meanwhile.
std::unique_ptr<TravaDeExecucao> ObterTravaDeExecucao(const std::string& pastaDaAplicacao, const std::string& dono,
                                                      SituacaoDaTrava& situacao);

// The same, leaving nothing in the file: `ocupada` tells whether someone else holds it, or the
// lock file could not be opened or locked at all.
inline std::unique_ptr<TravaDeExecucao> ObterTravaDeExecucao(const std::string& pastaDaAplicacao, bool& ocupada)
{
    SituacaoDaTrava situacao;
    auto trava = ObterTravaDeExecucao(pastaDaAplicacao, std::string(), situacao);
    ocupada = situacao.ocupada;
    return trava;
}

} // namespace Plataforma

namespace Plataforma {

// ---- Libraries of the maker beside the program ----

// Loads a library from exactly this full path: never through a search path, so a file of the
// same name elsewhere is never picked up. Null when it cannot be loaded.
void* CarregarBiblioteca(const std::string& caminho);
// The address of an exported function; null when absent.
void* FuncaoDaBiblioteca(void* biblioteca, const char* nome);
void DescarregarBiblioteca(void* biblioteca);

// ---- The end of the program ----

// Ends this process with `estado` once its work is done, written and its windows gone. On
// Windows it does not return and skips the runtime libraries' unloading: that unloading runs
// after the system has cut every other thread wherever it stood, including threads of the
// libraries themselves (name lookups, network), and the C++ runtime's unloading then waits for
// good on a lock of the thread library that a cut thread held (seen under Wine, one exit in a
// few). Elsewhere it returns, and main returns as usual.
void EncerrarProcessoAtual(int estado);

} // namespace Plataforma

namespace Plataforma {

// ---- A program run from a console ----

// Standard output is a terminal, where a line can be redrawn in place.
bool SaidaPadraoEhTerminal();
// Columns of the terminal on standard output; 0 when unknown.
int LarguraDoTerminal();
// Standard output and error carry UTF-8 bytes with plain line feeds, as written: on Windows the C
// runtime would otherwise turn each line feed into CR LF on a pipe or a file.
void PrepararConsoleUtf8();
// Writes UTF-8 text to `arquivo` when it is a Windows console, as the console's own characters
// (a console reads bytes in its code page, which is rarely UTF-8, and changing it would outlive
// the program in the user's window); false when `arquivo` is anything else, which takes the
// bytes as they are.
bool EscreverNoConsole(std::FILE* arquivo, const std::string& utf8);

} // namespace Plataforma

namespace Plataforma {

// ---- Files put in place ----

// A scanner or indexer opens a file just written, without sharing, for a moment: a rename that
// meets such a hold is tried again for this long before the file counts as in use. A program
// that really holds the file fails within it.
inline constexpr int kEsperaPorArquivoEmUsoMs = 5000;

enum class Colocacao {
    Feita,
    OutroVolume, // nothing changed: the caller copies the bytes and puts them on disk itself
    EmUso,       // held by another program beyond the wait above; nothing changed
    Falhou,      // nothing changed
};

enum class PermissoesAoColocar {
    // The file ends with exactly what its new folder gives a new file, never what it had where it
    // was written (a user's temporary folder grants that user alone).
    DaPasta,
    // A file made private on purpose keeps its own descriptor.
    AsDoArquivo,
};

// Gives `origem` the name `destino`, replacing a file there, in one rename that never copies.
// On Windows the rename is written through before this returns, and with DaPasta a file renamed
// within one folder has its permissions reset before it takes the name. `erro` has the reason
// when it was not done.
Colocacao ColocarNoLugar(const std::string& origem, const std::string& destino, std::string& erro,
                         PermissoesAoColocar permissoes = PermissoesAoColocar::DaPasta);

enum class Criacao { Criado, JaExiste, Falhou };

// Creates an empty file that its owner alone can open (a secret), never through a link or over
// an existing name. On Windows the descriptor is protected, so the folder's entries do not reach
// it.
Criacao CriarArquivoDoDono(const std::string& caminho, std::string& erro);

// ---- Bulk work below the user's programs ----

// While it lives, the calling thread runs below normal priority for the processor and the disk,
// so the programs the user works in keep their speed and the bulk work takes what they leave
// (Linux: the highest nice value and the lowest best-effort disk level; Windows: the thread's
// background mode). Best-effort rather than idle for the disk: an idle class waits for good on a
// disk the user's programs keep busy, and every wait must end. The end gives back what the
// system allows: an unprivileged Linux thread may lower its priority but not raise it again, so
// there the processor's part stays low for the rest of the thread's life; work on a thread that
// other work will reuse goes through ExecutarAbaixoDoNormal instead.
class PrioridadeAbaixoDoNormal
{
public:
    PrioridadeAbaixoDoNormal();
    ~PrioridadeAbaixoDoNormal();
    PrioridadeAbaixoDoNormal(const PrioridadeAbaixoDoNormal&) = delete;
    PrioridadeAbaixoDoNormal& operator=(const PrioridadeAbaixoDoNormal&) = delete;

private:
    int m_processador = 0;
    int m_disco = -1;
    bool m_baixou = false;
};

// Runs `trabalho` on a thread of its own below normal priority and waits for it; what it raises
// is raised here. The calling thread's priority is never touched.
void ExecutarAbaixoDoNormal(const std::function<void()>& trabalho);

// The calling thread's priority as the system reports it, for the tests: the nice value and the
// disk's class and level (Linux), or the thread's priority (Windows, where the disk's is not
// readable). Equal to a fresh thread's when nothing lowered it.
struct PrioridadeDaThread
{
    int processador = 0;
    int disco = 0;
    bool operator==(const PrioridadeDaThread&) const = default;
};
PrioridadeDaThread PrioridadeDaThreadAtual();

} // namespace Plataforma
