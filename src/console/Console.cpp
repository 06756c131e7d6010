#include "Console.h"

#include "ProgressoNoConsole.h"
#include "SaidaDoConsole.h"

#include "app/ArquivoIniLogin.h"
#include "app/ExecucaoNaPasta.h"
#include "database/BackupBancoDeDados.h"
#include "database/BancoDeDados.h"
#include "download/AmbienteZentraWeb.h"
#include "download/BaixarArquivos.h"
#include "download/Historico.h"
#include "download/Instalacao.h"
#include "download/TextosDownload.h"
#include "instalacoes/ExecucaoDeDownload.h"
#include "instalacoes/Instalacoes.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"
#include "support/Encerramento.h"
#include "support/Excecoes.h"
#include "support/Log.h"
#include "support/Mensagens.h"
#include "support/Pastas.h"
#include "support/Relogio.h"
#include "webservices/Servicos.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <memory>

namespace {

QString T(const char16_t* texto) { return QString::fromUtf16(texto); }

// Set from a signal handler: lock-free, and nothing else happens there.
std::atomic<bool> g_interrompido{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A command's end with its exit code and what to tell the user.
struct TFimDoComando
{
    int codigo;
    QString mensagem;
};

void Registrar(const QString& texto) { TLog::SalvarSemFalhar(QStringLiteral("Console: ") + texto); }

// Runs `trabalho` on the shared task pool while this thread watches for Ctrl-C, which calls
// `interromper` once (and asks every web request to end). The work's exception reaches the caller.
void ExecutarVigiando(const std::function<void()>& trabalho, const std::function<void()>& interromper = {})
{
    std::exception_ptr falha;
    QFuture<void> tarefa = QtConcurrent::run([&trabalho, &falha] {
        try {
            trabalho();
        } catch (...) {
            falha = std::current_exception();
        }
    });
    bool avisado = false;
    while (!tarefa.isFinished()) {
        if (g_interrompido.load() && !avisado) {
            avisado = true;
            if (interromper) {
                interromper();
            }
            TEncerramento::Solicitar();
        }
        QThread::msleep(50);
    }
    tarefa.waitForFinished();
    if (falha) {
        std::rethrow_exception(falha);
    }
}

// The kind of failure, never its wording, decides: a disk that fills up during a download is not
// the server's fault.
int CodigoDaFalha(TTipoDeFalha tipo)
{
    switch (tipo) {
    case TTipoDeFalha::Servidor:
        return TCodigoDeSaida::kServidorInacessivel;
    case TTipoDeFalha::Geral:
        break;
    }
    return TCodigoDeSaida::kFalhaNaEtapa;
}

void VerificarInterrupcao()
{
    if (g_interrompido.load()) {
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, T(TTextosConsole::kInterrompido)};
    }
}

// The boxes the engine would put in front of a user: printed, and answered as a user who is not
// there would answer them. The open-programs box is answered by --aguardar.
class TApresentadorDoConsole final : public IApresentadorDeMensagens
{
public:
    TApresentadorDoConsole(TSaidaDoConsole& saida, std::optional<int> aguardarSegundos)
        : m_saida(saida), m_aguardarSegundos(aguardarSegundos)
    {
    }

    int Apresentar(const QString& texto, const QString& /*titulo*/, TTipoMensagem tipo) override
    {
        if (tipo == TTipoMensagem::AvisoRepetir && texto == T(TTextosInstalacao::kSistemasAbertos)) {
            return SistemasAbertos();
        }
        // The run's general failure notice says nothing a console user can act on; the command
        // prints the reason instead.
        if (texto == T(TTextosDownload::kAvisoDeFalha)) {
            return RespostaNegativa(tipo);
        }
        m_saida.Erro(texto);
        return RespostaNegativa(tipo);
    }

    bool SistemasAbertosRecusados() const { return m_sistemasAbertos.load(); }

private:
    int SistemasAbertos()
    {
        if (m_aguardarSegundos && !g_interrompido.load()) {
            if (!m_prazo) {
                m_prazo = QDeadlineTimer(static_cast<qint64>(*m_aguardarSegundos) * 1000);
                m_saida.Linha(T(TTextosConsole::kAguardandoSistemas).arg(*m_aguardarSegundos));
            }
            if (!m_prazo->hasExpired()) {
                TEncerramento::Dormir(static_cast<int>(std::min<qint64>(2000, m_prazo->remainingTime())));
                if (!g_interrompido.load()) {
                    return TResposta::Repetir;
                }
            }
        }
        m_sistemasAbertos = true;
        return TResposta::Cancelar;
    }

