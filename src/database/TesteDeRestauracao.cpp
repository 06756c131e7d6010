/*
 * Restores the newest backup archive into a temporary database, counts its rows and holds them to
 * the counts kept in a small ini file. GravarContagem writes that file and LerContagem reads it
 * back, so the two must agree on sections, keys and encoding. Executar chooses the archive, clears
 * leftovers and runs Testar, which extracts, restores and counts, then returns a summary or throws
 * the reason for the failure. The temporary paths are fixed names: Limpar can find what an earlier
 * run left, but two runs at once would destroy each other's files. Only an approval or a failure
 * reaches the saved state; after any other outcome the test stays as due as it was.
 */
#include "TesteDeRestauracao.h"

#include "Compactacao.h"
#include "CopiaEmOutroLocal.h"

#include "formatos/ArquivoIni.h"
#include "platform/Plataforma.h"
#include "support/Log.h"
#include "support/Pastas.h"
#include "support/Relogio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <chrono>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// Reads up to the terminating zero, so the text must be a zero-terminated UTF-16 constant.
QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }

const QString kSecaoBackup = QStringLiteral("Backup");
const QString kSecaoTabelas = QStringLiteral("Tabelas");
// The count of a table whose rows changed while the backup was written.
constexpr qint64 kMudouDuranteOBackup = -1;

// What LerContagem recovers from the ini file. A negative count in linhas is the
// kMudouDuranteOBackup marker, not a number of rows.
struct TContagemRegistrada
{
    // True when the same tables existed before and after the backup; only then may Testar compare
    // the number of tables.
    bool tabelasConferem = false;
    TContagemDeLinhas linhas;
};

// Answers nothing unless the file describes exactly this archive and every entry in it can be
// read. A partial answer would make a sound backup fail, while no answer only leaves the restored
// rows uncompared.
std::optional<TContagemRegistrada> LerContagem(const QString& zip)
{
    const TArquivoIni ini(TTesteDeRestauracao::ArquivoDeContagem(), TArquivoIni::TModo::AoSalvar, TArquivoIni::kLimiteArquivoPequeno);
    const QFileInfo arquivo(zip);
    // Name and size together tie the counts to one archive. If a new archive was written but its
    // counts were not, the old counts fail here instead of being held against the wrong data.
    if (ini.LerTexto(kSecaoBackup, QStringLiteral("Arquivo")) != arquivo.fileName() ||
        ini.LerTexto(kSecaoBackup, QStringLiteral("Tamanho")) != QString::number(arquivo.size())) {
        return std::nullopt;
    }
    TContagemRegistrada contagem;
    contagem.tabelasConferem = ini.LerTexto(kSecaoBackup, QStringLiteral("TabelasConferem")) == QStringLiteral("1");
    // The default of -1 tells a missing quantity from a real 0, which is a valid record of a
    // database without tables.
    const int quantidade = ini.LerInteiro(kSecaoTabelas, QStringLiteral("Quantidade"), -1);
    if (quantidade < 0) {
        return std::nullopt;
    }
    for (int i = 1; i <= quantidade; ++i) {
        // Undoes the encoding of GravarContagem: the stored text is plain ASCII, its escapes are
        // UTF-8 bytes. "A%C3%87%C3%83O" comes back as "AÇÃO".
        const QString nome = QString::fromUtf8(QByteArray::fromPercentEncoding(
            ini.LerTexto(kSecaoTabelas, QStringLiteral("Tabela%1").arg(i)).toLatin1()));
        bool ok = false;
        const qint64 linhas = ini.LerTexto(kSecaoTabelas, QStringLiteral("Linhas%1").arg(i)).toLongLong(&ok);
        // One unreadable entry discards the whole record. The marker -1 parses as a number and
        // passes.
        if (nome.isEmpty() || !ok) {
            return std::nullopt;
        }
        contagem.linhas.insert(nome, linhas);
    }
    return contagem;
}

// Tells Limpar whether the file may be reachable under another name. A failed lstat counts as yes,
// so in doubt the server is not asked to drop the file.
bool MaisDeUmNome(const QString& arquivo)
{
#ifdef Q_OS_WIN
    Q_UNUSED(arquivo);
    return false;
#else
    struct stat dados {};
    return ::lstat(QFile::encodeName(arquivo).constData(), &dados) != 0 || dados.st_nlink > 1;
#endif
}

