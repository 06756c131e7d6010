#include "../Plataforma.h"
#include "Comum.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdio>

// The firewall's list of authorised programs, reached by name through IDispatch: no firewall
// headers or type library are needed, and a system whose firewall objects are missing or
// incomplete answers with an error instead of failing to start the program.

namespace Plataforma {

using namespace Win32;

namespace {

// Values of the firewall's own enumerations.
constexpr LONG kEscopoTodos = 0;        // any remote address
constexpr LONG kQualquerVersaoDeIp = 2; // IPv4 and IPv6

// Owns one COM reference and releases it on destruction. Copying is disabled because a second
// holder of the same pointer would release it twice.
template <typename T> class Referencia
{
public:
    Referencia() = default;
    ~Referencia()
    {
        if (m_objeto != nullptr) {
            m_objeto->Release();
        }
    }
    Referencia(const Referencia&) = delete;
    Referencia& operator=(const Referencia&) = delete;

    // For calls that hand back an owned pointer. The holder must still be empty, since the old
    // pointer is overwritten without a Release.
    T** Endereco() { return &m_objeto; }
    T* get() const { return m_objeto; }

private:
    T* m_objeto = nullptr;
};

// A VARIANT that is cleared on destruction: VariantClear frees a string and releases an interface,
// so whatever is stored here must belong to the variant.
class Variante
{
public:
    Variante() { VariantInit(&m_valor); }
    ~Variante() { VariantClear(&m_valor); }
    Variante(const Variante&) = delete;
    Variante& operator=(const Variante&) = delete;

