#include "ServicoDeBackupFirebird.h"

#include "support/Codificacao1252.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <ibase.h>

#include <array>
#include <vector>

namespace {

// Texts as the server expects them: the file system's encoding here, the ANSI code page on
// Windows.
QByteArray Texto8Bits(const QString& texto)
{
#ifdef Q_OS_WIN
    return TCodificacao1252::Codificar(texto);
#else
    return QFile::encodeName(texto);
#endif
}

QString Mensagem(const ISC_STATUS* status)
{
    QStringList linhas;
    std::array<char, 1024> linha{};
    const ISC_STATUS* vetor = status;
    while (fb_interpret(linha.data(), static_cast<unsigned int>(linha.size()), &vetor) > 0) {
#ifdef Q_OS_WIN
        linhas.append(TCodificacao1252::Decodificar(QByteArray(linha.data())));
#else
        linhas.append(QString::fromLocal8Bit(linha.data()));
#endif
    }
    if (linhas.isEmpty()) {
        linhas.append(QStringLiteral("O servidor do banco de dados informou um erro sem mensagem (%1).").arg(status[1]));
    }
    return linhas.join(QStringLiteral("\r\n"));
}

// Parameter blocks: the attachment's items carry a one-byte length, the request's two bytes.
class TBloco
{
public:
    explicit TBloco(std::initializer_list<char> inicio) : m_bytes(inicio) {}

    void Texto1(char item, const QByteArray& valor, const char* nome)
    {
        if (valor.size() > 255) {
            throw EErro(QStringLiteral("O parâmetro %1 do backup é longo demais.").arg(QLatin1String(nome)));
        }
        m_bytes.push_back(item);
        m_bytes.push_back(static_cast<char>(valor.size()));
        m_bytes.insert(m_bytes.end(), valor.begin(), valor.end());
    }

    void Texto2(char item, const QByteArray& valor, const char* nome)
    {
        if (valor.size() > 0xFFFF) {
            throw EErro(QStringLiteral("O parâmetro %1 do backup é longo demais.").arg(QLatin1String(nome)));
        }
        m_bytes.push_back(item);
        m_bytes.push_back(static_cast<char>(valor.size() & 0xFF));
        m_bytes.push_back(static_cast<char>((valor.size() >> 8) & 0xFF));
        m_bytes.insert(m_bytes.end(), valor.begin(), valor.end());
    }

    // The attachment's numbers carry their length like its texts; the query's do not.
    void Inteiro4ComTamanho(char item, quint32 valor)
    {
        m_bytes.push_back(item);
        m_bytes.push_back(4);
        Numero(valor);
    }

    void Inteiro4(char item, quint32 valor)
    {
        m_bytes.push_back(item);
        Numero(valor);
    }

    void Numero(quint32 valor)
    {
        for (int i = 0; i < 4; ++i) {
            m_bytes.push_back(static_cast<char>((valor >> (8 * i)) & 0xFF));
        }
    }

    unsigned short Tamanho() const
    {
        if (m_bytes.size() > 0xFFFF) {
            throw EErro(QStringLiteral("Os parâmetros do backup são longos demais."));
        }
        return static_cast<unsigned short>(m_bytes.size());
    }
    char* Dados() { return m_bytes.data(); }

    // The attachment block carries the password.
    ~TBloco() { std::fill(m_bytes.begin(), m_bytes.end(), '\0'); }

private:
    std::vector<char> m_bytes;
};

class TConexaoDeServico
{
public:
    explicit TConexaoDeServico(const QString& servidor, const QString& usuario, const QString& senha)
    {
        TBloco bloco{isc_spb_version, isc_spb_current_version};
        bloco.Texto1(isc_spb_user_name, Texto8Bits(usuario), "usuário");
        bloco.Texto1(isc_spb_password, Texto8Bits(senha), "senha");
        bloco.Inteiro4ComTamanho(isc_spb_connect_timeout, TServicoDeBackupFirebird::kTempoLimiteDeConexaoSegundos);
        const QByteArray nome = Texto8Bits(servidor) + QByteArrayLiteral(":service_mgr");
        ISC_STATUS_ARRAY status{};
        if (isc_service_attach(status, 0, nome.constData(), &m_servico, bloco.Tamanho(), bloco.Dados()) != 0) {
            m_servico = 0;
            throw EErro(Mensagem(status));
        }
    }
    ~TConexaoDeServico()
    {
        if (m_servico != 0) {
            ISC_STATUS_ARRAY status{};
            isc_service_detach(status, &m_servico);
        }
    }
    TConexaoDeServico(const TConexaoDeServico&) = delete;
    TConexaoDeServico& operator=(const TConexaoDeServico&) = delete;