    TSaidaDoConsole& m_saida;
    std::optional<int> m_aguardarSegundos;
    std::optional<QDeadlineTimer> m_prazo; // only the download task asks
    std::atomic<bool> m_sistemasAbertos{false};
};

class TApresentadorAtivo
{
public:
    explicit TApresentadorAtivo(std::shared_ptr<IApresentadorDeMensagens> apresentador)
        : m_anterior(DefinirApresentadorDeMensagens(std::move(apresentador)))
    {
    }
    ~TApresentadorAtivo() { DefinirApresentadorDeMensagens(m_anterior); }
    TApresentadorAtivo(const TApresentadorAtivo&) = delete;
    TApresentadorAtivo& operator=(const TApresentadorAtivo&) = delete;

private:
    std::shared_ptr<IApresentadorDeMensagens> m_anterior;
};

// The folder's run lock for the whole command; refused while the window or another console runs.
void ObterPasta(TExecucaoNaPasta& execucao)
{
    if (!execucao.Obter()) {
        throw TFimDoComando{TCodigoDeSaida::kPastaOcupada, T(TTextosExecucaoNaPasta::kPastaOcupada)};
    }
}

// The sign-in with the saved login, or the number and password given. The password is never
// printed or logged, nor saved: the console leaves the window's saved login as it found it.
std::shared_ptr<TAutenticacaoRetorno> Entrar(const TOpcoesDoConsole& opcoes)
{
    TArquivoIniLogin arquivo;
    arquivo.CarregarLogin();
    const TLogin& salvo = arquivo.Login();
    const QString numero = opcoes.numero.isEmpty() ? salvo.Numero : opcoes.numero;
    QString senha;
    if (opcoes.senha) {
        senha = *opcoes.senha;
    } else if (const QString ambiente = qEnvironmentVariable("ORBITEL_SENHA"); !ambiente.isEmpty()) {
        senha = ambiente;
    } else if (opcoes.numero.isEmpty() || opcoes.numero == salvo.Numero) {
        senha = salvo.Senha;
    }
    if (numero.trimmed().isEmpty()) {
        throw TFimDoComando{TCodigoDeSaida::kLoginRecusado, T(TTextosConsole::kSemLogin)};
    }
    if (senha.trimmed().isEmpty()) {
        throw TFimDoComando{TCodigoDeSaida::kLoginRecusado, T(TTextosConsole::kSemSenha)};
    }

    std::unique_ptr<TAutenticacaoRetorno> retorno;
    try {
        ExecutarVigiando([&] {
            TAutenticacaoEnvio envio;
            envio.Dados().Empresa = T(TMarca::kSigla);
            envio.Dados().Login = numero;
            envio.Dados().Senha = senha.trimmed();
            retorno = TWebServiceAutenticacao().Login(envio.ToString());
        });
    } catch (const EErro& erro) {
        VerificarInterrupcao();
        const bool recusado = erro.Mensagem() == T(TTextosServicos::kNaoAutenticado);
        Registrar(QStringLiteral("login falhou: ") + erro.Mensagem());
        throw TFimDoComando{recusado ? TCodigoDeSaida::kLoginRecusado : TCodigoDeSaida::kServidorInacessivel, erro.Mensagem()};
    }
    VerificarInterrupcao();
    return std::shared_ptr<TAutenticacaoRetorno>(retorno.release());
}

struct TTabelaCarregada
{
    TTabelaInstalacoes tabela;
    std::shared_ptr<TRetornaVersoes> gerais;
};

// The installations table as the window loads it: the customer's products with their installed
// versions, then the general and the customer's own version lists.
TTabelaCarregada CarregarTabela(const TAutenticacaoRetorno& cliente)
{
    TTabelaCarregada carregada;
    std::shared_ptr<TRetornaVersoes> especificas;
    try {
        ExecutarVigiando([&] {
            carregada.gerais.reset(TWebServiceRetornaVersoes().Retornar(T(TMarca::kEmpresa)).release());
            especificas.reset(
                TWebServiceRetornaVersoes().RetornarVersoesEspecificas(T(TMarca::kEmpresa), cliente.Dados().Numero).release());
        });
    } catch (const std::exception&) {
        VerificarInterrupcao();
        throw TFimDoComando{TCodigoDeSaida::kServidorInacessivel, T(TTextosConsole::kSemVersoes)};
    }
    VerificarInterrupcao();
    if (!carregada.gerais || carregada.gerais->Dados().empty() || !especificas) {
        throw TFimDoComando{TCodigoDeSaida::kServidorInacessivel, T(TTextosConsole::kSemVersoes)};
    }
    carregada.tabela = CarregarSistemasDoCliente(cliente.Dados(), TAmbienteZentraWeb::Validar(),
                                                 [](const QString& sigla) { return TArquivo::Versao(sigla, QString()); });
    carregada.tabela.AplicarVersoes(*carregada.gerais, false);
    carregada.tabela.AplicarVersoes(*especificas, true);
    return carregada;
}

bool Desatualizado(const TRegistroInstalacao& registro)
{
    return !registro.VersaoServidor.isEmpty() && TComparacaoDeVersoes::Menor(registro.VersaoCliente, registro.VersaoServidor);
}

QString Situacao(const TRegistroInstalacao& registro)
{
    if (registro.VersaoServidor.isEmpty()) {
        return QStringLiteral("Sem versão publicada");
    }
    if (registro.VersaoCliente.trimmed() == T(TArquivo::kSemVersao)) {
        return QStringLiteral("Não instalado");
    }
    return Desatualizado(registro) ? QStringLiteral("Desatualizado") : QStringLiteral("Atualizado");
}

// Columns padded to their widest cell; the last one is not padded.
QStringList Tabela(const QStringList& cabecalho, const std::vector<QStringList>& linhas)
{
    std::vector<qsizetype> larguras(static_cast<std::size_t>(cabecalho.size()), 0);
    const auto medir = [&](const QStringList& linha) {
        for (qsizetype i = 0; i < linha.size() && i < cabecalho.size(); ++i) {
            larguras[static_cast<std::size_t>(i)] = std::max(larguras[static_cast<std::size_t>(i)], linha[i].size());
        }
    };
    medir(cabecalho);
    for (const QStringList& linha : linhas) {
        medir(linha);
    }
    const auto formatar = [&](const QStringList& linha) {
        QString texto;
        for (qsizetype i = 0; i < linha.size() && i < cabecalho.size(); ++i) {
            if (i + 1 == cabecalho.size()) {
                texto += linha[i];
            } else {
                texto += linha[i].leftJustified(larguras[static_cast<std::size_t>(i)]) + QStringLiteral("  ");
            }
        }
        return texto;
    };
    QStringList saida{formatar(cabecalho)};
    for (const QStringList& linha : linhas) {
        saida << formatar(linha);
    }
    return saida;
}

QString Tamanho(qint64 bytes)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

std::optional<int> Inteiro(const QString& texto, int minimo, int maximo)
{
    bool ok = false;
    const int valor = texto.toInt(&ok);
    if (!ok || valor < minimo || valor > maximo) {
        return std::nullopt;
    }
    return valor;
}

} // namespace

