#include "BackupBancoDeDados.h"

#include "BancoFirebird.h"
#include "Compactacao.h"
#include "ConfiguradorDB.h"
#include "CopiaEmOutroLocal.h"
#include "ServicoDeBackupFirebird.h"
#include "TesteDeRestauracao.h"

#include "platform/Plataforma.h"
#include "formatos/ArquivoIni.h"
#include "formatos/Codificacao1252.h"
#include "escrita/EscritaSegura.h"
#include "support/Log.h"
#include "support/Pastas.h"
#include "support/Relogio.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <zlib.h>

#include <algorithm>

namespace {

QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }

QMutex g_travaDoEstado;

// How long to wait for more of the loose file once everything written so far was read.
constexpr unsigned long kEsperaPeloServidorMs = 20;

QDateTime LerMomento(const TArquivoIni& ini, const QString& chave)
{
    return QDateTime::fromString(ini.LerTexto(QStringLiteral("Estado"), chave), Qt::ISODate);
}

void GravarMomento(TArquivoIni& ini, const QString& chave, const QDateTime& momento)
{
    if (momento.isValid()) {
        ini.GravarTexto(QStringLiteral("Estado"), chave, momento.toString(Qt::ISODate));
    } else {
        ini.ApagarChave(QStringLiteral("Estado"), chave);
    }
}

// Archives of earlier days older than `dias` days, in the archive's folder and below it. The
// archive this run has just made always stays, whatever the number says.
void ApagarArquivosAntigos(const QString& zip, int dias, const QDateTime& agora)
{
    const QFileInfo feito(zip);
    QDirIterator itens(feito.absolutePath(), {QLatin1Char('*') + Texto(TTextosBackup::kSufixo)},
                       QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (itens.hasNext()) {
        const QFileInfo item(itens.next());
        if (item.absoluteFilePath() == feito.absoluteFilePath() || !item.exists()) {
            continue;
        }
        if (agora > item.lastModified().addDays(dias)) {
            QFile::remove(item.absoluteFilePath());
        }
    }
}

// The reason goes to the Backup page; the log also gets what the client or the library said.
void Registrar(const QString& motivo, const QString& detalhe = QString())
{
    const QDateTime agora = TRelogio::Agora();
    try {
        TLog::Salvar(Texto(TTextosBackup::kPrefixoDoLog) + motivo + (detalhe.isEmpty() ? QString() : QStringLiteral(" ") + detalhe));
    } catch (const std::exception&) {
    }
    try {
        TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) {
            if (!estado.FalhouPorUltimo()) {
                estado.PrimeiraFalha = agora;
            }
            estado.UltimaFalha = agora;
            estado.MotivoDaFalha = motivo;
        });
    } catch (const std::exception&) {
    }
}

// The server of this machine, by a name that needs no lookup to say so. It writes the backup
// file beside the archive faster than it can send it over the connection.
bool ServidorDestaMaquina(const QString& servidor)
{
    const QString nome = servidor.trimmed();
    if (nome.isEmpty() || nome.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress endereco(nome);
    return !endereco.isNull() && endereco.isLoopback();
}

// The server of this machine writes the loose file, and the archive deflates it as it grows, so
// both work at once. The file is gone when this returns, whatever happened.
void CompactarDoArquivoSolto(TParametrosDoBackup parametros, const QString& solto, const QString& zip,
                             const TSinalDeInterrupcao& interromper)
{
    struct TApagar
    {
        QString caminho;
        ~TApagar() { QFile::remove(caminho); }
    } apagar{solto};
    parametros.Arquivo = solto;
    TServicoDeBackupFirebird servico(parametros, interromper);

    const auto falha = [&solto](const QString& motivo) {
        return EFalhaDoBackup(Texto(TTextosBackup::kArquivoNaoGravado),
                              QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(solto), motivo));
    };
    QFile arquivo(solto);
    bool terminou = false;
    qint64 lidos = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto ler = [&](char* destino, qint64 maximo) -> qint64 {
        for (;;) {
            // The server creates the file a moment after it starts; a system that will not share
            // it while it is written lets it be read once the service has ended.
            if (!arquivo.isOpen() && QFileInfo::exists(solto)) {
                arquivo.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            }
            if (arquivo.isOpen()) {
                const qint64 n = arquivo.read(destino, std::min<qint64>(maximo, 1 << 20));
                if (n < 0) {
                    throw falha(arquivo.errorString());
                }
                if (n > 0) {
                    crc = crc32(crc, reinterpret_cast<const Bytef*>(destino), static_cast<uInt>(n));
                    lidos += n;
                    return n;
                }
            }
            if (terminou) {
                if (!arquivo.isOpen()) {
                    throw falha(QStringLiteral("o servidor terminou o backup sem gravar o arquivo"));
                }
                return 0;
            }
            // What the server wrote after the last read is read once more after it ended.
            if (!servico.EmAndamento()) {
                terminou = true;
                continue;
            }
            QThread::msleep(kEsperaPeloServidorMs);
        }
    };
    // The server must not have changed what was already read: the whole file, as it is at the
    // end, must be what went into the archive.
    const auto conferir = [&] {
        QFile final(solto);
        if (!final.open(QIODevice::ReadOnly)) {
            throw falha(final.errorString());
        }
        uLong crcFinal = crc32(0L, Z_NULL, 0);
        qint64 total = 0;
        QByteArray bloco(1 << 20, Qt::Uninitialized);
        for (qint64 n = 0; (n = final.read(bloco.data(), bloco.size())) > 0;) {
            if (interromper.load()) {
                throw EInterrompido();
            }
            crcFinal = crc32(crcFinal, reinterpret_cast<const Bytef*>(bloco.constData()), static_cast<uInt>(n));
            total += n;
        }
        if (total != lidos || crcFinal != crc) {
            throw falha(QStringLiteral("o arquivo mudou depois de lido"));
        }
    };
    TCompactacao::CompactarFluxo(ler, QFileInfo(solto).fileName(), zip, &interromper, conferir);
}

