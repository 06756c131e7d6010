/*
 * Exercises the compression of a backup into a zip with one entry: a whole file through
 * CompactarArquivo, a stream of pieces through CompactarFluxo, and the removal of stale temporary
 * files. Each test builds its own application folder, runs the operation and judges the outcome
 * from outside, with Ler reopening the archive through libzip and Conteudo listing what is left in
 * the folder. Failures are provoked by a hook that runs before the check, a reader that throws, a
 * file size limit and a helper process that is killed. The hook, the size limit and the signal
 * handling outlive a single call, so the tests that change them put them back before their final
 * checks.
 */
#include "support/Fixtures.h"

#include "database/Compactacao.h"
#include "database/Interrupcao.h"
#include "escrita/Excecoes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <zip.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

// The archive of the backup: one entry, deflated or stored, and never a broken file under its
// final name.
class TstCompactacao : public QObject
{
    Q_OBJECT

private:
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. Random bytes
    // do not shrink under deflate, which is what the stored cases need. The size must be a
    // multiple of 4, because only whole 32-bit words are filled: with 10, two words cover 8 bytes
    // and the last 2 stay uninitialized.
    static QByteArray Aleatorio(qsizetype tamanho)
    {
        QByteArray dados(tamanho, Qt::Uninitialized);
        QRandomGenerator gerador(42);
        gerador.fillRange(reinterpret_cast<quint32*>(dados.data()), tamanho / 4);
        return dados;
    }

    struct TEntrada
    {
        QString nome;
        // Matches neither ZIP_CM_STORE nor ZIP_CM_DEFLATE, so an entry whose method was not filled
        // in cannot pass for either.
        int metodo = -1;
        QByteArray dados;
    };