// What a test leaves on the server's side goes, whatever ended it: the restored database by the
// server itself (its file may be the server's own), the backup file by us.
void Limpar(const TParametrosDoBackup& parametros)
{
    const QString banco = TTesteDeRestauracao::BancoTemporario();
    // The server follows links: a name that is a link, or a file with other names, may stand for
    // a database that is not the test's, and only the name itself goes.
    const QFileInfo info(banco);
    // The link test stands apart because exists() follows links: a link to a missing target does
    // not exist for it, yet its name must still go.
    if (info.isSymLink() || (info.exists() && (!info.isFile() || MaisDeUmNome(banco)))) {
        QFile::remove(banco);
    } else if (info.exists()) {
        // Failures are swallowed because cleaning is best effort: the server may be stopped, or
        // the file may be a half-restored database it cannot open. The removal below is then the
        // second try; after a successful drop it finds nothing to do.
        try {
            // The cleanup runs after a quit too: only the server's silence may cut it short.
            const TSinalDeInterrupcao nunca{false};
            TBancoFirebird restaurado(parametros, banco, nunca);
            restaurado.Apagar();
        } catch (const std::exception&) {
        }
        QFile::remove(banco);
    }
    QFile::remove(TTesteDeRestauracao::BackupTemporario());
}

// Rounds up to whole units of 1048576 bytes, so a need is never shown as less than it is: 1048576
// bytes give 1, 1048577 give 2.
QString Megabytes(qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

// Adds the counts as they stand. It is used on the restored counts, never on the recorded ones,
// where the -1 marker would spoil the sum.
qint64 Total(const TContagemDeLinhas& contagem)
{
    qint64 total = 0;
    for (const qint64 linhas : contagem) {
        total += linhas;
    }
    return total;
}

// Raises EErro with the reason the data did not come back; answers what came back.
QString Testar(const TParametrosDoBackup& parametros, const QString& zip, const TSinalDeInterrupcao& interromper)
{
    // The entry inside the archive bears the file name of the loose backup file, without its
    // folder.
    const QString entrada = QFileInfo(TBackupBancoDeDados::ArquivoSolto()).fileName();
    const qint64 tamanhoDoBackup = TCompactacao::TamanhoDaEntrada(zip);
    if (tamanhoDoBackup < 0) {
        throw EErro(Texto(TTextosBackup::kTesteBackupDanificado).arg(QDir::toNativeSeparators(zip)));
    }
    // The restored database takes about what the database itself does; the backup file as much
    // again, until the restore ends.
    const qint64 tamanhoDoBanco = std::max(QFileInfo(parametros.BancoDeDados).size(), tamanhoDoBackup);
    const QString pasta = QFileInfo(TTesteDeRestauracao::BancoTemporario()).absolutePath();
    const QStorageInfo disco(pasta);
    // The restore must not fill the disk the live database writes to: a reserve stays free.
    const qint64 base = tamanhoDoBackup + tamanhoDoBanco;
    // The reserve is a tenth of the base, but at least 256 MiB. A base of 1 GiB needs 1280 MiB,
    // since a tenth would be only 102.4; a base of 4 GiB needs about 4506 MiB.
    const qint64 necessario = base + std::max<qint64>(base / 10, qint64{256} << 20);
    // If the volume cannot be examined the test goes on, and a full disk then shows up as a failed
    // write or restore.
    if (disco.isValid() && disco.bytesAvailable() < necessario) {
        throw EErro(Texto(TTextosBackup::kTesteSemEspaco).arg(Megabytes(necessario), QString::number(disco.bytesAvailable() >> 20)));
    }

    QFile backup(TTesteDeRestauracao::BackupTemporario());
    if (!backup.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw EErro(Texto(TTextosBackup::kTesteNaoRestaurou).arg(backup.errorString()));
    }
    // The entry arrives in blocks, so the backup is never held whole in memory here. The result is
    // known only after the last block, which is why nothing is restored before it is checked.
    const bool integro = TCompactacao::LerEntrada(
        zip, entrada,
        [&backup, necessario](const char* dados, qint64 tamanho) {
            // A short write is a failure too. ResourceError is how Qt reports a full disk, so that
            // case gets the message about space, with 0 as what is left.
            if (backup.write(dados, tamanho) != tamanho) {
                throw EErro(backup.error() == QFileDevice::ResourceError
                                ? Texto(TTextosBackup::kTesteSemEspaco).arg(Megabytes(necessario), QStringLiteral("0"))
                                : Texto(TTextosBackup::kTesteNaoRestaurou).arg(backup.errorString()));
            }
        },
        &interromper);
    if (!integro) {
        throw EErro(Texto(TTextosBackup::kTesteBackupDanificado).arg(QDir::toNativeSeparators(zip)));
    }
    // QFile buffers its writes, so the last bytes may fail only here. Checking the flush keeps a
    // truncated file from being blamed on the backup.
    if (!backup.flush()) {
        throw EErro(Texto(TTextosBackup::kTesteNaoRestaurou).arg(backup.errorString()));
    }
    // Closed before the server opens the same file by its name.
    backup.close();

    try {
        RestaurarNoServidor(parametros, backup.fileName(), TTesteDeRestauracao::BancoTemporario(), interromper);
    } catch (const EInterrompido&) {
        // Passed on unchanged so that Executar answers Interrompido instead of recording a failed
        // test.
        throw;
    } catch (const EFalhaDoBackup& falha) {
        // The detail goes only to the log; the message alone travels on to the summary and the
        // saved state.
        TLog::SalvarSemFalhar(Texto(TTextosBackup::kPrefixoDoLogDoTeste) + falha.Detalhe());
        throw EErro(Texto(TTextosBackup::kTesteNaoRestaurou).arg(falha.Mensagem()));
    } catch (const EErro& erro) {
        throw EErro(Texto(TTextosBackup::kTesteNaoRestaurou).arg(erro.Mensagem()));
    }
    // A stop asked for while the restore was ending is honoured here, before the long count
    // begins.
    if (interromper.load()) {
        throw EInterrompido();
    }

    TContagemDeLinhas restaurado;
    try {
        // The verdict needs every count: a large table may keep the server silent far longer than
        // a backup's question would, and only a quit or the backup's own limit cuts it short.
        TBancoFirebird banco(parametros, TTesteDeRestauracao::BancoTemporario(), interromper,
                             std::chrono::duration_cast<std::chrono::milliseconds>(TServicoDeBackupFirebird::kTempoLimiteDoBackup));
        restaurado = banco.ContarLinhas(interromper);
    } catch (const EInterrompido&) {
        throw;
    } catch (const EFalhaDoBackup& falha) {
        TLog::SalvarSemFalhar(Texto(TTextosBackup::kPrefixoDoLogDoTeste) + falha.Detalhe());
        throw EErro(Texto(TTextosBackup::kTesteNaoAbriu).arg(falha.Mensagem()));
    } catch (const EErro& erro) {
        throw EErro(Texto(TTextosBackup::kTesteNaoAbriu).arg(erro.Mensagem()));
    }

    const std::optional<TContagemRegistrada> registrada = LerContagem(zip);
    const QString tabelas = QString::number(restaurado.size());
    const QString linhas = QString::number(Total(restaurado));
    // Without usable counts, having restored, opened and counted every table is enough, and the
    // approval text says that nothing was compared.
    if (!registrada) {
        return Texto(TTextosBackup::kTesteAprovadoSemContagem).arg(tabelas, linhas);
    }
    // Catches tables that the loop below cannot see, since it walks only the recorded names. It is
    // skipped when tables came or went during the backup, because the record then holds only those
    // present both times.
    if (registrada->tabelasConferem && restaurado.size() != registrada->linhas.size()) {
        throw EErro(Texto(TTextosBackup::kTesteTabelasDiferentes).arg(tabelas, QString::number(registrada->linhas.size())));
    }
    for (auto it = registrada->linhas.cbegin(); it != registrada->linhas.cend(); ++it) {
        if (!restaurado.contains(it.key())) {
            throw EErro(Texto(TTextosBackup::kTesteTabelaAusente).arg(it.key()));
        }
        // With 120 recorded, 119 restored rows fail the test. With the marker -1 any number
        // passes, but the table must still exist.
        if (it.value() != kMudouDuranteOBackup && restaurado.value(it.key()) != it.value()) {
            throw EErro(Texto(TTextosBackup::kTesteLinhasDiferentes)
                            .arg(it.key(), QString::number(restaurado.value(it.key())), QString::number(it.value())));
        }
    }
    return Texto(TTextosBackup::kTesteAprovado).arg(tabelas, linhas);
}

} // namespace