// The rows of each table, for the restore test to compare against; a backup never fails for
// want of them.
std::optional<TContagemDeLinhas> ContarLinhas(const TParametrosDoBackup& parametros, const TSinalDeInterrupcao& interromper)
{
    try {
        TBancoFirebird banco(parametros, parametros.BancoDeDados, interromper);
        return banco.ContarLinhas(interromper);
    } catch (const EInterrompido&) {
        throw;
    } catch (const EFalhaDoBackup& falha) {
        // A wait cut short because the program is ending.
        if (interromper.load()) {
            throw EInterrompido();
        }
        TLog::SalvarSemFalhar(Texto(TTextosBackup::kPrefixoDoLog) + QStringLiteral("as linhas das tabelas não foram contadas: ") +
                              falha.Mensagem() + QLatin1Char(' ') + falha.Detalhe());
    } catch (const std::exception&) {
        TLog::SalvarSemFalhar(Texto(TTextosBackup::kPrefixoDoLog) + QStringLiteral("as linhas das tabelas não foram contadas."));
    }
    return std::nullopt;
}

// The copy in the second place of the day's archive, when one is set, with its outcome kept for
// the page and the notice. Never raises.
TResultadoDaCopia FazerCopia(const QString& zip, const TSinalDeInterrupcao& interromper)
{
    TResultadoDaCopia resultado;
    const QString pasta = TCopiaEmOutroLocal::Pasta();
    if (pasta.isEmpty()) {
        try {
            TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
                estado.UltimaFalhaDaCopia = QDateTime();
                estado.PrimeiraFalhaDaCopia = QDateTime();
                estado.MotivoDaFalhaDaCopia.clear();
            });
        } catch (const std::exception&) {
        }
        return resultado;
    }
    resultado.Destino = QDir(QDir::fromNativeSeparators(pasta)).filePath(QFileInfo(zip).fileName());
    try {
        const TCopiaEmOutroLocal::TResultado copiado = TCopiaEmOutroLocal::Copiar(zip, pasta, interromper);
        resultado.Situacao = copiado == TCopiaEmOutroLocal::TResultado::Copiado ? TResultadoDaCopia::TSituacao::Copiada
                                                                                 : TResultadoDaCopia::TSituacao::JaEstava;
        const QDateTime agora = TRelogio::Agora();
        if (copiado == TCopiaEmOutroLocal::TResultado::Copiado) {
            const QString configurado = TBackupBancoDeDados::LerConfigBackup(Texto(TTextosBackup::kQuantidadeCopias));
            if (const std::optional<int> dias = TBackupBancoDeDados::DiasParaManter(configurado); !configurado.isEmpty() && dias) {
                TCopiaEmOutroLocal::ApagarAntigos(pasta, *dias, agora, zip);
            }
        }
        try {
            TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) {
                estado.UltimaCopia = agora;
                estado.UltimaFalhaDaCopia = QDateTime();
                estado.PrimeiraFalhaDaCopia = QDateTime();
                estado.MotivoDaFalhaDaCopia.clear();
            });
        } catch (const std::exception&) {
        }
    } catch (const EInterrompido&) {
        resultado.Situacao = TResultadoDaCopia::TSituacao::Interrompida;
    } catch (const std::exception& erro) {
        if (interromper.load()) {
            resultado.Situacao = TResultadoDaCopia::TSituacao::Interrompida;
            return resultado;
        }
        const auto* doPrograma = dynamic_cast<const EErro*>(&erro);
        resultado.Situacao = TResultadoDaCopia::TSituacao::Falhou;
        resultado.Motivo = doPrograma != nullptr ? doPrograma->Mensagem() : QString::fromLocal8Bit(erro.what());
        TLog::SalvarSemFalhar(Texto(TTextosBackup::kPrefixoDoLogDaCopia) + resultado.Motivo);
        const QDateTime agora = TRelogio::Agora();
        try {
            TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) {
                if (!estado.CopiaFalhouPorUltimo()) {
                    estado.PrimeiraFalhaDaCopia = agora;
                }
                estado.UltimaFalhaDaCopia = agora;
                estado.MotivoDaFalhaDaCopia = resultado.Motivo;
            });
        } catch (const std::exception&) {
        }
    }
    return resultado;
}

} // namespace

