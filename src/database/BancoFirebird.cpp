/*
 * Has a Firebird server restore a backup into a new database, then attaches to a database to count
 * its rows and, if wanted, delete it. The restore goes through the service manager and is polled
 * until the server reports its end; the rest uses one attachment held by the object's state.
 * Counting runs statements through a small cursor wrapper, whose row buffer is sized from what the
 * server describes. Both paths tie their server calls to a connection watch, and failures leave as
 * exceptions. Counting has to come before deletion, which gives up the attachment.
 */
#include "BancoFirebird.h"

#include "ServicosFirebird.h"

#include <QDeadlineTimer>
#include <QDir>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace TServicosFirebird;

namespace {

// Names come from the database's own catalogue, so they are spelled in UTF-8 whatever the
// database's character set.
constexpr char kConjuntoDeCaracteres[] = "UTF8";
// In dialect 3, double quotes delimit identifiers, not strings; the quoted table names built below
// depend on it.
constexpr unsigned short kDialeto = 3;

// The layout isc_start_multiple reads.
struct TBlocoDaTransacao
{
    // The client reads this block as raw memory, so the order and types of the fields must stay as
    // they are.
    isc_db_handle* banco;
    int tamanho;
    const char* parametros;
};

// An output row of at most a few columns, sized by what the statement describes.
class TLinha
{
public:
    // The descriptor ends in a variable number of column entries, so it lives in a byte buffer of
    // the computed length; sqln tells the client how many entries fit.
    explicit TLinha(short colunas)
        : m_memoria(XSQLDA_LENGTH(colunas)), m_indicadores(static_cast<std::size_t>(colunas))
    {
        Descritor()->version = SQLDA_VERSION1;
        Descritor()->sqln = colunas;
    }

    XSQLDA* Descritor() { return reinterpret_cast<XSQLDA*>(m_memoria.data()); }

    // After the prepare has described the columns.
    void Alocar()
    {
        XSQLDA* d = Descritor();
        // When a statement yields more columns than were reserved, sqld gives the real number but
        // only sqln entries exist; going on would walk past the buffer.
        if (d->sqld > d->sqln) {
            throw EErro(QStringLiteral("O banco do teste de restauração deu uma resposta inesperada."));
        }
        m_dados.resize(static_cast<std::size_t>(d->sqld));
        for (short i = 0; i < d->sqld; ++i) {
            XSQLVAR& v = d->sqlvar[i];
            // The two extra bytes hold the length prefix of a VARCHAR, which sqllen leaves out: a
            // column described with 252 bytes gets 254.
            m_dados[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(v.sqllen) + 2, '\0');
            v.sqldata = m_dados[static_cast<std::size_t>(i)].data();
            v.sqlind = &m_indicadores[static_cast<std::size_t>(i)];
        }
    }

    // The low bit of sqltype marks a nullable column; only then does a negative indicator mean
    // null.
    bool Nulo(short i) { return (Descritor()->sqlvar[i].sqltype & 1) != 0 && *Descritor()->sqlvar[i].sqlind < 0; }

    QString Texto(short i)
    {
        const XSQLVAR& v = Descritor()->sqlvar[i];
        if (Nulo(i)) {
            return QString();
        }
        // Clearing the low bit lets one case serve both forms of a type: 448 and 449 are both
        // SQL_VARYING.
        switch (v.sqltype & ~1) {
        case SQL_VARYING: {
            unsigned short tamanho = 0;
            std::memcpy(&tamanho, v.sqldata, sizeof tamanho);
            // The text starts after the two-byte length, which is capped at the described size so
            // that the read stays inside the column's buffer.
            return QString::fromUtf8(v.sqldata + 2, std::min<int>(tamanho, v.sqllen)).trimmed();
        }
        case SQL_TEXT:
            return QString::fromUtf8(v.sqldata, v.sqllen).trimmed();
        default:
            throw EErro(QStringLiteral("O banco do teste de restauração deu uma resposta inesperada."));
        }
    }