TOpcoesDoConsole TOpcoesDoConsole::Ler(const QStringList& argumentos, QString& erro)
{
    TOpcoesDoConsole opcoes;
    erro.clear();
    QStringList posicionais;
    bool soPosicionais = false;
    QStringList usadas;
    for (qsizetype i = 0; i < argumentos.size() && erro.isEmpty(); ++i) {
        const QString& argumento = argumentos[i];
        if (soPosicionais || !argumento.startsWith(QLatin1Char('-')) || argumento == QStringLiteral("-")) {
            posicionais << argumento;
            continue;
        }
        if (argumento == QStringLiteral("--")) {
            soPosicionais = true;
            continue;
        }
        if (argumento == QStringLiteral("-h") || argumento == QStringLiteral("--help") || argumento == QStringLiteral("--ajuda")) {
            opcoes.ajuda = true;
            continue;
        }
        const qsizetype igual = argumento.indexOf(QLatin1Char('='));
        // Only the option's name ever goes into a message: its value may be a password.
        const QString nome = igual < 0 ? argumento : argumento.left(igual);
        std::optional<QString> valor;
        if (igual >= 0) {
            valor = argumento.mid(igual + 1);
        }
        const auto exigirValor = [&]() -> std::optional<QString> {
            if (!valor) {
                if (i + 1 >= argumentos.size()) {
                    erro = QStringLiteral("A opção %1 precisa de um valor.").arg(nome);
                    return std::nullopt;
                }
                valor = argumentos[++i];
            }
            if (valor->trimmed().isEmpty()) {
                erro = QStringLiteral("A opção %1 precisa de um valor.").arg(nome);
                return std::nullopt;
            }
            return valor;
        };
        if (nome == QStringLiteral("--numero")) {
            if (const auto v = exigirValor()) {
                opcoes.numero = v->trimmed();
            }
        } else if (nome == QStringLiteral("--senha")) {
            if (const auto v = exigirValor()) {
                opcoes.senha = *v;
            }
        } else if (nome == QStringLiteral("--aguardar")) {
            // "--aguardar 300" as well as "--aguardar=300": a number after it is its value, since
            // no module code is made of digits.
            if (!valor && i + 1 < argumentos.size() && !argumentos[i + 1].isEmpty() &&
                std::all_of(argumentos[i + 1].begin(), argumentos[i + 1].end(),
                            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
                valor = argumentos[++i];
            }
            if (!valor) {
                opcoes.aguardarSegundos = kAguardarPadraoSegundos;
            } else if (const auto segundos = Inteiro(*valor, 1, kAguardarMaximoSegundos)) {
                opcoes.aguardarSegundos = segundos;
            } else {
                erro = QStringLiteral("--aguardar aceita de 1 a %1 segundos.").arg(kAguardarMaximoSegundos);
            }
        } else if (nome == QStringLiteral("--limite")) {
            if (const auto v = exigirValor()) {
                if (const auto limite = Inteiro(*v, 1, std::numeric_limits<int>::max())) {
                    opcoes.limite = limite;
                } else {
                    erro = QStringLiteral("--limite precisa de um número inteiro maior que zero.");
                }
            }
        } else {
            erro = QStringLiteral("Opção desconhecida: %1").arg(nome);
        }
        if (erro.isEmpty()) {
            usadas << nome;
        }
    }
    if (!erro.isEmpty() || opcoes.ajuda) {
        return opcoes;
    }
    if (posicionais.isEmpty()) {
        erro = QStringLiteral("Nenhum comando informado.");
        return opcoes;
    }
    opcoes.comando = posicionais.takeFirst();
    opcoes.argumentos = posicionais;

    QStringList aceitas;
    qsizetype maximoDeArgumentos = 0;
    if (opcoes.comando == QStringLiteral("status")) {
        aceitas = {QStringLiteral("--numero"), QStringLiteral("--senha")};
    } else if (opcoes.comando == QStringLiteral("atualizar")) {
        aceitas = {QStringLiteral("--numero"), QStringLiteral("--senha"), QStringLiteral("--aguardar")};
        maximoDeArgumentos = std::numeric_limits<qsizetype>::max();
    } else if (opcoes.comando == QStringLiteral("validar")) {
        aceitas = {QStringLiteral("--numero"), QStringLiteral("--senha")};
    } else if (opcoes.comando == QStringLiteral("backup")) {
        maximoDeArgumentos = 1;
    } else if (opcoes.comando == QStringLiteral("historico")) {
        aceitas = {QStringLiteral("--limite")};
    } else {
        erro = QStringLiteral("Comando desconhecido: %1").arg(opcoes.comando);
        return opcoes;
    }
    for (const QString& usada : std::as_const(usadas)) {
        if (!aceitas.contains(usada)) {
            erro = QStringLiteral("O comando %1 não aceita a opção %2.").arg(opcoes.comando, usada);
            return opcoes;
        }
    }
    if (opcoes.argumentos.size() > maximoDeArgumentos) {
        erro = QStringLiteral("Argumentos demais para o comando %1.").arg(opcoes.comando);
    }
    return opcoes;
}

QString TextoDeAjuda()
{
    return QStringLiteral(
        "Uso: ob-console [opções] <comando> [argumentos]\n"
        "\n"
        "Atualiza e consulta a instalação do Orbitel desta pasta sem a janela: para tarefas agendadas,\n"
        "acesso remoto e scripts. Usa a mesma pasta, as mesmas configurações, o login salvo, o log e o\n"
        "histórico da janela. Nunca lê a entrada padrão.\n"
        "\n"
        "Comandos:\n"
        "  status                  entra e mostra os módulos do contrato: código, nome, versão instalada,\n"
        "                          versão publicada, data de liberação e situação\n"
        "  atualizar [códigos...]  baixa e instala os módulos desatualizados, ou só os módulos indicados\n"
        "                          (também os ainda não instalados)\n"
        "  validar                 verifica a pasta de instalação dos módulos já na versão publicada e\n"
        "                          baixa de novo os arquivos ausentes, corrompidos ou desatualizados\n"
        "                          (não corrige nem atualiza os executáveis .exe dos sistemas)\n"
        "  backup [arquivo]        faz agora o backup do banco de dados: o arquivo do dia na pasta de\n"
        "                          backups, ou o arquivo indicado; mostra onde ficou e o tamanho\n"
        "  historico               mostra o histórico de downloads, do mais recente ao mais antigo\n"
        "\n"
        "Opções:\n"
        "  --numero <CPF/CNPJ>     entra com este número em vez do login salvo\n"
        "  --senha <senha>         a senha; prefira a variável de ambiente ORBITEL_SENHA, pois a linha de\n"
        "                          comando fica visível para outros processos da máquina\n"
        "  --aguardar [segundos]   atualizar: com sistemas abertos, aguarda que sejam fechados e tenta de\n"
        "                          novo, por até 600 segundos ou o tempo indicado; sem ela, falha\n"
        "  --limite <N>            historico: só os N registros mais recentes\n"
        "  -h, --help              mostra esta ajuda\n"
        "\n"
        "Sem --numero, vale o login salvo pela janela; a senha vem de --senha, de ORBITEL_SENHA ou do\n"
        "login salvo. A senha nunca é mostrada nem registrada no log.\n"
        "\n"
        "Enquanto a janela do Orbitel baixa, valida ou faz backup nesta pasta, atualizar, validar e\n"
        "backup recusam-se a começar (e a janela, enquanto o console trabalha). Ctrl-C encerra com segurança:\n"
        "nenhum arquivo fica pela metade.\n"
        "\n"
        "Códigos de saída:\n"
        "  0    sucesso, também quando não havia nada a fazer\n"
        "  1    uma etapa falhou (download, instalação, backup)\n"
        "  2    uso incorreto\n"
        "  3    login recusado ou não informado\n"
        "  4    servidor inacessível ou com erro\n"
        "  5    há sistemas abertos na pasta\n"
        "  6    outra execução do Orbitel ocupa esta pasta\n"
        "  130  interrompido (Ctrl-C)\n");
}

TConsole::TConsole(TSaidaDoConsole& saida) : m_saida(saida) {}

void TConsole::SinalizarInterrupcao() { g_interrompido.store(true); }

int TConsole::Executar(const QStringList& argumentos)
{
    QString erro;
    const TOpcoesDoConsole opcoes = TOpcoesDoConsole::Ler(argumentos, erro);
    if (opcoes.ajuda && erro.isEmpty()) {
        m_saida.Linha(TextoDeAjuda());
        return TCodigoDeSaida::kSucesso;
    }
    if (!erro.isEmpty()) {
        m_saida.Erro(erro);
        m_saida.Erro(T(TTextosConsole::kUseAjuda));
        return TCodigoDeSaida::kUsoIncorreto;
    }

    // Any box the logic would show goes to the console; nothing ever waits for a keyboard.
    auto apresentador = std::make_shared<TApresentadorDoConsole>(m_saida, opcoes.aguardarSegundos);
    TApresentadorAtivo ativo(apresentador);
    try {
        if (opcoes.comando == QStringLiteral("status")) {
            return Status(opcoes);
        }
        if (opcoes.comando == QStringLiteral("atualizar")) {
            try {
                return Atualizar(opcoes);
            } catch (const TFimDoComando&) {
                if (apresentador->SistemasAbertosRecusados()) {
                    throw TFimDoComando{TCodigoDeSaida::kSistemasAbertos, T(TTextosConsole::kSistemasAbertos)};
                }
                throw;
            }
        }
        if (opcoes.comando == QStringLiteral("validar")) {
            return Validar(opcoes);
        }
        if (opcoes.comando == QStringLiteral("backup")) {
            return Backup(opcoes);
        }
        return Historico(opcoes);
    } catch (const TFimDoComando& fim) {
        if (!fim.mensagem.isEmpty()) {
            m_saida.Erro(fim.mensagem);
        }
        return fim.codigo;
    } catch (const EErro& falha) {
        m_saida.Erro(falha.Mensagem());
    } catch (const std::exception& falha) {
        m_saida.Erro(QString::fromLocal8Bit(falha.what()));
    } catch (const EAbortoSilencioso&) {
        if (g_interrompido.load()) {
            m_saida.Erro(T(TTextosConsole::kInterrompido));
            return TCodigoDeSaida::kInterrompido;
        }
    }
    return TCodigoDeSaida::kFalhaNaEtapa;
}

int TConsole::Status(const TOpcoesDoConsole& opcoes)
{
    const auto cliente = Entrar(opcoes);
    const TTabelaCarregada carregada = CarregarTabela(*cliente);
    std::vector<QStringList> linhas;
    for (const TRegistroInstalacao& registro : carregada.tabela.Registros()) {
        linhas.push_back({registro.SiglaSistema, registro.NomeSistema, registro.VersaoCliente, registro.VersaoServidor,
                          registro.DataLiberacao, Situacao(registro)});
    }
    m_saida.Linha(QStringLiteral("Cliente: %1 (%2)").arg(cliente->Dados().Razsoc, cliente->Dados().Numero));
    for (const QString& linha : Tabela({QStringLiteral("Código"), QStringLiteral("Sistema"), QStringLiteral("Instalada"),
                                        QStringLiteral("Publicada"), QStringLiteral("Liberado em"), QStringLiteral("Situação")},
                                       linhas)) {
        m_saida.Linha(linha);
    }
    return TCodigoDeSaida::kSucesso;
}

int TConsole::Atualizar(const TOpcoesDoConsole& opcoes)
{
    TExecucaoNaPasta execucaoNaPasta;
    ObterPasta(execucaoNaPasta);
    const auto cliente = Entrar(opcoes);
    TTabelaCarregada carregada = CarregarTabela(*cliente);
    TTabelaInstalacoes& tabela = carregada.tabela;

    QStringList selecionados;
    if (opcoes.argumentos.isEmpty()) {
        selecionados = tabela.ModulosSelecionados();
    } else {
        for (const QString& pedido : opcoes.argumentos) {
            const TRegistroInstalacao* encontrado = nullptr;
            for (const TRegistroInstalacao& registro : tabela.Registros()) {
                if (registro.SiglaSistema.compare(pedido, Qt::CaseInsensitive) == 0) {
                    encontrado = &registro;
                    break;
                }
            }
            if (encontrado == nullptr) {
                throw TFimDoComando{TCodigoDeSaida::kUsoIncorreto,
                                    QStringLiteral("O módulo %1 não faz parte do contrato desta instalação.").arg(pedido)};
            }
            const QString linha = encontrado->SiglaSistema + QLatin1Char('=') + encontrado->VersaoEspecifica;
            if (selecionados.contains(linha)) {
                continue;
            }
            if (!Desatualizado(*encontrado)) {
                m_saida.Linha(QStringLiteral("%1 (%2) já está na versão publicada.").arg(encontrado->SiglaSistema, encontrado->NomeSistema));
                continue;
            }
            selecionados << linha;
        }
    }
    if (selecionados.isEmpty()) {
        m_saida.Linha(T(TTextosConsole::kNadaAAtualizar));
        return TCodigoDeSaida::kSucesso;
    }

    QStringList codigos;
    for (const QString& linha : std::as_const(selecionados)) {
        const QString codigo = linha.section(QLatin1Char('='), 0, 0);
        codigos << codigo;
        const TRegistroInstalacao* registro = tabela.LocalizarSigla(codigo);
        m_saida.Linha(QStringLiteral("Atualizar %1 (%2): %3 -> %4")
                          .arg(codigo, registro->NomeSistema, registro->VersaoCliente, registro->VersaoServidor));
    }
    // The window asks before a slow update; a console has nobody to ask and only says so.
    if (const QStringList demorados = SistemasDeAtualizacaoDemorada(selecionados, carregada.gerais.get(), tabela);
        !demorados.isEmpty()) {
        m_saida.Linha(QStringLiteral("Atenção: a atualização destes sistemas pode demorar: %1.").arg(demorados.join(QStringLiteral(", "))));
    }
    Registrar(QStringLiteral("atualizar %1").arg(codigos.join(QLatin1Char(' '))));

    TProgressoNoConsole progresso(m_saida, Plataforma::LarguraDoTerminal());
    TBaixarArquivos motor(T(TMarca::kSigla), selecionados, &progresso);
    motor.DefinirVersoesPublicadas(tabela.VersoesPublicadas());
    motor.DefinirInstaladorDoBancoDeDados([] { TBancoDeDados::Instalar(TTipoSuportadoBancoDeDados::tsFirebird, QString()); });
    // Whether the installation ran tells a late Ctrl-C (the copy is never cut short) from one
    // that stopped the downloads.
    std::atomic<bool> instalou{false};
    TBaixarArquivos::TEtapaDeInstalacao& etapa = TBaixarArquivos::EtapaDeInstalacao();
    const TBaixarArquivos::TEtapaDeInstalacao original = etapa;
    struct TRestaurar
    {
        TBaixarArquivos::TEtapaDeInstalacao& etapa;
        const TBaixarArquivos::TEtapaDeInstalacao& original;
        ~TRestaurar() { etapa = original; }
    } restaurar{etapa, original};
    etapa = [&instalou, &original](const TPlanoDeInstalacao& plano, const std::function<void()>& banco) {
        original(plano, banco);
        instalou = true;
    };

    ExecutarVigiando([&motor] { motor.Baixar(); }, [&motor] { motor.Interromper(); });
    m_saida.EncerrarProgresso();

    if (!instalou.load()) {
        if (!motor.Falha().isEmpty()) {
            Registrar(QStringLiteral("atualizar falhou: ") + motor.Falha());
            throw TFimDoComando{CodigoDaFalha(motor.TipoDaFalha()), motor.Falha()};
        }
        VerificarInterrupcao();
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, T(TTextosDownload::kAvisoDeFalha)};
    }
    m_saida.Linha(QStringLiteral("%1 (%2 recebidos)").arg(T(TTextosConsole::kAtualizacaoConcluida), Tamanho(progresso.Recebidos())));
    for (const QString& codigo : std::as_const(codigos)) {
        m_saida.Linha(QStringLiteral("%1: versão instalada %2").arg(codigo, TArquivo::Versao(codigo, QString())));
    }
    Registrar(QStringLiteral("atualizar concluído"));
    return TCodigoDeSaida::kSucesso;
}