bool TEstadoDoBackup::FalhouPorUltimo() const
{
    return UltimaFalha.isValid() && (!UltimoSucesso.isValid() || UltimaFalha > UltimoSucesso);
}

bool TEstadoDoBackup::Atrasado(const QDateTime& agora) const
{
    if (!FalhouPorUltimo()) {
        return false;
    }
    const QDateTime desde = UltimoSucesso.isValid() ? UltimoSucesso : PrimeiraFalha;
    return desde.isValid() && agora > desde.addDays(TBackupBancoDeDados::kDiasAteOAviso);
}

bool TEstadoDoBackup::CopiaFalhouPorUltimo() const
{
    return UltimaFalhaDaCopia.isValid() && (!UltimaCopia.isValid() || UltimaFalhaDaCopia > UltimaCopia);
}

QDateTime TEstadoDoBackup::CopiaDesde() const { return UltimaCopia.isValid() ? UltimaCopia : PrimeiraFalhaDaCopia; }

bool TEstadoDoBackup::CopiaAtrasada(const QDateTime& agora) const
{
    return CopiaFalhouPorUltimo() && CopiaDesde().isValid() && agora > CopiaDesde().addDays(TBackupBancoDeDados::kDiasAteOAviso);
}

QString TEstadoDoBackup::Caminho() { return TPastas::Aplicacao() + Texto(TTextosBackup::kArquivoDeEstado); }

TEstadoDoBackup TEstadoDoBackup::Carregar()
{
    QMutexLocker trava(&g_travaDoEstado);
    return CarregarSemTrava();
}

TEstadoDoBackup TEstadoDoBackup::CarregarSemTrava()
{
    const TArquivoIni ini(Caminho(), TArquivoIni::TModo::AoSalvar);
    TEstadoDoBackup estado;
    estado.UltimoSucesso = LerMomento(ini, QStringLiteral("UltimoSucesso"));
    estado.UltimaFalha = LerMomento(ini, QStringLiteral("UltimaFalha"));
    estado.PrimeiraFalha = LerMomento(ini, QStringLiteral("PrimeiraFalha"));
    estado.UltimoAviso = LerMomento(ini, QStringLiteral("UltimoAviso"));
    estado.MotivoDaFalha = ini.LerTexto(QStringLiteral("Estado"), QStringLiteral("MotivoDaFalha"));
    estado.UltimaCopia = LerMomento(ini, QStringLiteral("UltimaCopia"));
    estado.UltimaFalhaDaCopia = LerMomento(ini, QStringLiteral("UltimaFalhaDaCopia"));
    estado.PrimeiraFalhaDaCopia = LerMomento(ini, QStringLiteral("PrimeiraFalhaDaCopia"));
    estado.UltimoAvisoDaCopia = LerMomento(ini, QStringLiteral("UltimoAvisoDaCopia"));
    estado.MotivoDaFalhaDaCopia = ini.LerTexto(QStringLiteral("Estado"), QStringLiteral("MotivoDaFalhaDaCopia"));
    estado.UltimoTeste = LerMomento(ini, QStringLiteral("UltimoTeste"));
    estado.TesteAprovado = ini.LerTexto(QStringLiteral("Estado"), QStringLiteral("TesteAprovado")) == QStringLiteral("1");
    estado.ResultadoDoTeste = ini.LerTexto(QStringLiteral("Estado"), QStringLiteral("ResultadoDoTeste"));
    return estado;
}