    // Does not look at the null indicator, so it suits columns that cannot be null, such as
    // COUNT(*). Both integer widths are widened to 64 bits.
    qint64 Inteiro(short i)
    {
        const XSQLVAR& v = Descritor()->sqlvar[i];
        switch (v.sqltype & ~1) {
        case SQL_INT64: {
            ISC_INT64 n = 0;
            std::memcpy(&n, v.sqldata, sizeof n);
            return n;
        }
        case SQL_LONG: {
            ISC_LONG n = 0;
            std::memcpy(&n, v.sqldata, sizeof n);
            return n;
        }
        default:
            throw EErro(QStringLiteral("O banco do teste de restauração deu uma resposta inesperada."));
        }
    }

private:
    std::vector<char> m_memoria;
    std::vector<ISC_SHORT> m_indicadores;
    // One buffer per column; the descriptor points into them, so they must not be resized or moved
    // between Alocar and the last fetch.
    std::vector<std::vector<char>> m_dados;
};

class TConsulta
{
public:
    // Leaves the statement executed, with the cursor before the first row. The buffers are
    // allocated between prepare and execute because only the prepare tells their sizes.
    TConsulta(isc_db_handle* banco, isc_tr_handle* transacao, const QByteArray& sql, short colunas)
        : m_transacao(transacao), m_linha(colunas)
    {
        ISC_STATUS_ARRAY status{};
        if (isc_dsql_allocate_statement(status, banco, &m_comando) != 0) {
            throw Falha(status);
        }
        try {
            if (isc_dsql_prepare(status, m_transacao, &m_comando, static_cast<unsigned short>(sql.size()), sql.constData(),
                                 kDialeto, m_linha.Descritor()) != 0) {
                throw Falha(status);
            }
            m_linha.Alocar();
            if (isc_dsql_execute(status, m_transacao, &m_comando, kDialeto, nullptr) != 0) {
                throw Falha(status);
            }
        } catch (...) {
            // The destructor does not run when a constructor throws, so the statement has to be
            // released here.
            Liberar();
            throw;
        }
    }
    ~TConsulta() { Liberar(); }
    TConsulta(const TConsulta&) = delete;
    TConsulta& operator=(const TConsulta&) = delete;

    // False past the last row.
    bool Proxima()
    {
        ISC_STATUS_ARRAY status{};
        const ISC_STATUS r = isc_dsql_fetch(status, &m_comando, kDialeto, m_linha.Descritor());
        // The client returns 100 when the cursor has no more rows; any other nonzero value is an
        // error.
        if (r == 100) {
            return false;
        }
        if (r != 0) {
            throw Falha(status);
        }
        return true;
    }

    TLinha& Linha() { return m_linha; }

private:
    void Liberar() noexcept
    {
        if (m_comando != 0) {
            ISC_STATUS_ARRAY status{};
            isc_dsql_free_statement(status, &m_comando, DSQL_drop);
            m_comando = 0;
        }
    }

    isc_tr_handle* m_transacao;
    isc_stmt_handle m_comando = 0;
    TLinha m_linha;
};

// A name the catalogue gave, as a quoted identifier: nothing in it can change the statement.
QByteArray Identificador(const QString& nome)
{
    // Doubling inner quotes keeps the name one identifier: A"B becomes "A""B".
    QString citado = nome;
    citado.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QByteArrayLiteral("\"") + citado.toUtf8() + QByteArrayLiteral("\"");
}

} // namespace

// The order of the members matters: the call mark is destroyed before the watch it was given. A
// zero handle means there is nothing to detach.
struct TBancoFirebird::TEstado
{
    std::unique_ptr<TConexaoVigiada> vigia;
    // The connection is in use from its opening to its end: the server's silence counts all along.
    std::optional<TConexaoVigiada::TChamada> chamada;
    isc_db_handle banco = 0;
};

