#pragma once

// What the backup and the restore test share of the client library's services API: the
// parameter blocks, the connection to the service manager, the server's messages in the user's
// words, and the reading of the service's answers. Only this folder's sources include it.

#include "BackupBancoDeDados.h"
#include "ConexaoVigiada.h"
#include "Interrupcao.h"
#include "ServicoDeBackupFirebird.h"

#include "formatos/Codificacao1252.h"
#include "support/Sinais.h"

#include <QFile>
#include <QStringList>

#include <ibase.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace TServicosFirebird {

// Texts as the server expects them: the file system's encoding here, the ANSI code page on
// Windows.
inline QByteArray Texto8Bits(const QString& texto)
{
#ifdef Q_OS_WIN
    return TCodificacao1252::Codificar(texto);
#else
    return QFile::encodeName(texto);
#endif
}

inline QString Mensagem(const ISC_STATUS* status)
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

inline QString T(const char16_t* texto) { return QString::fromUtf16(texto); }

// The status's error codes and the system's error numbers in it.
struct TCodigos
{
    std::vector<ISC_STATUS> erros;
    std::vector<ISC_STATUS> sistema;

    bool Tem(ISC_STATUS codigo) const { return std::find(erros.begin(), erros.end(), codigo) != erros.end(); }
    bool Sistema(ISC_STATUS codigo) const { return std::find(sistema.begin(), sistema.end(), codigo) != sistema.end(); }
};

inline TCodigos Codigos(const ISC_STATUS* status)
{
    TCodigos codigos;
    // A vector of (kind, value) pairs; a counted string takes two values. Bounded, as the array is.
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        const ISC_STATUS tipo = status[i];
        if (tipo == isc_arg_gds || tipo == isc_arg_warning) {
            codigos.erros.push_back(status[i + 1]);
        } else if (tipo == isc_arg_unix || tipo == isc_arg_win32) {
            codigos.sistema.push_back(status[i + 1]);
        }
        i += tipo == isc_arg_cstring ? 3 : 2;
    }
    return codigos;
}