int TConsole::Validar(const TOpcoesDoConsole& opcoes)
{
    TExecucaoNaPasta execucaoNaPasta;
    ObterPasta(execucaoNaPasta);
    const auto cliente = Entrar(opcoes);
    const TTabelaCarregada carregada = CarregarTabela(*cliente);
    // Only modules in the published version: the pass repairs, it never updates.
    const QStringList modulos = carregada.tabela.SistemasAtualizados();
    if (modulos.isEmpty()) {
        m_saida.Linha(T(TTextosConsole::kNadaAValidar));
        return TCodigoDeSaida::kSucesso;
    }
    m_saida.Linha(QStringLiteral("Verificar: %1").arg(modulos.join(QStringLiteral(", "))));
    Registrar(QStringLiteral("validar %1").arg(modulos.join(QLatin1Char(' '))));

    TProgressoNoConsole progresso(m_saida, Plataforma::LarguraDoTerminal());
    TBaixarArquivos motor(T(TMarca::kSigla), modulos, &progresso);
    TResultadoDaReposicao resultado;
    ExecutarVigiando([&] { resultado = motor.BaixarArquivosDeReposicao(); }, [&motor] { motor.Interromper(); });
    m_saida.EncerrarProgresso();

    for (const QString& substituido : std::as_const(resultado.Substituidos)) {
        const QString relativo = QDir(TPastas::Aplicacao()).relativeFilePath(substituido);
        m_saida.Linha(QStringLiteral("Substituído: %1").arg(QDir::toNativeSeparators(relativo)));
    }
    m_saida.Linha(QStringLiteral("%1 módulo(s) e %2 arquivo(s) verificados, %3 substituído(s).")
                      .arg(resultado.ModulosVerificados)
                      .arg(resultado.ArquivosVerificados)
                      .arg(resultado.Substituidos.size()));
    if (resultado.Interrompida) {
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, QStringLiteral("Verificação interrompida. Nenhum arquivo ficou pela metade.")};
    }
    if (!resultado.Falha.isEmpty()) {
        throw TFimDoComando{CodigoDaFalha(resultado.TipoDaFalha), QStringLiteral("A verificação parou: %1").arg(resultado.Falha)};
    }
    m_saida.Linha(T(TTextosConsole::kVerificacaoConcluida));
    Registrar(QStringLiteral("validar concluído"));
    return TCodigoDeSaida::kSucesso;
}

