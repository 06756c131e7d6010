// The Firebird client on Windows is the fbclient.dll that the Firebird installer puts in the
// system folder: found at run time, so the program starts (and does everything but the backup)
// on a machine without it. These definitions stand where the import library's would, and
// forward to the DLL; without it, every call fails with a status that says so.

#include "support/Log.h"

#include <ibase.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// In the ANSI code page (Windows-1252), as the caller reads what fb_interpret writes.
constexpr char kFaltaOCliente[] = "A biblioteca do cliente Firebird (fbclient.dll) n\xE3o foi encontrada.";

using TAnexar = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, unsigned short, const ISC_SCHAR*, isc_svc_handle*, unsigned short,
                                        const ISC_SCHAR*);
using TDesanexar = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_svc_handle*);
using TConsultar = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_svc_handle*, isc_resv_handle*, unsigned short,
                                           const ISC_SCHAR*, unsigned short, const ISC_SCHAR*, unsigned short,
                                           ISC_SCHAR*);
using TIniciar = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_svc_handle*, isc_resv_handle*, unsigned short,
                                         const ISC_SCHAR*);
using TInterpretar = ISC_LONG(ISC_EXPORT*)(ISC_SCHAR*, unsigned int, const ISC_STATUS**);
// The connection to a database, for the restore test.
using TAnexarBanco = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, short, const ISC_SCHAR*, isc_db_handle*, short, const ISC_SCHAR*);
using TSobreBanco = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_db_handle*);
using TIniciarTransacoes = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, short, void*);
using TSobreTransacao = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*);
using TAlocarComando = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_db_handle*, isc_stmt_handle*);
using TPrepararComando = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*,
                                                 unsigned short, XSQLDA*);
using TExecutarComando = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*);
using TBuscarLinha = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_stmt_handle*, unsigned short, const XSQLDA*);
using TLiberarComando = ISC_STATUS(ISC_EXPORT*)(ISC_STATUS*, isc_stmt_handle*, unsigned short);

// The entry points found in the DLL. The pointers may be used only while carregado is true, which
// Cliente sets after all of them were found.
struct TCliente
{
    TAnexar anexar = nullptr;
    TDesanexar desanexar = nullptr;
    TConsultar consultar = nullptr;
    TIniciar iniciar = nullptr;
    TInterpretar interpretar = nullptr;
    TAnexarBanco anexarBanco = nullptr;
    TSobreBanco desanexarBanco = nullptr;
    TSobreBanco apagarBanco = nullptr;
    TIniciarTransacoes iniciarTransacoes = nullptr;
    TSobreTransacao desfazerTransacao = nullptr;
    TAlocarComando alocarComando = nullptr;
    TPrepararComando prepararComando = nullptr;
    TExecutarComando executarComando = nullptr;
    TBuscarLinha buscarLinha = nullptr;
    TLiberarComando liberarComando = nullptr;
    bool carregado = false;
};

// Looks up one exported function and tells whether it is there. Nothing checks its signature: T
// must match the prototype and calling convention of the DLL, or the call itself corrupts the
// stack or its arguments.
template <typename T>
bool Funcao(HMODULE modulo, const char* nome, T& destino)
{
    // The step through void* converts between unrelated function pointer types without a compiler
    // complaint.
    destino = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(modulo, nome)));
    return destino != nullptr;
}

// Loaded at the first backup, and tried again at each later one while it is missing: the
// database server may be installed while the program runs (the installation step of a download
// run), and its backups must work from then on, not from the next start. A loaded library stays.
std::mutex g_trava;
// Guarded by g_trava and replaced only as a whole, so no reader sees a half-filled table.
TCliente g_cliente;
// Also guarded by g_trava. It is never reset, so a client that stays missing is logged only once.
bool g_faltaRegistrada = false;

