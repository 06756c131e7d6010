#include "../Plataforma.h"
#include "Comum.h"

#include <cstdint>
#include <map>
#include <vector>

// Instances of one installation find each other through their top-level windows. Every
// instance owns a hidden window of a class of ours, captioned "Orbitel", whose procedure answers
// three private messages: show yourself, "is your login window visible?", and end as "Sair"
// does (the installer's, before it replaces the files). A request goes to
// every window of another process whose caption says "Orbitel" and whose executable lies in the
// requested folder, with a bounded wait, so a hung instance cannot hang the one asking.

namespace Plataforma {

using namespace Win32;

namespace {

constexpr UINT kPedidoDeExibicao = WM_APP + 500;
constexpr UINT kPerguntaDeLogin = WM_APP + 501;
constexpr UINT kPedidoDeTeste = WM_APP + 502;
constexpr UINT kPedidoDeEncerramento = WM_APP + 503;
constexpr wchar_t kClasseDoOuvinte[] = L"OrbitelOuvinte";
constexpr wchar_t kTituloDoOuvinte[] = L"Orbitel";
constexpr wchar_t kMarcaNoTitulo[] = L"Orbitel";
constexpr UINT kEsperaPorJanelaMs = 5000;

// Longest caption read, and the longest class name there can be, with terminators.
constexpr int kTamanhoDoTitulo = 1024;
constexpr int kTamanhoDaClasse = 257;

struct JanelaDeProcesso
{
    HWND janela;
    DWORD processo;
};

struct Coleta
{
    DWORD proprio;
    std::vector<JanelaDeProcesso> janelas;
};

BOOL CALLBACK Coletar(HWND janela, LPARAM dados)
{
    auto& coleta = *reinterpret_cast<Coleta*>(dados);
    DWORD processo = 0;
    GetWindowThreadProcessId(janela, &processo);
    if (processo != coleta.proprio) {
        // Nothing may unwind through the system's enumeration: out of memory ends the list.
        try {
            coleta.janelas.push_back({janela, processo});
        } catch (...) {
            return FALSE;
        }
    }
    return TRUE;
}

// Collected first and looked at afterwards: a window may be gone by then, and every query
// below then answers empty.
std::vector<JanelaDeProcesso> JanelasDeOutrosProcessos()
{
    Coleta coleta{GetCurrentProcessId(), {}};
    EnumWindows(Coletar, reinterpret_cast<LPARAM>(&coleta));
    return coleta.janelas;
}

std::wstring TituloDe(HWND janela)
{
    // For another process's window this reads the stored caption without sending it a message,
    // so a hung program cannot stop the scan here.
    wchar_t titulo[kTamanhoDoTitulo] = {};
    const int tamanho = GetWindowTextW(janela, titulo, kTamanhoDoTitulo);
    return tamanho > 0 ? std::wstring(titulo, static_cast<std::size_t>(tamanho)) : std::wstring();
}

std::wstring ClasseDe(HWND janela)
{
    wchar_t classe[kTamanhoDaClasse] = {};
    const int tamanho = GetClassNameW(janela, classe, kTamanhoDaClasse);
    return tamanho > 0 ? std::wstring(classe, static_cast<std::size_t>(tamanho)) : std::wstring();
}

// Whether a process's executable lies in `pasta`, remembered per process for one scan. A
// process whose executable cannot be read matches no folder.
class PastasDosProcessos
{
public:
    explicit PastasDosProcessos(std::wstring pasta) : m_pasta(std::move(pasta)) {}

    bool NaPasta(DWORD processo)
    {
        const auto [posicao, novo] = m_respostas.try_emplace(processo, false);
        if (novo) {
            const std::wstring executavel = Largo(CaminhoDoExecutavel(processo));
            posicao->second = !executavel.empty() && MesmaPasta(PastaDo(executavel), m_pasta);
        }
        return posicao->second;
    }

private:
    std::wstring m_pasta;
    std::map<DWORD, bool> m_respostas;
};

bool Enviar(HWND janela, UINT mensagem, DWORD_PTR& resposta)
{
    resposta = 0;
    return SendMessageTimeoutW(janela, mensagem, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kEsperaPorJanelaMs,
                               &resposta) != 0;
}

// The module this code is linked into, which owns the window class.
HINSTANCE EsteModulo()
{
    static const char marca = 0;
    HMODULE modulo = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&marca), &modulo);
    return modulo;
}