TBancoFirebird::TBancoFirebird(const TParametrosDoBackup& parametros, const QString& banco, const TSinalDeInterrupcao& interromper,
                               std::chrono::milliseconds semResposta)
    : m_estado(std::make_unique<TEstado>())
{
    m_estado->vigia = VigiarServidor(parametros.Servidor, interromper, semResposta);
    m_estado->chamada.emplace(m_estado->vigia.get());
    TBloco bloco{isc_dpb_version1};
    bloco.Texto1(isc_dpb_user_name, Texto8Bits(parametros.Usuario), "usuário");
    bloco.Texto1(isc_dpb_password, Texto8Bits(parametros.Senha), "senha");
    bloco.Texto1(isc_dpb_lc_ctype, QByteArray(kConjuntoDeCaracteres), "conjunto de caracteres");
    bloco.Inteiro4ComTamanho(isc_dpb_connect_timeout, TServicoDeBackupFirebird::kTempoLimiteDeConexaoSegundos);
    const QByteArray nome =
        Texto8Bits(ServidorPelaVigia(m_estado->vigia.get(), parametros.Servidor)) + ':' + Texto8Bits(QDir::toNativeSeparators(banco));
    // The length is passed as a short, so 32767 bytes, counted after the conversion, is the most
    // it can carry.
    if (nome.size() > 0x7FFF) {
        throw EErro(QStringLiteral("O caminho do banco de dados é longo demais."));
    }
    IniciarOCliente();
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS falhou = isc_attach_database(status, static_cast<short>(nome.size()), nome.constData(), &m_estado->banco,
                                                  static_cast<short>(bloco.Tamanho()), bloco.Dados());
    TSinais::Reafirmar();
    if (falhou != 0) {
        m_estado->banco = 0;
        throw FalhaPelaVigia(m_estado->vigia.get(), status);
    }
}

TBancoFirebird::~TBancoFirebird()
{
    if (m_estado->banco != 0) {
        ISC_STATUS_ARRAY status{};
        isc_detach_database(status, &m_estado->banco);
    }
    TSinais::Reafirmar();
}

TContagemDeLinhas TBancoFirebird::ContarLinhas(const TSinalDeInterrupcao& interromper)
{
    // One snapshot, read only: the counts belong together, and nothing waits for other writers.
    static const char kParametros[] = {isc_tpb_version3, isc_tpb_concurrency, isc_tpb_read, isc_tpb_wait};
    isc_tr_handle transacao = 0;
    TBlocoDaTransacao bloco{&m_estado->banco, static_cast<int>(sizeof kParametros), kParametros};
    ISC_STATUS_ARRAY status{};
    if (isc_start_multiple(status, &transacao, 1, &bloco) != 0) {
        throw Falha(status);
    }
    // Ends the transaction on every way out, exceptions included. The statements live in inner
    // scopes, so they are dropped first; nothing was written, so a rollback loses nothing.
    struct TDesfazer
    {
        isc_tr_handle* transacao;
        ~TDesfazer()
        {
            ISC_STATUS_ARRAY s{};
            isc_rollback_transaction(s, transacao);
        }
    } desfazer{&transacao};

    QStringList tabelas;
    {
        // Keeps only persistent user tables: no system tables, views, external or temporary ones.
        // A null flag or type counts as 0, and TRIM removes the padding of the catalogue's
        // fixed-width names.
        TConsulta lista(&m_estado->banco, &transacao,
                        QByteArrayLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                          "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL "
                                          "AND COALESCE(RDB$RELATION_TYPE, 0) = 0 ORDER BY 1"),
                        1);
        while (lista.Proxima()) {
            tabelas.append(lista.Linha().Texto(0));
        }
    }
    TContagemDeLinhas contagem;
    for (const QString& tabela : std::as_const(tabelas)) {
        // Checked between tables, so this test does not cut short a count already running.
        if (interromper.load()) {
            throw EInterrompido();
        }
        TConsulta linhas(&m_estado->banco, &transacao, QByteArrayLiteral("SELECT COUNT(*) FROM ") + Identificador(tabela), 1);
        // COUNT(*) gives one row even for an empty table, so a missing row is an error and not a
        // zero.
        if (!linhas.Proxima()) {
            throw EErro(QStringLiteral("O banco do teste de restauração deu uma resposta inesperada."));
        }
        contagem.insert(tabela, linhas.Linha().Inteiro(0));
    }
    return contagem;
}

