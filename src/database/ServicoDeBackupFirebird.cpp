#include "ServicoDeBackupFirebird.h"

#include "BackupBancoDeDados.h"
#include "ConexaoVigiada.h"
#include "ServicosFirebird.h"

#include "formatos/Codificacao1252.h"
#include "support/Sinais.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <ibase.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace TServicosFirebird;

// The server hands the backup over through a small buffer of its own and makes no progress
// while nobody asks for the next piece: a thread of its own keeps asking while the caller
// deflates, and a few pieces wait here for the caller, so both sides work at once.
struct TServicoDeBackupFirebird::TEstado
{
    TEstado(const TParametrosDoBackup& parametros, const TSinalDeInterrupcao& sinal, std::chrono::milliseconds tempoLimite)
        : interromper(sinal), prazo(tempoLimite), vigia(VigiarServidor(parametros.Servidor, sinal)),
          conexao(ServidorPelaVigia(vigia.get(), parametros.Servidor), parametros.Usuario,
                  parametros.Senha, vigia.get(), [this](const ISC_STATUS* status) { Falhar(status); })
    {
    }

    // A call cut short by the program ending is no failure of the server; one the relay cut
    // because the server went silent or could not be reached says so.
    [[noreturn]] void Falhar(const ISC_STATUS* status) const
    {
        if (interromper.load()) {
            throw EInterrompido();
        }
        throw FalhaPelaVigia(vigia.get(), status);
    }

    // An answer this size comes back fastest from the server here; the largest one the API takes
    // comes back several times slower.
    static constexpr std::size_t kResposta = 32 * 1024;
    // Pieces waiting for the caller: a bound on the memory, whatever the database's size.
    static constexpr std::size_t kPecasAguardando = 8;

    const TSinalDeInterrupcao& interromper;
    const QDeadlineTimer prazo;
    // Before the connection, which it outlives.
    std::unique_ptr<TConexaoVigiada> vigia;
    TConexaoDeServico conexao;

    std::mutex trava;
    std::condition_variable mudou;
    std::deque<std::vector<char>> pecas;
    bool terminou = false;
    bool parar = false;
    std::exception_ptr falha;
    std::thread leitor;

    // Read by the caller only.
    std::vector<char> atual;
    std::size_t posicao = 0;