// The folder's lock: a named mutex of the session, named from the folder as the scan compares
// folders (case and the kind of separator ignored). Whoever creates it holds the folder; the
// name goes away with the last handle, so a crashed instance never keeps it.
std::wstring NomeDaTrava(const std::wstring& pasta, const wchar_t* prefixo = L"Local\\OrbitelPasta-")
{
    std::wstring forma = ComBarrasInvertidas(pasta);
    while (!forma.empty() && forma.back() == L'\\') {
        forma.pop_back();
    }
    if (!forma.empty()) {
        CharUpperBuffW(forma.data(), static_cast<DWORD>(forma.size()));
    }
    // A path may be longer than a name may be: FNV-1a, 64 bits.
    std::uint64_t resumo = 0xCBF29CE484222325ull;
    for (const wchar_t c : forma) {
        for (const unsigned byte : {static_cast<unsigned>(c) & 0xFFu, (static_cast<unsigned>(c) >> 8) & 0xFFu}) {
            resumo = (resumo ^ byte) * 0x100000001B3ull;
        }
    }
    std::wstring nome = prefixo;
    for (int deslocamento = 60; deslocamento >= 0; deslocamento -= 4) {
        nome += L"0123456789ABCDEF"[(resumo >> deslocamento) & 0xFu];
    }
    return nome;
}

class OuvinteDeJanela final : public OuvinteDeInstancia
{
public:
    OuvinteDeJanela(std::wstring pasta, Retornos retornos)
        : m_pasta(std::move(pasta)), m_retornos(std::move(retornos))
    {
    }

    ~OuvinteDeJanela() override
    {
        if (m_janela != nullptr) {
            SetWindowLongPtrW(m_janela, GWLP_USERDATA, 0);
            DestroyWindow(m_janela);
        }
        if (m_trava != nullptr) {
            CloseHandle(m_trava);
        }
    }

    Inicio Iniciar() override
    {
        if (m_janela != nullptr) {
            return Inicio::Exclusivo;
        }
        const std::wstring nome = NomeDaTrava(m_pasta);
        HANDLE trava = CreateMutexW(nullptr, FALSE, nome.c_str());
        const DWORD erro = GetLastError();
        if (trava == nullptr) {
            // Created by an instance with other rights (an elevated one): it exists all the same.
            return erro == ERROR_ACCESS_DENIED ? Inicio::OutraInstancia : Inicio::Falha;
        }
        if (erro == ERROR_ALREADY_EXISTS) {
            CloseHandle(trava);
            return Inicio::OutraInstancia;
        }
        m_trava = trava;
        // An instance of a version without the lock still answers through its window.
        PastasDosProcessos pastas(m_pasta);
        for (const JanelaDeProcesso& outra : JanelasDeOutrosProcessos()) {
            if (ClasseDe(outra.janela) == kClasseDoOuvinte && pastas.NaPasta(outra.processo)) {
                Soltar();
                return Inicio::OutraInstancia;
            }
        }
        const HINSTANCE modulo = EsteModulo();
        WNDCLASSEXW classe{};
        classe.cbSize = sizeof classe;
        classe.lpfnWndProc = &OuvinteDeJanela::Procedimento;
        classe.hInstance = modulo;
        classe.lpszClassName = kClasseDoOuvinte;
        if (RegisterClassExW(&classe) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            Soltar();
            return Inicio::Falha;
        }
        // Top-level (not message-only), so the scan of other instances sees it; never shown.
        m_janela = CreateWindowExW(WS_EX_TOOLWINDOW, kClasseDoOuvinte, kTituloDoOuvinte, WS_POPUP, 0, 0, 0, 0,
                                   nullptr, nullptr, modulo, this);
        if (m_janela == nullptr) {
            Soltar();
            return Inicio::Falha;
        }
        return Inicio::Exclusivo;
    }

private:
    static LRESULT CALLBACK Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l)
    {
        if (mensagem == WM_NCCREATE) {
            const auto* criacao = reinterpret_cast<const CREATESTRUCTW*>(l);
            SetWindowLongPtrW(janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(criacao->lpCreateParams));
        }
        auto* ouvinte = reinterpret_cast<OuvinteDeJanela*>(GetWindowLongPtrW(janela, GWLP_USERDATA));
        if (ouvinte != nullptr && mensagem == kPedidoDeTeste) {
            if (!ouvinte->m_retornos.pedidoDeTeste || w > static_cast<WPARAM>(PedidoDeTeste::Validar)) {
                return 0;
            }
            try {
                return ouvinte->m_retornos.pedidoDeTeste(static_cast<PedidoDeTeste>(w)) ? 1 : 0;
            } catch (...) {
                return 0;
            }
        }
        if (ouvinte != nullptr && mensagem == kPedidoDeEncerramento) {
            if (!ouvinte->m_retornos.encerrar) {
                return 0;
            }
            try {
                ouvinte->m_retornos.encerrar();
                return 1;
            } catch (...) {
                return 0;
            }
        }
        if (ouvinte != nullptr && (mensagem == kPedidoDeExibicao || mensagem == kPerguntaDeLogin)) {
            // No exception may cross back into the system's dispatch.
            try {
                if (mensagem == kPedidoDeExibicao) {
                    if (ouvinte->m_retornos.exibir) {
                        ouvinte->m_retornos.exibir();
                    }
                    return 0;
                }
                return ouvinte->m_retornos.loginVisivel && ouvinte->m_retornos.loginVisivel() ? 1 : 0;
            } catch (...) {
                return 0;
            }
        }
        return DefWindowProcW(janela, mensagem, w, l);
    }

    void Soltar()
    {
        CloseHandle(m_trava);
        m_trava = nullptr;
    }

    std::wstring m_pasta;
    Retornos m_retornos;
    HWND m_janela = nullptr;
    HANDLE m_trava = nullptr;
};

} // namespace