void TEstadoDoBackup::Alterar(const std::function<void(TEstadoDoBackup&)>& alteracao)
{
    QMutexLocker trava(&g_travaDoEstado);
    TEstadoDoBackup estado = CarregarSemTrava();
    alteracao(estado);
    TArquivoIni ini(Caminho(), TArquivoIni::TModo::AoSalvar);
    GravarMomento(ini, QStringLiteral("UltimoSucesso"), estado.UltimoSucesso);
    GravarMomento(ini, QStringLiteral("UltimaFalha"), estado.UltimaFalha);
    GravarMomento(ini, QStringLiteral("PrimeiraFalha"), estado.PrimeiraFalha);
    GravarMomento(ini, QStringLiteral("UltimoAviso"), estado.UltimoAviso);
    GravarMomento(ini, QStringLiteral("UltimaCopia"), estado.UltimaCopia);
    GravarMomento(ini, QStringLiteral("UltimaFalhaDaCopia"), estado.UltimaFalhaDaCopia);
    GravarMomento(ini, QStringLiteral("PrimeiraFalhaDaCopia"), estado.PrimeiraFalhaDaCopia);
    GravarMomento(ini, QStringLiteral("UltimoAvisoDaCopia"), estado.UltimoAvisoDaCopia);
    GravarMomento(ini, QStringLiteral("UltimoTeste"), estado.UltimoTeste);
    // One line: the server's messages span several.
    const auto linha = [](QString texto) {
        return texto.replace(QRegularExpression(QStringLiteral("\\s*[\r\n]+\\s*")), QStringLiteral(" "));
    };
    ini.GravarTexto(QStringLiteral("Estado"), QStringLiteral("MotivoDaFalha"), linha(estado.MotivoDaFalha));
    ini.GravarTexto(QStringLiteral("Estado"), QStringLiteral("MotivoDaFalhaDaCopia"), linha(estado.MotivoDaFalhaDaCopia));
    if (estado.UltimoTeste.isValid()) {
        ini.GravarTexto(QStringLiteral("Estado"), QStringLiteral("TesteAprovado"), estado.TesteAprovado ? QStringLiteral("1") : QStringLiteral("0"));
        ini.GravarTexto(QStringLiteral("Estado"), QStringLiteral("ResultadoDoTeste"), linha(estado.ResultadoDoTeste));
    }
    ini.Salvar();
}

QString TBackupBancoDeDados::PastaDeBackup() { return TPastas::Aplicacao() + Texto(TTextosBackup::kPasta); }

QString TBackupBancoDeDados::NomeDoArquivo(const QDate& dia)
{
    return dia.toString(QStringLiteral("dd_MM_yyyy")) + Texto(TTextosBackup::kSufixo);
}

QString TBackupBancoDeDados::ArquivoSolto() { return TPastas::Aplicacao() + Texto(TTextosBackup::kArquivoSolto); }

QString TBackupBancoDeDados::ArquivoDeConfiguracao()
{
    return TPastas::Aplicacao() + Texto(TTextosBackup::kArquivoDeConfiguracao);
}

QString TBackupBancoDeDados::LerConfigBackup(const QString& AChave)
{
    return TArquivoIni(ArquivoDeConfiguracao()).LerTexto(Texto(TTextosBackup::kSecao), AChave);
}

void TBackupBancoDeDados::GravarQuantidadeCopias(const QString& AValor)
{
    TArquivoIni(ArquivoDeConfiguracao()).GravarTexto(Texto(TTextosBackup::kSecao), Texto(TTextosBackup::kQuantidadeCopias), AValor);
}

bool TBackupBancoDeDados::TestarGravacao(const QString& ADiretorio)
{
    QString pasta = ADiretorio;
    if (!pasta.endsWith(QLatin1Char('/')) && !pasta.endsWith(QDir::separator())) {
        pasta += QLatin1Char('/');
    }
    const QString arquivo = pasta + Texto(TTextosBackup::kArquivoDeTeste);
    bool gravou = true;
    // Written beside its name and renamed into place: a link left under that name is replaced,
    // never written through.
    try {
        TEscritaSegura::Gravar(arquivo, TCodificacao1252::Codificar(Texto(TTextosBackup::kTextoDeTeste) + QStringLiteral("\r\n")));
    } catch (const std::exception&) {
        gravou = false;
    }
    QFile::remove(arquivo);
    return gravou;
}