    void Buscar() noexcept
    {
        try {
            // Each question waits at most a second for the service's output, so a request to
            // stop is seen promptly and the whole wait has an end. The wait goes as a counted value.
            std::array<char, 7> envio{isc_info_svc_timeout, 4, 0, kIntervaloDeConsultaSegundos, 0, 0, 0};
            static_assert(kIntervaloDeConsultaSegundos > 0 && kIntervaloDeConsultaSegundos < 128);
            char pergunta[] = {isc_info_svc_to_eof};
            std::vector<char> resposta(kResposta);
            for (;;) {
                {
                    std::unique_lock<std::mutex> bloqueio(trava);
                    mudou.wait(bloqueio, [this] { return parar || pecas.size() < kPecasAguardando; });
                    if (parar) {
                        return;
                    }
                }
                if (interromper.load()) {
                    throw EInterrompido();
                }
                if (prazo.hasExpired()) {
                    throw EErro(QStringLiteral("O backup do banco de dados não terminou no tempo limite."));
                }
                TSinais::Reafirmar();
                ISC_STATUS_ARRAY status{};
                const TConexaoVigiada::TChamada chamada(vigia.get());
                if (isc_service_query(status, conexao.Servico(), nullptr, static_cast<unsigned short>(envio.size()), envio.data(),
                                      sizeof(pergunta), pergunta, static_cast<unsigned short>(resposta.size()), resposta.data()) != 0) {
                    // A service that ended with an error reports it here.
                    Falhar(status);
                }
                const TPedaco pedaco = LerResposta(resposta);
                std::lock_guard<std::mutex> bloqueio(trava);
                if (pedaco.tamanho > 0) {
                    pecas.emplace_back(pedaco.dados, pedaco.dados + pedaco.tamanho);
                }
                terminou = pedaco.terminou;
                mudou.notify_all();
                if (terminou) {
                    return;
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> bloqueio(trava);
            falha = std::current_exception();
            mudou.notify_all();
        }
    }

    void Parar() noexcept
    {
        {
            std::lock_guard<std::mutex> bloqueio(trava);
            parar = true;
        }
        mudou.notify_all();
        // At most one question under way, which the server answers within a second; one it
        // leaves unanswered ends once the relay cuts the connection, and a backup not read to
        // its end is given up anyway.
        if (leitor.joinable()) {
            if (vigia) {
                std::lock_guard<std::mutex> bloqueio(trava);
                if (!terminou) {
                    vigia->Cortar();
                }
            }
            leitor.join();
        }
    }
};

TServicoDeBackupFirebird::TServicoDeBackupFirebird(const TParametrosDoBackup& parametros, const TSinalDeInterrupcao& interromper,
                                                   std::chrono::milliseconds tempoLimite)
    : m_estado(std::make_unique<TEstado>(parametros, interromper, tempoLimite))
{
    // "stdout" as the backup file has the server send the file to this side instead of writing it.
    const bool paraEsteLado = parametros.Arquivo.isEmpty();
    TBloco pedido{isc_action_svc_backup};
    pedido.Texto2(isc_spb_dbname, Texto8Bits(QDir::toNativeSeparators(parametros.BancoDeDados)), "banco de dados");
    pedido.Texto2(isc_spb_bkp_file,
                  paraEsteLado ? QByteArrayLiteral("stdout") : Texto8Bits(QDir::toNativeSeparators(parametros.Arquivo)), "arquivo");
    ISC_STATUS_ARRAY status{};
    const TConexaoVigiada::TChamada chamada(m_estado->vigia.get());
    if (isc_service_start(status, m_estado->conexao.Servico(), nullptr, pedido.Tamanho(), pedido.Dados()) != 0) {
        m_estado->Falhar(status);
    }
    if (paraEsteLado) {
        m_estado->leitor = std::thread([estado = m_estado.get()] { estado->Buscar(); });
    }
}

bool TServicoDeBackupFirebird::EmAndamento()
{
    TEstado& e = *m_estado;
    if (e.interromper.load()) {
        throw EInterrompido();
    }
    if (e.prazo.hasExpired()) {
        throw EErro(QStringLiteral("O backup do banco de dados não terminou no tempo limite."));
    }
    TSinais::Reafirmar();
    char pergunta[] = {isc_info_svc_running};
    std::array<char, 16> resposta{};
    ISC_STATUS_ARRAY status{};
    const TConexaoVigiada::TChamada chamada(e.vigia.get());
    if (isc_service_query(status, e.conexao.Servico(), nullptr, 0, nullptr, sizeof(pergunta), pergunta,
                          static_cast<unsigned short>(resposta.size()), resposta.data()) != 0) {
        // A service that ended with an error reports it here.
        e.Falhar(status);
    }
    if (resposta[0] != isc_info_svc_running) {
        throw EErro(QStringLiteral("O serviço de backup deu uma resposta inválida."));
    }
    return isc_vax_integer(resposta.data() + 1, 4) != 0;
}

std::chrono::milliseconds& TServicoDeBackupFirebird::TempoSemResposta()
{
    static std::chrono::milliseconds tempo{std::chrono::seconds(kTempoSemRespostaSegundos)};
    return tempo;
}

// The connection leaves only after the thread asking on it has ended.
TServicoDeBackupFirebird::~TServicoDeBackupFirebird() { m_estado->Parar(); }

qint64 TServicoDeBackupFirebird::Ler(char* destino, qint64 maximo)
{
    TEstado& e = *m_estado;
    if (e.posicao == e.atual.size()) {
        std::unique_lock<std::mutex> bloqueio(e.trava);
        for (;;) {
            // A failure counts before anything still waiting: that backup is worth nothing.
            if (e.falha) {
                std::rethrow_exception(e.falha);
            }
            if (!e.pecas.empty()) {
                e.atual = std::move(e.pecas.front());
                e.pecas.pop_front();
                e.posicao = 0;
                e.mudou.notify_all();
                break;
            }
            if (e.terminou) {
                return 0;
            }
            if (e.interromper.load()) {
                throw EInterrompido();
            }
            if (e.prazo.hasExpired()) {
                throw EErro(QStringLiteral("O backup do banco de dados não terminou no tempo limite."));
            }
            e.mudou.wait_for(bloqueio, std::chrono::milliseconds(200));
        }
    }
    const auto n = static_cast<std::size_t>(std::min<qint64>(maximo, static_cast<qint64>(e.atual.size() - e.posicao)));
    std::memcpy(destino, e.atual.data() + e.posicao, n);
    e.posicao += n;
    return static_cast<qint64>(n);
}