    VARIANT* Ponteiro() { return &m_valor; }
    VARIANT& valor() { return m_valor; }

private:
    VARIANT m_valor;
};

// Undoes the thread's COM set-up only when this call did it. On a thread already in another
// apartment (Qt's UI thread is single-threaded) the answer is RPC_E_CHANGED_MODE: COM is usable
// as it is and must be left alone.
class ComDaThread
{
public:
    // A repeated set-up in the same mode answers S_FALSE, which also counts as success and must be
    // balanced by its own CoUninitialize.
    ComDaThread() : m_resultado(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComDaThread()
    {
        if (SUCCEEDED(m_resultado)) {
            CoUninitialize();
        }
    }
    ComDaThread(const ComDaThread&) = delete;
    ComDaThread& operator=(const ComDaThread&) = delete;

    bool Utilizavel() const { return SUCCEEDED(m_resultado) || m_resultado == RPC_E_CHANGED_MODE; }
    HRESULT Resultado() const { return m_resultado; }

private:
    HRESULT m_resultado;
};

// Resolves the member's name to its id at run time, then invokes it with at most one argument. The
// argument stays the caller's to free, and resultado may be null when no answer is wanted.
HRESULT Chamar(IDispatch* objeto, const wchar_t* membro, WORD tipo, VARIANT* argumento, VARIANT* resultado)
{
    DISPID id = 0;
    auto* nome = const_cast<LPOLESTR>(membro);
    HRESULT hr = objeto->GetIDsOfNames(IID_NULL, &nome, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        return hr;
    }
    DISPPARAMS parametros{};
    DISPID nomeado = DISPID_PROPERTYPUT;
    if (argumento != nullptr) {
        parametros.rgvarg = argumento;
        parametros.cArgs = 1;
        // A property's new value travels as the one named argument.
        if (tipo == DISPATCH_PROPERTYPUT) {
            parametros.rgdispidNamedArgs = &nomeado;
            parametros.cNamedArgs = 1;
        }
    }
    // No exception details are requested, so a failure inside the object reaches the caller as an
    // HRESULT alone.
    return objeto->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, tipo, &parametros, resultado, nullptr, nullptr);
}

// Reads a property that must hold an object. Success guarantees a non-null pointer in resultado,
// so callers can use it for the next step unchecked; an empty or non-object value becomes
// DISP_E_TYPEMISMATCH.
HRESULT LerObjeto(IDispatch* objeto, const wchar_t* propriedade, Referencia<IDispatch>& resultado)
{
    Variante valor;
    const HRESULT hr = Chamar(objeto, propriedade, DISPATCH_PROPERTYGET, nullptr, valor.Ponteiro());
    if (FAILED(hr)) {
        return hr;
    }
    if (valor.valor().vt != VT_DISPATCH || valor.valor().pdispVal == nullptr) {
        return DISP_E_TYPEMISMATCH;
    }
    *resultado.Endereco() = valor.valor().pdispVal;
    // The variant releases its own reference when it leaves scope. Without this AddRef, resultado
    // would keep a pointer it has no share in.
    valor.valor().pdispVal->AddRef();
    return S_OK;
}

// An unregistered name fails at the class lookup, before any object is created.
HRESULT Criar(const wchar_t* identificador, Referencia<IDispatch>& objeto)
{
    CLSID classe{};
    const HRESULT hr = CLSIDFromProgID(identificador, &classe);
    if (FAILED(hr)) {
        return hr;
    }
    return CoCreateInstance(classe, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(objeto.Endereco()));
}

HRESULT GravarTexto(IDispatch* objeto, const wchar_t* propriedade, const std::wstring& texto)
{
    Variante valor;
    valor.valor().vt = VT_BSTR;
    valor.valor().bstrVal = SysAllocStringLen(texto.data(), static_cast<UINT>(texto.size()));
    // A null BSTR reads as an empty string, so without this check a failed allocation would be
    // written as an empty property.
    if (valor.valor().bstrVal == nullptr) {
        return E_OUTOFMEMORY;
    }
    return Chamar(objeto, propriedade, DISPATCH_PROPERTYPUT, valor.Ponteiro(), nullptr);
}

HRESULT GravarInteiro(IDispatch* objeto, const wchar_t* propriedade, LONG numero)
{
    Variante valor;
    valor.valor().vt = VT_I4;
    valor.valor().lVal = numero;
    return Chamar(objeto, propriedade, DISPATCH_PROPERTYPUT, valor.Ponteiro(), nullptr);
}

HRESULT GravarLogico(IDispatch* objeto, const wchar_t* propriedade, bool logico)
{
    Variante valor;
    valor.valor().vt = VT_BOOL;
    // Automation's true is -1 (all bits set), not C++'s 1, hence the explicit constants.
    valor.valor().boolVal = logico ? VARIANT_TRUE : VARIANT_FALSE;
    return Chamar(objeto, propriedade, DISPATCH_PROPERTYPUT, valor.Ponteiro(), nullptr);
}

std::string Mensagem(const std::string& nome, const char* etapa, HRESULT hr, const char* acao = "adicionar")
{
    char codigo[16] = {};
    std::snprintf(codigo, sizeof codigo, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string("Não foi possível ") + acao + " \"" + nome + "\" " + (std::string(acao) == "adicionar" ? "às" : "das") +
           " exceções do Firewall do Windows (" + etapa + ", código " + codigo + ").";
}

// The current profile's list of authorised programs; `etapa` says where it failed.
HRESULT ListaDeAutorizados(Referencia<IDispatch>& autorizados, const char*& etapa)
{
    Referencia<IDispatch> gerenciador;
    Referencia<IDispatch> politica;
    Referencia<IDispatch> perfil;
    HRESULT hr = Criar(L"HNetCfg.FwMgr", gerenciador);
    if (FAILED(hr)) {
        etapa = "o gerenciador do firewall não está disponível";
        return hr;
    }
    if (FAILED(hr = LerObjeto(gerenciador.get(), L"LocalPolicy", politica)) ||
        FAILED(hr = LerObjeto(politica.get(), L"CurrentProfile", perfil)) ||
        FAILED(hr = LerObjeto(perfil.get(), L"AuthorizedApplications", autorizados))) {
        etapa = "a lista de programas autorizados não pôde ser lida";
    }
    return hr;
}

} // namespace

bool AdicionarAoFirewall(const std::string& nome, const std::string& programa, std::string& erro)
{
    erro.clear();
    // Declared first, so every object below is released before COM is set down.
    const ComDaThread com;
    if (!com.Utilizavel()) {
        erro = Mensagem(nome, "ao iniciar o COM", com.Resultado());
        return false;
    }
    Referencia<IDispatch> autorizados;
    Referencia<IDispatch> aplicacao;
    const char* etapa = "";
    HRESULT hr = ListaDeAutorizados(autorizados, etapa);
    if (FAILED(hr)) {
        erro = Mensagem(nome, etapa, hr);
        return false;
    }
    if (FAILED(hr = Criar(L"HNetCfg.FwAuthorizedApplication", aplicacao))) {
        erro = Mensagem(nome, "o programa autorizado não pôde ser criado", hr);
        return false;
    }
    if (FAILED(hr = GravarTexto(aplicacao.get(), L"ProcessImageFileName", ComBarrasInvertidas(Largo(programa)))) ||
        FAILED(hr = GravarTexto(aplicacao.get(), L"Name", Largo(nome))) ||
        FAILED(hr = GravarInteiro(aplicacao.get(), L"Scope", kEscopoTodos)) ||
        FAILED(hr = GravarInteiro(aplicacao.get(), L"IpVersion", kQualquerVersaoDeIp)) ||
        FAILED(hr = GravarLogico(aplicacao.get(), L"Enabled", true))) {
        erro = Mensagem(nome, "os dados do programa não foram aceitos", hr);
        return false;
    }
    Variante argumento;
    argumento.valor().vt = VT_DISPATCH;
    argumento.valor().pdispVal = aplicacao.get();
    aplicacao.get()->AddRef(); // the variant owns one reference of its own
    if (FAILED(hr = Chamar(autorizados.get(), L"Add", DISPATCH_METHOD, argumento.Ponteiro(), nullptr))) {
        erro = Mensagem(nome, "o programa não foi incluído na lista", hr);
        return false;
    }
    return true;
}

bool RemoverDoFirewall(const std::string& programa, std::string& erro)
{
    erro.clear();
    const ComDaThread com;
    const std::string nome = Utf8(ComBarrasInvertidas(Largo(programa)));
    if (!com.Utilizavel()) {
        erro = Mensagem(nome, "ao iniciar o COM", com.Resultado(), "remover");
        return false;
    }
    Referencia<IDispatch> autorizados;
    const char* etapa = "";
    HRESULT hr = ListaDeAutorizados(autorizados, etapa);
    if (FAILED(hr)) {
        erro = Mensagem(nome, etapa, hr, "remover");
        return false;
    }
    Variante argumento;
    argumento.valor().vt = VT_BSTR;
    const std::wstring caminho = Largo(nome);
    argumento.valor().bstrVal = SysAllocStringLen(caminho.data(), static_cast<UINT>(caminho.size()));
    if (argumento.valor().bstrVal == nullptr ||
        FAILED(hr = Chamar(autorizados.get(), L"Remove", DISPATCH_METHOD, argumento.Ponteiro(), nullptr))) {
        erro = Mensagem(nome, "o programa não foi retirado da lista", argumento.valor().bstrVal == nullptr ? E_OUTOFMEMORY : hr, "remover");
        return false;
    }
    return true;
}

} // namespace Plataforma