    isc_svc_handle* Servico() { return &m_servico; }

private:
    isc_svc_handle m_servico = 0;
};

// One answer to "what has the service written since?": true while the service is still running.
// The server answers with an empty line and nothing else once the service has ended.
bool ServicoEmAndamento(const std::array<char, 2048>& resposta)
{
    const char* p = resposta.data();
    const char* const fim = p + resposta.size();
    bool linhaVazia = false;
    bool aguardando = false;
    while (p < fim && *p != isc_info_end) {
        const char item = *p++;
        switch (item) {
        case isc_info_svc_line: {
            if (fim - p < 2) {
                throw EErro(QStringLiteral("O serviço de backup deu uma resposta inválida."));
            }
            const auto tamanho = static_cast<ISC_LONG>(isc_vax_integer(p, 2));
            p += 2;
            if (tamanho < 0 || tamanho > fim - p) {
                throw EErro(QStringLiteral("O serviço de backup deu uma resposta inválida."));
            }
            linhaVazia = tamanho == 0;
            p += tamanho;
            break;
        }
        case isc_info_svc_timeout:
        case isc_info_data_not_ready:
        case isc_info_truncated:
            aguardando = true;
            break;
        default:
            throw EErro(QStringLiteral("O serviço de backup deu uma resposta inválida."));
        }
    }
    if (p >= fim) {
        throw EErro(QStringLiteral("O serviço de backup deu uma resposta inválida."));
    }
    return aguardando || !linhaVazia;
}

} // namespace

void TServicoDeBackupFirebird::Executar(const TParametrosDoBackup& parametros, const TSinalDeInterrupcao& interromper,
                                        std::chrono::milliseconds tempoLimite)
{
    TConexaoDeServico conexao(parametros.Servidor, parametros.Usuario, parametros.Senha);

    TBloco pedido{isc_action_svc_backup};
    pedido.Texto2(isc_spb_dbname, Texto8Bits(QDir::toNativeSeparators(parametros.BancoDeDados)), "banco de dados");
    pedido.Texto2(isc_spb_bkp_file, Texto8Bits(QDir::toNativeSeparators(parametros.Arquivo)), "arquivo");
    ISC_STATUS_ARRAY status{};
    if (isc_service_start(status, conexao.Servico(), nullptr, pedido.Tamanho(), pedido.Dados()) != 0) {
        throw EErro(Mensagem(status));
    }

    // Each question waits at most a second for the service's output, so a request to stop is
    // seen promptly and the whole wait has an end.
    const QDeadlineTimer prazo(tempoLimite);
    TBloco consulta{};
    consulta.Inteiro4(isc_info_svc_timeout, kIntervaloDeConsultaSegundos);
    char pergunta[] = {isc_info_svc_line};
    std::array<char, 2048> resposta{};
    for (;;) {
        if (interromper.load()) {
            throw EInterrompido();
        }
        if (prazo.hasExpired()) {
            throw EErro(QStringLiteral("O backup do banco de dados não terminou no tempo limite."));
        }
        resposta.fill('\0');
        if (isc_service_query(status, conexao.Servico(), nullptr, consulta.Tamanho(), consulta.Dados(), sizeof(pergunta),
                              pergunta, static_cast<unsigned short>(resposta.size()), resposta.data()) != 0) {
            // A service that ended with an error reports it here.
            throw EErro(Mensagem(status));
        }
        if (!ServicoEmAndamento(resposta)) {
            return;
        }
    }
}