std::optional<int> TBackupBancoDeDados::DiasParaManter(const QString& texto)
{
    bool ok = false;
    const int dias = texto.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(dias) : std::nullopt;
}

std::optional<int> TBackupBancoDeDados::QuantidadeParaSalvar(const QString& texto)
{
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,3}$"));
    if (!digitos.match(texto).hasMatch()) {
        return std::nullopt;
    }
    const int copias = texto.toInt();
    return copias >= kMinimoDeCopias && copias <= kMaximoDeCopias ? std::optional<int>(copias) : std::nullopt;
}

std::optional<TParametrosDoBackup> TBackupBancoDeDados::ParametrosDaConexao(const TSinalDeInterrupcao& interromper)
{
    const QString arquivoDeConexao = TConfiguradorDB::CaminhoPadrao();
    if (!QFileInfo(arquivoDeConexao).isFile()) {
        return std::nullopt;
    }
    TConfiguradorDB configuracao;
    configuracao.DriverID = Texto(TTextosConexao::kDriverFirebird);
    if (!configuracao.CarregaArquivoConfiguracao(arquivoDeConexao, &interromper)) {
        return std::nullopt;
    }

    // Port and driver of the file are not used: the service is always a Firebird server's, on
    // its default port.
    TParametrosDoBackup parametros;
    parametros.Servidor = configuracao.Servidor.isEmpty() ? Texto(TTextosBackup::kServidorPadrao) : configuracao.Servidor;
    parametros.Usuario = configuracao.Usuario;
    parametros.Senha = configuracao.Senha;
    parametros.BancoDeDados = configuracao.BancoDeDados;
    return parametros;
}

bool TBackupBancoDeDados::ServidorDestaMaquina(const QString& servidor) { return ::ServidorDestaMaquina(servidor); }

TBackupBancoDeDados::TResultado TBackupBancoDeDados::FazerBackupBancoDeDados(const QString& ACopias, const QString& ADestino,
                                                                            const TSinalDeInterrupcao& interromper)
{
    const QDateTime agora = TRelogio::Agora();
    const QString zip = ADestino.isEmpty() ? PastaDeBackup() + NomeDoArquivo(agora.date()) : ADestino;
    if (ADestino.isEmpty()) {
        // Only an archive as this program writes it marks the day as done; anything else at that
        // name (an empty file, a link, a damaged archive) gives way to a new backup, which takes
        // the name by a rename once it is whole.
        if (TCompactacao::ArquivoIntegro(zip, QFileInfo(ArquivoSolto()).fileName(), &interromper)) {
            return TResultado::JaFeitoHoje;
        }
    } else if (QFileInfo::exists(zip) || QFileInfo(zip).isSymLink()) {
        // A named archive is never replaced.
        return TResultado::JaFeitoHoje;
    }

    const std::optional<TParametrosDoBackup> conexao = ParametrosDaConexao(interromper);
    if (!conexao) {
        return TResultado::SemConexao;
    }
    const TParametrosDoBackup& parametros = *conexao;

    const QString solto = ArquivoSolto();
    const QFileInfo anterior(solto);
    if (anterior.exists() && anterior.lastModified() < agora) {
        QFile::remove(solto);
    }
    // Only a run holding the folder's lock writes in its own backup folder, so what lies there
    // half-written is a dead run's (a process killed midway), however young; a named archive's
    // folder may be another's.
    TCompactacao::RemoverTemporariosAntigos(QFileInfo(zip).absolutePath(), QLatin1Char('*') + Texto(TTextosBackup::kSufixo),
                                            ADestino.isEmpty());
    if (interromper.load()) {
        throw EInterrompido();
    }
    // Before and after: a table whose rows changed while the server wrote the backup has no
    // count the restored database could be held to.
    std::optional<TContagemDeLinhas> antes;
    if (ADestino.isEmpty()) {
        antes = ContarLinhas(parametros, interromper);
    }
    if (ServidorDestaMaquina(parametros.Servidor)) {
        if (QFileInfo::exists(solto)) {
            throw EErro(QStringLiteral("O arquivo %1 de um backup anterior não pôde ser apagado.").arg(QDir::toNativeSeparators(solto)));
        }
        CompactarDoArquivoSolto(parametros, solto, zip, interromper);
    } else {
        // The server sends the backup as it makes it, straight into the archive's one entry.
        TServicoDeBackupFirebird servico(parametros, interromper);
        TCompactacao::CompactarFluxo([&servico](char* destino, qint64 maximo) { return servico.Ler(destino, maximo); },
                                     QFileInfo(solto).fileName(), zip, &interromper);
    }
    if (ADestino.isEmpty()) {
        const std::optional<TContagemDeLinhas> depois = antes ? ContarLinhas(parametros, interromper) : std::nullopt;
        TTesteDeRestauracao::GravarContagem(zip, antes, depois);
    }

    if (ACopias.isEmpty()) {
        const QString configurado = LerConfigBackup(Texto(TTextosBackup::kQuantidadeCopias));
        // A setting that is not a whole number keeps every archive until a valid one is saved.
        if (const std::optional<int> dias = DiasParaManter(configurado); !configurado.isEmpty() && dias) {
            ApagarArquivosAntigos(zip, *dias, agora);
        }
    }
    return TResultado::Feito;
}