QString TTesteDeRestauracao::ArquivoDeContagem() { return TPastas::Aplicacao() + Texto(TTextosBackup::kArquivoDeContagem); }

// Runs when the archive already has its final name and size, as both are stored. Either count
// missing leaves a cleared file, which LerContagem then refuses for every archive.
void TTesteDeRestauracao::GravarContagem(const QString& AZip, const std::optional<TContagemDeLinhas>& AAntes,
                                         const std::optional<TContagemDeLinhas>& ADepois) noexcept
{
    try {
        TArquivoIni ini(ArquivoDeContagem(), TArquivoIni::TModo::AoSalvar, TArquivoIni::kLimiteArquivoPequeno);
        // Clears first, so tables of an earlier and longer list cannot survive beside the new
        // ones.
        ini.Limpar();
        if (AAntes && ADepois) {
            const QFileInfo arquivo(AZip);
            ini.GravarTexto(kSecaoBackup, QStringLiteral("Arquivo"), arquivo.fileName());
            ini.GravarTexto(kSecaoBackup, QStringLiteral("Tamanho"), QString::number(arquivo.size()));
            const bool conferem = AAntes->keys() == ADepois->keys();
            ini.GravarTexto(kSecaoBackup, QStringLiteral("TabelasConferem"), conferem ? QStringLiteral("1") : QStringLiteral("0"));
            int i = 0;
            for (auto it = AAntes->cbegin(); it != AAntes->cend(); ++it) {
                // A table dropped during the backup may or may not be in the archive, so it is
                // left out. One created meanwhile is never visited either; both cases have already
                // set TabelasConferem to 0.
                if (!ADepois->contains(it.key())) {
                    continue;
                }
                // Advances only for tables that are written, which keeps the keys numbered from 1
                // without gaps, as LerContagem reads them.
                ++i;
                // Any name the database allows, in a file of the machine's code page.
                ini.GravarTexto(kSecaoTabelas, QStringLiteral("Tabela%1").arg(i), QString::fromLatin1(QUrl::toPercentEncoding(it.key())));
                // 120 rows before and 120 after store 120; 120 before and 125 after store -1,
                // because the archive may hold any number between.
                const qint64 linhas = ADepois->value(it.key()) == it.value() ? it.value() : kMudouDuranteOBackup;
                ini.GravarTexto(kSecaoTabelas, QStringLiteral("Linhas%1").arg(i), QString::number(linhas));
            }
            ini.GravarTexto(kSecaoTabelas, QStringLiteral("Quantidade"), QString::number(i));
        }
        ini.Salvar();
    } catch (const std::exception& erro) {
        const auto* doPrograma = dynamic_cast<const EErro*>(&erro);
        TLog::SalvarSemFalhar(Texto(TTextosBackup::kPrefixoDoLog) + QStringLiteral("a contagem das tabelas não foi gravada: ") +
                              (doPrograma != nullptr ? doPrograma->Mensagem() : QString::fromLocal8Bit(erro.what())));
    }
}