std::vector<Janela> ListarJanelas(bool apenasVisiveis)
{
    std::vector<Janela> janelas;
    for (const JanelaDeProcesso& item : JanelasDeOutrosProcessos()) {
        const bool visivel = IsWindowVisible(item.janela) != FALSE;
        if (apenasVisiveis && !visivel) {
            continue;
        }
        Janela janela;
        janela.identificador = reinterpret_cast<std::uintptr_t>(item.janela);
        janela.titulo = Utf8(TituloDe(item.janela));
        janela.classe = Utf8(ClasseDe(item.janela));
        janela.estilo = static_cast<std::uint32_t>(GetWindowLongW(item.janela, GWL_STYLE));
        janela.visivel = visivel;
        janela.idDoProcesso = item.processo;
        janelas.push_back(std::move(janela));
    }
    return janelas;
}

bool PedirExibicaoAOutraInstancia(const std::string& pastaDaAplicacao)
{
    PastasDosProcessos pastas(Largo(pastaDaAplicacao));
    bool encontrada = false;
    // Every matching window is asked, to the last one: an instance may own several.
    for (const JanelaDeProcesso& item : JanelasDeOutrosProcessos()) {
        const std::wstring titulo = TituloDe(item.janela);
        if (titulo.find(kMarcaNoTitulo) == std::wstring::npos || !pastas.NaPasta(item.processo)) {
            continue;
        }
        encontrada = true;
        // Windows lets only the process the user just started take the foreground; the other
        // instance may bring its window to the front only once this one hands it that right.
        AllowSetForegroundWindow(item.processo);
        DWORD_PTR resposta = 0;
        Enviar(item.janela, kPedidoDeExibicao, resposta);
    }
    return encontrada;
}

int PedirEncerramentoAOutrasInstancias(const std::string& pastaDaAplicacao)
{
    PastasDosProcessos pastas(Largo(pastaDaAplicacao));
    int aceitos = 0;
    // Only the listener takes the request: a window of the maker's systems or of another program
    // that happens to carry the name in its caption is never asked to end.
    for (const JanelaDeProcesso& item : JanelasDeOutrosProcessos()) {
        if (ClasseDe(item.janela) != kClasseDoOuvinte || !pastas.NaPasta(item.processo)) {
            continue;
        }
        DWORD_PTR resposta = 0;
        if (Enviar(item.janela, kPedidoDeEncerramento, resposta) && resposta == 1) {
            ++aceitos;
        }
    }
    return aceitos;
}

bool JanelaDeLoginDeInstanciaVisivel()
{
    for (const JanelaDeProcesso& item : JanelasDeOutrosProcessos()) {
        if (ClasseDe(item.janela) != kClasseDoOuvinte) {
            continue;
        }
        DWORD_PTR resposta = 0;
        if (Enviar(item.janela, kPerguntaDeLogin, resposta) && resposta != 0) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<OuvinteDeInstancia> CriarOuvinteDeInstancia(const std::string& pastaDaAplicacao,
                                                            OuvinteDeInstancia::Retornos retornos)
{
    return std::make_unique<OuvinteDeJanela>(Largo(pastaDaAplicacao), std::move(retornos));
}

} // namespace Plataforma