// Deletes the attached database itself. On success the handle is zeroed so that the destructor
// does not detach again; on failure it stays and is still detached.
void TBancoFirebird::Apagar()
{
    ISC_STATUS_ARRAY status{};
    if (isc_drop_database(status, &m_estado->banco) != 0) {
        throw Falha(status);
    }
    m_estado->banco = 0;
}

void RestaurarNoServidor(const TParametrosDoBackup& parametros, const QString& backup, const QString& banco,
                         const TSinalDeInterrupcao& interromper)
{
    const std::unique_ptr<TConexaoVigiada> vigia = VigiarServidor(parametros.Servidor, interromper);
    // Always throws. A requested stop takes precedence over the server's error, so an interrupted
    // restore is not reported as a failed one.
    const auto falhar = [&](const ISC_STATUS* status) {
        if (interromper.load()) {
            throw EInterrompido();
        }
        throw FalhaPelaVigia(vigia.get(), status);
    };
    TConexaoDeServico conexao(ServidorPelaVigia(vigia.get(), parametros.Servidor), parametros.Usuario, parametros.Senha, vigia.get(),
                              falhar);
    TBloco pedido{isc_action_svc_restore};
    // Both paths are opened by the server process, so they must be valid on its machine and within
    // its permissions.
    pedido.Texto2(isc_spb_bkp_file, Texto8Bits(QDir::toNativeSeparators(backup)), "arquivo");
    pedido.Texto2(isc_spb_dbname, Texto8Bits(QDir::toNativeSeparators(banco)), "banco de dados");
    // Never over an existing database.
    pedido.Inteiro4(isc_spb_options, isc_spb_res_create);
    ISC_STATUS_ARRAY status{};
    {
        const TConexaoVigiada::TChamada chamada(vigia.get());
        if (isc_service_start(status, conexao.Servico(), nullptr, pedido.Tamanho(), pedido.Dados()) != 0) {
            falhar(status);
        }
    }
    // The limit covers the whole restore, counted from the moment the server accepted the request.
    const QDeadlineTimer prazo(TServicoDeBackupFirebird::kTempoLimiteDoBackup);
    // Each question waits at most a second, so a request to stop is seen promptly.
    std::array<char, 7> envio{isc_info_svc_timeout, 4, 0, TServicoDeBackupFirebird::kIntervaloDeConsultaSegundos, 0, 0, 0};
    char pergunta[] = {isc_info_svc_to_eof};
    std::vector<char> resposta(4096);
    for (;;) {
        if (interromper.load()) {
            throw EInterrompido();
        }
        if (prazo.hasExpired()) {
            throw EErro(QStringLiteral("O teste de restauração do backup não terminou no tempo limite."));
        }
        TSinais::Reafirmar();
        const TConexaoVigiada::TChamada chamada(vigia.get());
        if (isc_service_query(status, conexao.Servico(), nullptr, static_cast<unsigned short>(envio.size()), envio.data(),
                              sizeof(pergunta), pergunta, static_cast<unsigned short>(resposta.size()), resposta.data()) != 0) {
            // A restore that ended with an error reports it here.
            falhar(status);
        }
        // The only normal way out: a successful query alone means the restore is still running
        // until the answer says it ended.
        if (LerResposta(resposta).terminou) {
            return;
        }
    }
}