// Returns a copy made under the lock, so callers use the pointers without holding it and a slow
// server call in one thread does not block the others. The pointers stay valid because a library
// that loaded completely is never freed. Only the attach functions pass true; every other call
// needs a handle that an attach has given.
TCliente Cliente(bool tentarCarregar = false)
{
    const std::lock_guard<std::mutex> trava(g_trava);
    // Once loaded, the table is final. Without permission to load, the caller gets the empty table
    // and reports the missing client.
    if (g_cliente.carregado || !tentarCarregar) {
        return g_cliente;
    }
    HMODULE modulo = LoadLibraryW(L"fbclient.dll");
    TCliente novo;
    // Stops at the first function missing. The half-filled novo is then thrown away and g_cliente
    // stays empty, so an older client is refused as a whole instead of failing in the middle of a
    // backup.
    if (modulo && Funcao(modulo, "isc_service_attach", novo.anexar) && Funcao(modulo, "isc_service_detach", novo.desanexar) &&
        Funcao(modulo, "isc_service_query", novo.consultar) && Funcao(modulo, "isc_service_start", novo.iniciar) &&
        Funcao(modulo, "fb_interpret", novo.interpretar) && Funcao(modulo, "isc_attach_database", novo.anexarBanco) &&
        Funcao(modulo, "isc_detach_database", novo.desanexarBanco) && Funcao(modulo, "isc_drop_database", novo.apagarBanco) &&
        Funcao(modulo, "isc_start_multiple", novo.iniciarTransacoes) &&
        Funcao(modulo, "isc_rollback_transaction", novo.desfazerTransacao) &&
        Funcao(modulo, "isc_dsql_allocate_statement", novo.alocarComando) && Funcao(modulo, "isc_dsql_prepare", novo.prepararComando) &&
        Funcao(modulo, "isc_dsql_execute", novo.executarComando) && Funcao(modulo, "isc_dsql_fetch", novo.buscarLinha) &&
        Funcao(modulo, "isc_dsql_free_statement", novo.liberarComando)) {
        novo.carregado = true;
        g_cliente = novo;
        return g_cliente;
    }
    // Gives back the reference taken above, so repeated attempts do not pile up and a DLL replaced
    // later can be loaded. The handle is not used again; below, it only tells an unsuitable DLL
    // from an absent one.
    if (modulo) {
        FreeLibrary(modulo);
    }
    // Once per run of the program: the failed backups themselves are logged each time.
    if (!g_faltaRegistrada) {
        g_faltaRegistrada = true;
        TLog::SalvarSemFalhar(modulo ? QStringLiteral("fbclient.dll não tem as funções de serviço do Firebird 3; "
                                                      "o backup do banco de dados não está disponível.")
                                     : QStringLiteral("fbclient.dll não foi encontrada (o Firebird não está instalado "
                                                      "nesta máquina); o backup do banco de dados não está disponível."));
    }
    return g_cliente;
}

// Builds the failure a real client would report: an error code, its text argument and the end
// mark, five elements in all. fb_interpret below depends on this exact layout.
ISC_STATUS SemCliente(ISC_STATUS* status)
{
    if (status) {
        status[0] = isc_arg_gds;
        status[1] = isc_random;
        status[2] = isc_arg_string;
        // The vector carries a pointer, not a copy of the text. That works because the message is
        // a static constant that outlives every status vector.
        status[3] = reinterpret_cast<ISC_STATUS>(kFaltaOCliente);
        status[4] = isc_arg_end;
    }
    // Nonzero, and equal to status[1], as the client's own functions answer, so callers see the
    // failure with or without a vector.
    return isc_random;
}

} // namespace

extern "C" {

// The start of a backup or restore through the service manager, and so one of the two places that
// may load the DLL.
ISC_STATUS ISC_EXPORT isc_service_attach(ISC_STATUS* status, unsigned short tamanhoDoNome, const ISC_SCHAR* nome,
                                         isc_svc_handle* servico, unsigned short tamanho, const ISC_SCHAR* bloco)
{
    const TCliente c = Cliente(true);
    return c.carregado ? c.anexar(status, tamanhoDoNome, nome, servico, tamanho, bloco) : SemCliente(status);
}

// Does not try to load: without a client there was no attach, and so no service handle to release.
ISC_STATUS ISC_EXPORT isc_service_detach(ISC_STATUS* status, isc_svc_handle* servico)
{
    const TCliente c = Cliente();
    return c.carregado ? c.desanexar(status, servico) : SemCliente(status);
}

// Passes the caller's buffers and lengths through unchanged; the numbers in the answer are decoded
// by isc_vax_integer.
ISC_STATUS ISC_EXPORT isc_service_query(ISC_STATUS* status, isc_svc_handle* servico, isc_resv_handle* reservado,
                                        unsigned short tamanho, const ISC_SCHAR* bloco, unsigned short tamanhoPedido,
                                        const ISC_SCHAR* pedido, unsigned short tamanhoResposta, ISC_SCHAR* resposta)
{
    const TCliente c = Cliente();
    return c.carregado ? c.consultar(status, servico, reservado, tamanho, bloco, tamanhoPedido, pedido, tamanhoResposta,
                                     resposta)
                       : SemCliente(status);
}

ISC_STATUS ISC_EXPORT isc_service_start(ISC_STATUS* status, isc_svc_handle* servico, isc_resv_handle* reservado,
                                        unsigned short tamanho, const ISC_SCHAR* bloco)
{
    const TCliente c = Cliente();
    return c.carregado ? c.iniciar(status, servico, reservado, tamanho, bloco) : SemCliente(status);
}

// Loads the DLL as well, since a connection to a database may be the first client call of the
// program, with no service attached before it.
ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short tamanhoDoNome, const ISC_SCHAR* nome, isc_db_handle* banco,
                                          short tamanho, const ISC_SCHAR* bloco)
{
    const TCliente c = Cliente(true);
    return c.carregado ? c.anexarBanco(status, tamanhoDoNome, nome, banco, tamanho, bloco) : SemCliente(status);
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS* status, isc_db_handle* banco)
{
    const TCliente c = Cliente();
    return c.carregado ? c.desanexarBanco(status, banco) : SemCliente(status);
}