int TConsole::Backup(const TOpcoesDoConsole& opcoes)
{
    TExecucaoNaPasta execucaoNaPasta;
    ObterPasta(execucaoNaPasta);
    const bool doDia = opcoes.argumentos.isEmpty();
    const QString destino = doDia ? TBackupBancoDeDados::PastaDeBackup() + TBackupBancoDeDados::NomeDoArquivo(TRelogio::Agora().date())
                                  : QFileInfo(opcoes.argumentos.first()).absoluteFilePath();
    TSinalDeInterrupcao interromper{false};
    TBackupBancoDeDados::TResultado resultado = TBackupBancoDeDados::TResultado::Falhou;
    QString motivo;
    Registrar(QStringLiteral("backup em %1").arg(QDir::toNativeSeparators(destino)));
    ExecutarVigiando(
        [&] {
            if (doDia) {
                QDir().mkpath(TBackupBancoDeDados::PastaDeBackup());
                resultado = TBackupBancoDeDados::Executar(interromper, &motivo);
                return;
            }
            try {
                // A named archive never thins the folder it lands in: the days to keep are for the
                // backup folder's own archives.
                resultado = TBackupBancoDeDados::FazerBackupBancoDeDados(QString::number(TBackupBancoDeDados::kMaximoDeCopias),
                                                                         destino, interromper);
            } catch (const EInterrompido&) {
                resultado = TBackupBancoDeDados::TResultado::Interrompido;
            } catch (const EFalhaDoBackup& falha) {
                motivo = falha.Mensagem();
                TLog::SalvarSemFalhar(T(TTextosBackup::kPrefixoDoLog) + motivo + QLatin1Char(' ') + falha.Detalhe());
            } catch (const EErro& erro) {
                motivo = erro.Mensagem();
                TLog::SalvarSemFalhar(T(TTextosBackup::kPrefixoDoLog) + motivo);
            }
        },
        [&interromper] { interromper = true; });

    const QString caminho = QDir::toNativeSeparators(destino);
    switch (resultado) {
    case TBackupBancoDeDados::TResultado::Feito:
        m_saida.Linha(QStringLiteral("Backup gravado em %1 (%2).").arg(caminho, Tamanho(QFileInfo(destino).size())));
        Registrar(QStringLiteral("backup concluído"));
        return TCodigoDeSaida::kSucesso;
    case TBackupBancoDeDados::TResultado::JaFeitoHoje:
        if (doDia) {
            m_saida.Linha(QStringLiteral("O backup de hoje já existe: %1 (%2).").arg(caminho, Tamanho(QFileInfo(destino).size())));
            return TCodigoDeSaida::kSucesso;
        }
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, QStringLiteral("O arquivo %1 já existe; nada foi gravado.").arg(caminho)};
    case TBackupBancoDeDados::TResultado::SemConexao:
        throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, T(TTextosConsole::kSemBancoDeDados)};
    case TBackupBancoDeDados::TResultado::Interrompido:
        throw TFimDoComando{TCodigoDeSaida::kInterrompido, T(TTextosConsole::kInterrompido)};
    case TBackupBancoDeDados::TResultado::Falhou:
        break;
    }
    throw TFimDoComando{TCodigoDeSaida::kFalhaNaEtapa, QStringLiteral("O backup falhou: %1").arg(motivo)};
}

int TConsole::Historico(const TOpcoesDoConsole& opcoes)
{
    const QStringList linhasDoArquivo = TArquivoHistorico().CarregarHistorico();
    std::vector<QStringList> linhas;
    // As the window's grid reads the file: a damaged line ends what can be shown.
    for (const TLinhaHistorico& linha : LinhasDaGradeHistorico(linhasDoArquivo)) {
        if (linha[0].isEmpty() && linha[1].isEmpty()) {
            break;
        }
        if (opcoes.limite && static_cast<qsizetype>(linhas.size()) >= *opcoes.limite) {
            break;
        }
        linhas.push_back({linha[0], linha[1], linha[2], linha[3], linha[4]});
    }
    if (linhas.empty()) {
        m_saida.Linha(T(TTextosConsole::kHistoricoVazio));
        return TCodigoDeSaida::kSucesso;
    }
    for (const QString& linha : Tabela({QStringLiteral("Data"), QStringLiteral("Sistema"), QStringLiteral("Tipo"),
                                        QStringLiteral("Versão anterior"), QStringLiteral("Versão baixada")},
                                       linhas)) {
        m_saida.Linha(linha);
    }
    return TCodigoDeSaida::kSucesso;
}