QString TTesteDeRestauracao::ArquivoMaisRecente()
{
    const QDir pasta(TBackupBancoDeDados::PastaDeBackup());
    QString maisRecente;
    QDate dia;
    for (const QString& nome : pasta.entryList({QLatin1Char('*') + Texto(TTextosBackup::kSufixo)}, QDir::Files | QDir::NoSymLinks)) {
        if (!TCopiaEmOutroLocal::NomeDeArquivoDoDia(nome)) {
            continue;
        }
        // Compares real dates because the names begin with the day: as text, "31_01_2024" would
        // sort after "01_02_2024".
        const QDate doNome = QDate::fromString(nome.left(10), QStringLiteral("dd_MM_yyyy"));
        if (!dia.isValid() || doNome > dia) {
            dia = doNome;
            maisRecente = pasta.filePath(nome);
        }
    }
    return maisRecente;
}

QString TTesteDeRestauracao::BackupTemporario()
{
    return QFileInfo(TBackupBancoDeDados::ArquivoSolto()).absolutePath() + QStringLiteral("/TESTE_RESTAURACAO.FIREDAC");
}

QString TTesteDeRestauracao::BancoTemporario()
{
    return QFileInfo(TBackupBancoDeDados::ArquivoSolto()).absolutePath() + QStringLiteral("/TESTE_RESTAURACAO.FDB");
}