    // The archive's entries as an independent reader sees them.
    static std::vector<TEntrada> Ler(const QString& caminho)
    {
        std::vector<TEntrada> entradas;
        int erro = 0;
        // ZIP_CHECKCONS adds libzip's stricter consistency checks on opening. An archive that
        // fails them comes back as an empty list, which the callers' test for exactly one entry
        // then refuses.
        zip_t* zip = zip_open(QFile::encodeName(caminho).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
        if (zip == nullptr) {
            return entradas;
        }
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            zip_stat_t estatistica;
            zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &estatistica);
            TEntrada entrada{QString::fromUtf8(estatistica.name), estatistica.comp_method, QByteArray()};
            // The buffer takes its full size before the read, because zip_fread writes straight
            // into it.
            entrada.dados.resize(static_cast<qsizetype>(estatistica.size));
            zip_file_t* arquivo = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
            const zip_int64_t lidos = zip_fread(arquivo, entrada.dados.data(), estatistica.size);
            char resto = 0;
            // Read past the end, so libzip checks the entry's CRC.
            if (lidos != static_cast<zip_int64_t>(estatistica.size) || zip_fread(arquivo, &resto, 1) != 0) {
                // The marker takes the place of the content, so the caller's comparison with the
                // expected bytes fails while the loop still closes the entry and the archive.
                entrada.dados = "<erro de leitura>";
            }
            zip_fclose(arquivo);
            entradas.push_back(entrada);
        }
        zip_close(zip);
        return entradas;
    }

    // Hidden files are included because the temporary files start with a dot; without that flag a
    // leftover would go unnoticed. Sorting by name gives a fixed order, so the result can be
    // compared with a literal list.
    static QStringList Conteudo(const QString& pasta)
    {
        return QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    // The repeated line is 30 bytes, so the first row holds 120000 very compressible bytes. The
    // random and the empty content gain nothing from deflate and must be stored as they are.
    void armazenaOuComprime_data()
    {
        QTest::addColumn<QByteArray>("dados");
        QTest::addColumn<int>("metodo");
        QTest::newRow("texto: deflate") << QByteArray("linha de texto que se repete\r\n").repeated(4000) << ZIP_CM_DEFLATE;
        QTest::newRow("incompressível: armazenado") << Aleatorio(256 * 1024) << ZIP_CM_STORE;
        QTest::newRow("vazio: armazenado") << QByteArray() << ZIP_CM_STORE;
    }

    void armazenaOuComprime()
    {
        QFETCH(QByteArray, dados);
        QFETCH(int, metodo);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"), dados);
        const QString zip = pasta.Arquivo(QStringLiteral("Tabelas/Backups/05_03_2024_BD_AUTO_BACKUP.zip"));
        QDir().mkpath(QFileInfo(zip).absolutePath());
        // With true as the last argument the source file is gone afterwards, so the content is
        // compared with the bytes in memory and not with the file.
        TCompactacao::CompactarArquivo(pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")), zip, true);

        const std::vector<TEntrada> entradas = Ler(zip);
        QCOMPARE(entradas.size(), std::size_t{1});
        QCOMPARE(entradas[0].nome, QStringLiteral("BANCODEDADOS.FIREDAC"));
        QCOMPARE(entradas[0].metodo, metodo);
        QVERIFY(entradas[0].dados == dados);
        QVERIFY(!QFile::exists(pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"))));
        // Exactly one name may remain in the folder, which also proves that the temporary file was
        // renamed or removed.
        QCOMPARE(Conteudo(QFileInfo(zip).absolutePath()), QStringList{QFileInfo(zip).fileName()});
    }

    // The check refuses an archive that does not read back as the file, with or without anyone
    // hearing the progress: neither the broken archive nor its temporary file stays, the source
    // does. "mesmo tamanho" is a sound archive of other bytes, which only the comparison of the
    // content can tell.
    void conferenciaRecusa_data()
    {
        QTest::addColumn<QString>("dano");
        QTest::addColumn<bool>("comProgresso");
        QTest::newRow("byte alterado") << QStringLiteral("byte") << false;
        QTest::newRow("byte alterado, com progresso") << QStringLiteral("byte") << true;
        QTest::newRow("outro conteúdo do mesmo tamanho") << QStringLiteral("mesmo tamanho") << false;
    }

    // The hook receives the path of the finished temporary file and spoils it just before the
    // check reads it back. CompactarArquivo must then throw, clear the backup folder and keep the
    // source, even though its removal was asked for.
    void conferenciaRecusa()
    {
        QFETCH(QString, dano);
        QFETCH(bool, comProgresso);
        TPastaDeAplicacaoDeTeste pasta;
        const QByteArray dados = Aleatorio(64 * 1024);
        pasta.Escrever(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"), dados);
        const QString backups = pasta.Arquivo(QStringLiteral("Tabelas/Backups"));
        QDir().mkpath(backups);
        TCompactacao::AntesDaConferencia() = [&](const QString& temporario) {
            if (dano == QStringLiteral("byte")) {
                QFile arquivo(temporario);
                QVERIFY(arquivo.open(QIODevice::ReadWrite));
                // The 64 KiB of random data are stored, so the middle of the file lies in the
                // entry's bytes, far from the headers at either end. The damage is therefore one
                // that the CRC reveals.
                QVERIFY(arquivo.seek(arquivo.size() / 2));
                char byte = 0;
                QVERIFY(arquivo.getChar(&byte));
                // Reading the byte moved the position past it, so a second seek is needed to
                // overwrite that same byte. XOR with a value other than zero always changes it.
                QVERIFY(arquivo.seek(arquivo.size() / 2));
                QVERIFY(arquivo.putChar(static_cast<char>(byte ^ 0x5A)));
                return;
            }
            QByteArray outro = dados;
            // One flipped bit keeps the size equal, and libzip computes a fresh CRC for the new
            // content, so neither the size nor the CRC gives the replacement away.
            outro[100] = static_cast<char>(outro[100] ^ 0x01);
            int erro = 0;
            zip_t* zip = zip_open(QFile::encodeName(temporario).constData(), ZIP_TRUNCATE, &erro);
            QVERIFY(zip != nullptr);
            // The final 0 leaves the buffer in the caller's hands. libzip reads it only when
            // zip_close writes the archive, so outro must live until then.
            zip_source_t* origem = zip_source_buffer(zip, outro.constData(), static_cast<zip_uint64_t>(outro.size()), 0);
            const zip_int64_t indice = zip_file_add(zip, "BANCODEDADOS.FIREDAC", origem, 0);
            QCOMPARE(indice, zip_int64_t{0});
            zip_set_file_compression(zip, 0, ZIP_CM_STORE, 0);
            QCOMPARE(zip_close(zip), 0);
        };
        bool falhou = false;
        try {
            TCompactacao::CompactarArquivo(pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")),
                                           backups + QStringLiteral("/05_03_2024_BD_AUTO_BACKUP.zip"), true, nullptr,
                                           comProgresso ? std::function<void(double)>([](double) {}) : std::function<void(double)>());
        } catch (const EErro&) {
            falhou = true;
        }
        // The hook holds references to locals of this function and would also spoil the archives
        // of later tests, so it is cleared before the first check that can return early.
        TCompactacao::AntesDaConferencia() = {};
        QVERIFY(falhou);
        QCOMPARE(Conteudo(backups), QStringList());
        QCOMPARE(pasta.Ler(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")), dados);
    }

    // An entry written as its bytes arrive, in pieces of any size: whole, it takes the final name
    // and reads back as what was sent; a failure of the sender, or a stop, midway leaves nothing
    // behind, and the sender's own failure is what the caller hears.
    void fluxo_data()
    {
        QTest::addColumn<QString>("fim");
        QTest::newRow("inteiro") << QStringLiteral("inteiro");
        QTest::newRow("falha do servidor no meio") << QStringLiteral("falha");
        QTest::newRow("interrompido no meio") << QStringLiteral("interrompido");
    }

    // The reader puts at most maximo bytes into destino and returns how many it delivered, with 0
    // for the end. The content is 1000000 compressible bytes followed by 1048576 random ones, so
    // both failures strike after about 1 MB has been taken in.
    void fluxo()
    {
        QFETCH(QString, fim);
        TPastaDeAplicacaoDeTeste pasta;
        const QString backups = pasta.Arquivo(QStringLiteral("Tabelas/Backups"));
        QDir().mkpath(backups);
        const QString zip = backups + QStringLiteral("/05_03_2024_BD_AUTO_BACKUP.zip");
        // Compressible in part, as a database's backup is, and larger than any one piece.
        const QByteArray dados = QByteArray("registro do cliente ").repeated(50000) + Aleatorio(1024 * 1024);
        TSinalDeInterrupcao interromper{false};
        qsizetype enviado = 0;
        // Counts the calls so that the piece size varies between 1 and 70000 bytes: the first call
        // offers 7920, and the ninth only 1272, as 9 * 7919 = 71271 wraps round.
        int pedacos = 0;
        const auto ler = [&](char* destino, qint64 maximo) -> qint64 {
            if (enviado > dados.size() / 2 && fim == QStringLiteral("falha")) {
                throw EFalhaDoBackup(QStringLiteral("O servidor caiu."), QStringLiteral("detalhe"));
            }
            if (enviado > dados.size() / 2 && fim == QStringLiteral("interrompido")) {
                // The reader only raises the signal and still delivers its piece, so it is
                // CompactarFluxo that must notice the stop and throw EInterrompido.
                interromper = true;
            }
            // Irregular pieces, some smaller than asked, as answers from the network come.
            const qint64 n = std::min<qint64>({maximo, dados.size() - enviado, 1 + (++pedacos * 7919) % 70000});
            // Once everything is sent, the bytes remaining are 0 and the minimum is 0 too: nothing
            // is copied and the return value marks the end.
            std::memcpy(destino, dados.constData() + enviado, static_cast<std::size_t>(n));
            enviado += n;
            return n;
        };
        // Stays empty on success. The stop is caught ahead of EErro, so the two are told apart
        // even if one is a kind of the other.
        QString falha;
        try {
            TCompactacao::CompactarFluxo(ler, QStringLiteral("BANCODEDADOS.FIREDAC"), zip, &interromper);
        } catch (const EInterrompido&) {
            falha = QStringLiteral("interrompido");
        } catch (const EErro& erro) {
            falha = erro.Mensagem();
        }
        if (fim == QStringLiteral("inteiro")) {
            QCOMPARE(falha, QString());
            const std::vector<TEntrada> entradas = Ler(zip);
            QCOMPARE(entradas.size(), std::size_t{1});
            QCOMPARE(entradas[0].nome, QStringLiteral("BANCODEDADOS.FIREDAC"));
            // A streamed entry is deflated although more than half of these bytes are random,
            // unlike the incompressible whole file above, which is stored.
            QCOMPARE(entradas[0].metodo, int{ZIP_CM_DEFLATE});
            QVERIFY(entradas[0].dados == dados);
            QVERIFY(TCompactacao::ArquivoIntegro(zip, QStringLiteral("BANCODEDADOS.FIREDAC")));
            QCOMPARE(Conteudo(backups), QStringList{QFileInfo(zip).fileName()});
            return;
        }
        QCOMPARE(falha, fim == QStringLiteral("falha") ? QStringLiteral("O servidor caiu.") : QStringLiteral("interrompido"));
        QCOMPARE(Conteudo(backups), QStringList());
    }

    // The renames replace a link at the archive's name; its target is never written.
    void linkNoNomeFinalSubstituido()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("origem.bin"), "dados do backup");
        pasta.Escrever(QStringLiteral("alvo.txt"), "intocado");
        const QString zip = pasta.Arquivo(QStringLiteral("hoje.zip"));
        QVERIFY(QFile::link(pasta.Arquivo(QStringLiteral("alvo.txt")), zip));
        TCompactacao::CompactarArquivo(pasta.Arquivo(QStringLiteral("origem.bin")), zip, false);
        // Had the archive been written through the link, the name would still be a link and
        // alvo.txt would hold the zip.
        QVERIFY(!QFileInfo(zip).isSymLink());
        QCOMPARE(pasta.Ler(QStringLiteral("alvo.txt")), QByteArray("intocado"));
        QCOMPARE(Ler(zip).size(), std::size_t{1});
    }

    // A full disk midway (the file size limit stands in for it): the failure is reported, no file
    // takes the archive's name, no temporary file stays, the source is kept.
    void discoCheioNaoDeixaArquivo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        const QByteArray dados = Aleatorio(1024 * 1024);
        // The source is written before the limit is lowered, since at 1 MiB it would exceed the
        // limit itself. Its random bytes cannot shrink to 256 KiB, so the archive is bound to hit
        // it.
        pasta.Escrever(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"), dados);
        const QString backups = pasta.Arquivo(QStringLiteral("Tabelas/Backups"));
        QDir().mkpath(backups);

        rlimit anterior{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &anterior), 0);
        rlimit limite = anterior;
        limite.rlim_cur = 256 * 1024;
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write fails with an error instead, as on a full disk. Only the soft
        // limit is lowered, so it can be raised again.
        const auto sinalAnterior = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limite), 0);
        bool falhou = false;
        try {
            TCompactacao::CompactarArquivo(pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")),
                                           backups + QStringLiteral("/05_03_2024_BD_AUTO_BACKUP.zip"), true);
        } catch (const EErro&) {
            falhou = true;
        }
        // Restored before the checks, because a failing check returns at once and would leave the
        // limit in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &anterior);
        std::signal(SIGXFSZ, sinalAnterior);

        QVERIFY(falhou);
        QCOMPARE(Conteudo(backups), QStringList());
        QCOMPARE(pasta.Ler(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")), dados);
    }

    // A process killed while writing the archive, as a crash or a power cut would: whatever it
    // left, nothing carries the archive's name.
    void interrompidoNoMeioNaoDeixaArquivoComONomeDoDia()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC"), Aleatorio(4 * 1024 * 1024));
        const QString zip = pasta.Arquivo(QStringLiteral("Tabelas/Backups/05_03_2024_BD_AUTO_BACKUP.zip"));
        QDir().mkpath(QFileInfo(zip).absolutePath());

        QProcess auxiliar;
        // The helper must lie beside the test's own executable; it receives the source and the
        // archive's final name.
        auxiliar.start(QCoreApplication::applicationDirPath() + QStringLiteral("/auxiliar_compactacao"),
                       {pasta.Arquivo(QStringLiteral("Tabelas/BANCODEDADOS.FIREDAC")), zip});
        QVERIFY(auxiliar.waitForStarted(30000));
        // Waits for a whole line, but gives up when the helper ends or stays silent for 60
        // seconds; the comparison below then fails instead of the test hanging.
        while (!auxiliar.canReadLine() && auxiliar.state() == QProcess::Running && auxiliar.waitForReadyRead(60000)) {
        }
        QCOMPARE(auxiliar.readLine().trimmed(), QByteArray("meio"));
        QVERIFY(!Conteudo(QFileInfo(zip).absolutePath()).isEmpty()); // it was writing
        // On Unix this sends SIGKILL, which cannot be caught, so no cleanup of the helper runs.
        auxiliar.kill();
        QVERIFY(auxiliar.waitForFinished(30000));

        QVERIFY(!QFileInfo::exists(zip));
        // Leftovers are allowed, but only under names that start with a dot and do not end in
        // .zip, so that a search for finished archives passes them by.
        for (const QString& nome : Conteudo(QFileInfo(zip).absolutePath())) {
            QVERIFY2(nome.startsWith(QLatin1Char('.')) && !nome.endsWith(QStringLiteral(".zip")), qPrintable(nome));
        }
    }

    // Leftovers of a run that died are removed once they are a day old, never younger ones (another
    // process may be writing them), never anything else.
    void temporariosAntigosRemovidos()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        const QString backups = pasta.Arquivo(QStringLiteral("b"));
        const QDateTime anteontem = QDateTime(QDate(2024, 3, 3), QTime(10, 0));
        const QDateTime agora = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        // With the clock fixed at 10:00 on 5 March, anteontem is 48 hours old and agora one hour.
        // The first two are old temporaries of a matching archive, with and without a further
        // suffix, and must go. The others stay: one is too young, one is a finished archive, and
        // one does not match the pattern.
        const std::vector<std::pair<QString, QDateTime>> arquivos{
            {QStringLiteral(".03_03_2024_BD_AUTO_BACKUP.zip.00ff.tmp"), anteontem},
            {QStringLiteral(".03_03_2024_BD_AUTO_BACKUP.zip.00ff.tmp.Ab12Cd"), anteontem},
            {QStringLiteral(".05_03_2024_BD_AUTO_BACKUP.zip.11ee.tmp"), agora},
            {QStringLiteral("03_03_2024_BD_AUTO_BACKUP.zip"), anteontem},
            {QStringLiteral(".outro.tmp"), anteontem},
        };
        for (const auto& [nome, momento] : arquivos) {
            pasta.Escrever(QStringLiteral("b/") + nome, "x");
            QFile arquivo(backups + QLatin1Char('/') + nome);
            QVERIFY(arquivo.open(QIODevice::ReadWrite));
            // Set after the content was written, because writing would move the modification time
            // to the present.
            QVERIFY(arquivo.setFileTime(momento, QFileDevice::FileModificationTime));
        }
        TCompactacao::RemoverTemporariosAntigos(backups, QStringLiteral("*_BD_AUTO_BACKUP.zip"));
        // The pattern names the finished archives, yet only their temporaries are removed. In the
        // expected order the dot sorts ahead of the digits, so hidden names come first.
        QCOMPARE(Conteudo(backups), (QStringList{QStringLiteral(".05_03_2024_BD_AUTO_BACKUP.zip.11ee.tmp"), QStringLiteral(".outro.tmp"),
                                                 QStringLiteral("03_03_2024_BD_AUTO_BACKUP.zip")}));
    }
};

QTEST_GUILESS_MAIN(TstCompactacao)
#include "tst_compactacao.moc"