TBackupBancoDeDados::TResultado TBackupBancoDeDados::Executar(const TSinalDeInterrupcao& interromper, QString* motivo,
                                                             TResultadoDaCopia* copia) noexcept
{
    const auto registrar = [motivo](const QString& texto, const QString& detalhe = QString()) {
        if (motivo != nullptr) {
            *motivo = texto;
        }
        Registrar(texto, detalhe);
    };
    // Named as the run names it, by the day it starts.
    const QString zip = PastaDeBackup() + NomeDoArquivo(TRelogio::Agora().date());
    try {
        // Deflating and copying a whole database would otherwise slow the programs the user works in.
        TResultado resultado = TResultado::Falhou;
        Plataforma::ExecutarAbaixoDoNormal([&] {
            resultado = FazerBackupBancoDeDados(QString(), QString(), interromper);
            if (resultado == TResultado::Feito || resultado == TResultado::JaFeitoHoje) {
                const QString feito = QFileInfo::exists(zip) ? zip : PastaDeBackup() + NomeDoArquivo(TRelogio::Agora().date());
                const TResultadoDaCopia resultadoDaCopia = FazerCopia(feito, interromper);
                if (copia != nullptr) {
                    *copia = resultadoDaCopia;
                }
            }
        });
        if (resultado == TResultado::Feito) {
            const QDateTime agora = TRelogio::Agora();
            try {
                TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) { estado.UltimoSucesso = agora; });
            } catch (const std::exception&) {
            }
        } else if (resultado == TResultado::SemConexao) {
            // The database has gone from this machine: old failures no longer mean a backup is
            // overdue. Nor was anything saved, so the last success stays as it was.
            try {
                TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
                    estado.UltimaFalha = QDateTime();
                    estado.PrimeiraFalha = QDateTime();
                    estado.MotivoDaFalha.clear();
                });
            } catch (const std::exception&) {
            }
        }
        return resultado;
    } catch (const EInterrompido&) {
        return TResultado::Interrompido;
    } catch (const EFalhaDoBackup& falha) {
        // A wait cut short because the program is ending fails as it ends: that is no failure.
        if (interromper.load()) {
            return TResultado::Interrompido;
        }
        registrar(falha.Mensagem(), falha.Detalhe());
    } catch (const EErro& erro) {
        if (interromper.load()) {
            return TResultado::Interrompido;
        }
        registrar(erro.Mensagem());
    } catch (const std::exception& erro) {
        registrar(QString::fromLocal8Bit(erro.what()));
    } catch (...) {
        registrar(QStringLiteral("erro desconhecido"));
    }
    return TResultado::Falhou;
}

void TBackupBancoDeDados::RegistrarExecucaoImpedida(const QString& motivo) noexcept
{
    try {
        const TSinalDeInterrupcao nunca{false};
        const QString zip = PastaDeBackup() + NomeDoArquivo(TRelogio::Agora().date());
        if (!QFileInfo(TConfiguradorDB::CaminhoPadrao()).isFile() ||
            TCompactacao::ArquivoIntegro(zip, QFileInfo(ArquivoSolto()).fileName(), &nunca)) {
            return;
        }
        Registrar(motivo);
    } catch (const std::exception&) {
    }
}