// The common failures in the user's words; the client's own text, with its code, goes to the log.
inline EFalhaDoBackup Falha(const ISC_STATUS* status)
{
    const QString doCliente = Mensagem(status);
    const TCodigos codigos = Codigos(status);
    const QString detalhe = QStringLiteral("%1 (código %2)").arg(doCliente).arg(status[1]);
    constexpr ISC_STATUS kDiscoCheioWindows = 112;      // ERROR_DISK_FULL
    constexpr ISC_STATUS kDiscoCheioWindowsEscrita = 39; // ERROR_HANDLE_DISK_FULL
    QString mensagem;
    if (codigos.Sistema(ENOSPC) || codigos.Sistema(kDiscoCheioWindows) || codigos.Sistema(kDiscoCheioWindowsEscrita)) {
        mensagem = T(TTextosBackup::kDiscoCheio);
    } else if (codigos.Tem(isc_login)) {
        mensagem = T(TTextosBackup::kLoginRecusado);
    } else if (codigos.Tem(isc_network_error) || codigos.Tem(isc_net_connect_err) || codigos.Tem(isc_net_lookup_err) ||
               codigos.Tem(isc_net_read_err) || codigos.Tem(isc_conn_lost)) {
        mensagem = T(TTextosBackup::kServidorInacessivel);
    } else if (codigos.Tem(isc_io_error) && (codigos.Tem(isc_io_open_err) || codigos.Sistema(ENOENT)) &&
               !codigos.Tem(isc_io_create_err) && !codigos.Tem(isc_io_write_err)) {
        mensagem = T(TTextosBackup::kBancoNaoEncontrado);
    } else if (codigos.Tem(isc_io_error) && (codigos.Tem(isc_io_create_err) || codigos.Tem(isc_io_write_err))) {
        mensagem = T(TTextosBackup::kArquivoNaoGravado);
    } else if (codigos.Tem(isc_random) && doCliente.startsWith(QStringLiteral("A biblioteca do cliente Firebird"))) {
        // The program's own text, when the client library is missing (Windows).
        mensagem = doCliente;
    } else {
        mensagem = T(TTextosBackup::kErroDoServidor);
    }
    return EFalhaDoBackup(mensagem, detalhe);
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

    // The request's options: a number without a length.
    void Inteiro4(char item, quint32 valor)
    {
        m_bytes.push_back(item);
        Numero(valor);
    }

    // The attachment's numbers carry their length like its texts.
    void Inteiro4ComTamanho(char item, quint32 valor)
    {
        m_bytes.push_back(item);
        m_bytes.push_back(4);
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

// The client installs its own handlers of the end signals the first time it is called, and
// those neither end the program nor let it end. A call that fails at once, without any network,
// has it do that before the first real connection, whose wait (up to its time-out) must still
// hear a request to end; the program's routing then goes back in place.
inline void IniciarOCliente()
{
    static std::once_flag uma;
    std::call_once(uma, [] {
        ISC_STATUS_ARRAY status{};
        isc_svc_handle servico = 0;
        char bloco[] = {isc_spb_version, isc_spb_current_version};
        if (isc_service_attach(status, 0, "", &servico, sizeof bloco, bloco) == 0) {
            isc_service_detach(status, &servico);
        }
        TSinais::Reafirmar();
    });
}

// The server's host and port as the client reads `Server`: "host", "host/port" or "host/service";
// nothing when the service is one only the system's service names tell.
inline std::optional<std::pair<QString, quint16>> Destino(const QString& servidor)
{
    constexpr quint16 kPortaPadrao = 3050;
    QString host = servidor.trimmed();
    quint16 porta = kPortaPadrao;
    if (const qsizetype barra = host.lastIndexOf(QLatin1Char('/')); barra >= 0) {
        const QString servico = host.mid(barra + 1).trimmed();
        host = host.left(barra).trimmed();
        bool numero = false;
        const uint valor = servico.toUInt(&numero);
        if (numero && valor > 0 && valor <= 0xFFFF) {
            porta = static_cast<quint16>(valor);
        } else if (servico.compare(QStringLiteral("gds_db"), Qt::CaseInsensitive) != 0) {
            return std::nullopt;
        }
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return std::make_pair(host, porta);
}

using TFalhar = std::function<void(const ISC_STATUS*)>;

class TConexaoDeServico
{
public:
    // `falhar` raises what a failed call means.
    TConexaoDeServico(const QString& servidor, const QString& usuario, const QString& senha, TConexaoVigiada* vigia = nullptr,
                      const TFalhar& falhar = {})
        : m_vigia(vigia)
    {
        TBloco bloco{isc_spb_version, isc_spb_current_version};
        bloco.Texto1(isc_spb_user_name, Texto8Bits(usuario), "usuário");
        bloco.Texto1(isc_spb_password, Texto8Bits(senha), "senha");
        bloco.Inteiro4ComTamanho(isc_spb_connect_timeout, TServicoDeBackupFirebird::kTempoLimiteDeConexaoSegundos);
        const QByteArray nome = Texto8Bits(servidor) + QByteArrayLiteral(":service_mgr");
        IniciarOCliente();
        ISC_STATUS_ARRAY status{};
        ISC_STATUS falhou = 0;
        {
            const TConexaoVigiada::TChamada chamada(m_vigia);
            falhou = isc_service_attach(status, 0, nome.constData(), &m_servico, bloco.Tamanho(), bloco.Dados());
        }
        // The client installs its own handlers of the end signals as it starts; the program's
        // quit must still hear them.
        TSinais::Reafirmar();
        if (falhou != 0) {
            m_servico = 0;
            if (falhar) {
                falhar(status);
            }
            throw Falha(status);
        }
    }
    ~TConexaoDeServico()
    {
        if (m_servico != 0) {
            const TConexaoVigiada::TChamada chamada(m_vigia);
            ISC_STATUS_ARRAY status{};
            isc_service_detach(status, &m_servico);
        }
        TSinais::Reafirmar();
    }
    TConexaoDeServico(const TConexaoDeServico&) = delete;
    TConexaoDeServico& operator=(const TConexaoDeServico&) = delete;

    isc_svc_handle* Servico() { return &m_servico; }

private:
    TConexaoVigiada* m_vigia;
    isc_svc_handle m_servico = 0;
};

// A relay of our own between the client and the server at `servidor` (see TConexaoVigiada), so
// that no call of the client outlives a quit or a silent server; nothing when the address is one
// only the system's service names tell, or the relay could not listen (the client then goes
// straight to the server, as before).
inline std::unique_ptr<TConexaoVigiada> VigiarServidor(const QString& servidor, const TSinalDeInterrupcao& interromper,
                                                      std::chrono::milliseconds semResposta = TServicoDeBackupFirebird::TempoSemResposta())
{
    const auto destino = Destino(servidor);
    if (!destino) {
        return nullptr;
    }
    auto vigia = std::make_unique<TConexaoVigiada>(destino->first, destino->second, interromper,
                                                   std::chrono::seconds(TServicoDeBackupFirebird::kTempoLimiteDeConexaoSegundos),
                                                   semResposta);
    return vigia->Porta() != 0 ? std::move(vigia) : nullptr;
}

// The `Server` the client is given: the relay's, when there is one.
inline QString ServidorPelaVigia(const TConexaoVigiada* vigia, const QString& servidor)
{
    return vigia != nullptr ? QStringLiteral("127.0.0.1/%1").arg(vigia->Porta()) : servidor;
}

// A call the relay cut because the server went silent or could not be reached says so; any
// other failure is the server's own.
inline EFalhaDoBackup FalhaPelaVigia(const TConexaoVigiada* vigia, const ISC_STATUS* status)
{
    const QString motivo = vigia != nullptr ? vigia->Motivo() : QString();
    if (!motivo.isEmpty()) {
        return EFalhaDoBackup(T(TTextosBackup::kServidorInacessivel), motivo + QStringLiteral("; ") + Falha(status).Detalhe());
    }
    return Falha(status);
}

// One answer to "what more of the backup file is there?". The server sends the file in pieces

// One answer to "what more of the backup file is there?". The server sends the file in pieces
// and, once the service has ended and everything was sent, an empty piece with nothing after it.
struct TPedaco
{
    const char* dados = nullptr;
    qint64 tamanho = 0;
    bool terminou = false;
};

inline TPedaco LerResposta(const std::vector<char>& resposta)
{
    const auto invalida = [] { return EErro(QStringLiteral("O serviço de backup deu uma resposta inválida.")); };
    const char* p = resposta.data();
    const char* const fim = p + resposta.size();
    TPedaco pedaco;
    bool recebeu = false;
    bool aguardando = false;
    while (p < fim && *p != isc_info_end) {
        const char item = *p++;
        switch (item) {
        case isc_info_svc_to_eof: {
            if (recebeu || fim - p < 2) {
                throw invalida();
            }
            const auto tamanho = static_cast<qint64>(static_cast<unsigned char>(p[0])) |
                                 (static_cast<qint64>(static_cast<unsigned char>(p[1])) << 8);
            p += 2;
            if (tamanho > fim - p) {
                throw invalida();
            }
            pedaco.dados = p;
            pedaco.tamanho = tamanho;
            recebeu = true;
            p += tamanho;
            break;
        }
        // More is coming: the answer was full, or the service had nothing new within the wait.
        case isc_info_truncated:
        case isc_info_svc_timeout:
        case isc_info_data_not_ready:
            aguardando = true;
            break;
        default:
            throw invalida();
        }
    }
    if (p >= fim || !recebeu) {
        throw invalida();
    }
    pedaco.terminou = pedaco.tamanho == 0 && !aguardando;
    return pedaco;
}

} // namespace TServicosFirebird