// Deletes the attached database itself, not just the connection. The restore test relies on it to
// remove its temporary database.
ISC_STATUS ISC_EXPORT isc_drop_database(ISC_STATUS* status, isc_db_handle* banco)
{
    const TCliente c = Cliente();
    return c.carregado ? c.apagarBanco(status, banco) : SemCliente(status);
}

// blocos points to an array of quantidade transaction descriptions. This form can be forwarded as
// it stands, unlike isc_start_transaction, which takes a variable argument list.
ISC_STATUS ISC_EXPORT isc_start_multiple(ISC_STATUS* status, isc_tr_handle* transacao, short quantidade, void* blocos)
{
    const TCliente c = Cliente();
    return c.carregado ? c.iniciarTransacoes(status, transacao, quantidade, blocos) : SemCliente(status);
}

ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transacao)
{
    const TCliente c = Cliente();
    return c.carregado ? c.desfazerTransacao(status, transacao) : SemCliente(status);
}

ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* banco, isc_stmt_handle* comando)
{
    const TCliente c = Cliente();
    return c.carregado ? c.alocarComando(status, banco, comando) : SemCliente(status);
}

// The SQL text, its length and the dialect go through untouched. The dialect given here has to
// match the one used in execute and fetch for the same statement.
ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transacao, isc_stmt_handle* comando, unsigned short tamanho,
                                       const ISC_SCHAR* sql, unsigned short dialeto, XSQLDA* saida)
{
    const TCliente c = Cliente();
    return c.carregado ? c.prepararComando(status, transacao, comando, tamanho, sql, dialeto, saida) : SemCliente(status);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* transacao, isc_stmt_handle* comando, unsigned short dialeto,
                                       const XSQLDA* entrada)
{
    const TCliente c = Cliente();
    return c.carregado ? c.executarComando(status, transacao, comando, dialeto, entrada) : SemCliente(status);
}

// The result is more than success or failure: the client answers 0 for a row and 100 after the
// last one. It must be returned unchanged, and the code for a missing client is neither of the
// two.
ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* comando, unsigned short dialeto, const XSQLDA* saida)
{
    const TCliente c = Cliente();
    return c.carregado ? c.buscarLinha(status, comando, dialeto, saida) : SemCliente(status);
}

// opcao decides whether only the cursor is closed or the whole statement is released, so it must
// reach the client as given.
ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* comando, unsigned short opcao)
{
    const TCliente c = Cliente();
    return c.carregado ? c.liberarComando(status, comando, opcao) : SemCliente(status);
}

// Turns one error of the vector into text and moves the caller's pointer past it, so callers
// repeat the call until it answers 0. After our own message the pointer rests on the end mark,
// which the next call refuses, ending that loop.
ISC_LONG ISC_EXPORT fb_interpret(ISC_SCHAR* texto, unsigned int tamanho, const ISC_STATUS** vetor)
{
    const TCliente c = Cliente();
    if (c.carregado) {
        return c.interpretar(texto, tamanho, vetor);
    }
    // Only the status SemCliente writes reaches here.
    const ISC_STATUS* v = *vetor;
    // The order of the tests matters: on the end mark the first comparison already decides, and
    // v[2], which would lie beyond the five elements written, is never read.
    if (!texto || tamanho == 0 || v[0] != isc_arg_gds || v[2] != isc_arg_string) {
        return 0;
    }
    const char* mensagem = reinterpret_cast<const char*>(v[3]);
    // Leaves room for the final zero: a buffer of 10 takes 9 characters. The test above has
    // excluded 0, for which the subtraction would wrap around to a huge number.
    const unsigned int n = static_cast<unsigned int>(std::min<size_t>(std::strlen(mensagem), tamanho - 1));
    std::memcpy(texto, mensagem, n);
    texto[n] = '\0';
    *vetor = v + 4;
    // The length without the final zero, as the real function counts it.
    return static_cast<ISC_LONG>(n);
}

// Reads the numbers in the server's answers, which need no client: little-endian, the last
// byte signed, as the client's own helper does.
ISC_LONG ISC_EXPORT isc_vax_integer(const ISC_SCHAR* p, short tamanho)
{
    // Accepts 1 to 4 bytes, what the result can hold. Anything else answers 0, which a caller
    // cannot tell from a real zero.
    if (!p || tamanho <= 0 || tamanho > 4) {
        return 0;
    }
    // Starts from the most significant byte, the last one, whose sign becomes the sign of the
    // number. With a size of 1 the loop below does not run and this is the whole value.
    ISC_INT64 valor = static_cast<ISC_SCHAR>(p[tamanho - 1]);
    for (short i = static_cast<short>(tamanho - 2); i >= 0; --i) {
        // The lower bytes count as unsigned. The bytes 34 12 (hex) give 18 * 256 + 52 = 4660, and
        // FE FF give -1 * 256 + 254 = -2. Multiplying also keeps the step well defined for
        // negative values.
        valor = valor * 256 + static_cast<ISC_UCHAR>(p[i]);
    }
    return static_cast<ISC_LONG>(valor);
}

} // extern "C"