bool TTesteDeRestauracao::Devido(const TEstadoDoBackup& AEstado, const QDateTime& AAgora)
{
    // The last condition covers a clock that was set back: a test dated in the future would
    // otherwise hold off the next one until that date had passed. With a test on the 10th at
    // 08:00, the next is due from the 17th at 08:00, or at any time before the 10th at 08:00.
    return !AEstado.UltimoTeste.isValid() || AAgora >= AEstado.UltimoTeste.addDays(kDiasEntreTestes) || AAgora < AEstado.UltimoTeste;
}

// Outcomes that prove nothing about the backup only fill the summary; registrar is kept for
// approvals and failures. Every failure path falls through to the final Reprovado.
TTesteDeRestauracao::TResultado TTesteDeRestauracao::Executar(const TSinalDeInterrupcao& interromper, QString* AResumo) noexcept
{
    const auto resumir = [AResumo](const QString& texto) {
        if (AResumo != nullptr) {
            *AResumo = texto;
        }
    };
    const auto registrar = [&](bool aprovado, const QString& texto) {
        resumir(texto);
        if (!aprovado) {
            TLog::SalvarSemFalhar(Texto(TTextosBackup::kPrefixoDoLogDoTeste) + texto);
        }
        // This moment is what Devido later counts from, so a failed test also waits for the next
        // interval. An error in saving the state is dropped and does not change the result
        // returned.
        const QDateTime agora = TRelogio::Agora();
        try {
            TEstadoDoBackup::Alterar([&](TEstadoDoBackup& estado) {
                estado.UltimoTeste = agora;
                estado.TesteAprovado = aprovado;
                estado.ResultadoDoTeste = texto;
            });
        } catch (const std::exception&) {
        }
    };
    try {
        const std::optional<TParametrosDoBackup> parametros = TBackupBancoDeDados::ParametrosDaConexao(interromper);
        if (!parametros) {
            resumir(Texto(TTextosBackup::kSemConexaoDoTeste));
            return TResultado::SemConexao;
        }
        // The server itself reads the extracted file and creates the database by local path, so
        // the test makes sense only on its own machine.
        if (!TBackupBancoDeDados::ServidorDestaMaquina(parametros->Servidor)) {
            resumir(Texto(TTextosBackup::kTesteServidorRemoto));
            return TResultado::NaoAplicavel;
        }
        const QString zip = ArquivoMaisRecente();
        if (zip.isEmpty()) {
            resumir(Texto(TTextosBackup::kTesteSemBackup));
            return TResultado::SemBackup;
        }
        // A test that died midway left its files; this one needs their names.
        Limpar(*parametros);
        // Cleans up on every way out of this scope, including exceptions and interruption. The
        // reference stays valid because parametros is declared in the outer block and outlives
        // this object.
        struct TAoSair
        {
            const TParametrosDoBackup& parametros;
            ~TAoSair() { Limpar(parametros); }
        } aoSair{*parametros};
        try {
            // Extracting and checking a whole database would otherwise slow the programs the user
            // works in (the server's restore keeps the server's own priority).
            QString resumo;
            Plataforma::ExecutarAbaixoDoNormal([&] { resumo = Testar(*parametros, zip, interromper); });
            registrar(true, resumo);
            return TResultado::Aprovado;
        } catch (const EInterrompido&) {
            return TResultado::Interrompido;
        } catch (const EErro& erro) {
            // A stop can surface as an ordinary error, such as a broken connection. It must not be
            // recorded as a bad backup.
            if (interromper.load()) {
                return TResultado::Interrompido;
            }
            registrar(false, erro.Mensagem());
        }
    } catch (const EInterrompido&) {
        return TResultado::Interrompido;
    } catch (const EErro& erro) {
        registrar(false, erro.Mensagem());
    } catch (const std::exception& erro) {
        registrar(false, QString::fromLocal8Bit(erro.what()));
    } catch (...) {
        registrar(false, QStringLiteral("erro desconhecido"));
    }
    return TResultado::Reprovado;
}
