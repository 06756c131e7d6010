#include "comum/EscritorPE.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "app/Aplicacao.h"
#include "app/Atualizacao.h"
#include "support/Arquivo.h"
#include "formatos/Codificacao1252.h"
#include "support/Encerramento.h"
#include "escrita/Excecoes.h"
#include "platform/Plataforma.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// The Windows self-update against what the system's signature check says of programs signed for
// this run (tests/windows/assinar.sh): a CA the prefix trusts issued "Orbitel Teste" and "Outro
// Assinante". Only the restart is a seam. Also the machine and kind of the program, which come
// before the signature.
class TstAtualizacaoAssinada : public QObject
{
    Q_OBJECT

private:
    // A file that cannot be opened gives an empty array, the same as an empty file, so tests check
    // for emptiness before using the bytes as a program.
    static QByteArray Ler(const QString& caminho)
    {
        QFile arquivo(caminho);
        return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
    }

    // With the variable unset the path shrinks to "/" plus the name; the existence check in
    // initTestCase is what catches that.
    static QString Assinados(const QString& nome)
    {
        return qEnvironmentVariable("ORBITEL_PROGRAMAS_ASSINADOS") + QLatin1Char('/') + nome;
    }

    // Builds a PE image in memory with version 7.7 in both version fields, the same version the
    // server announces in programaRecebido. In the PE header subsystem 2 is a Windows GUI program
    // and 3 a console one, so the default is the kind that gets accepted.
    static QByteArray Pe(bool pe32Mais, quint16 maquina = 0, quint16 subsistema = 2)
    {
        TEscritorPE escritor;
        escritor.versaoDoArquivo = {7, 7, 0, 0};
        escritor.versaoDoProduto = {7, 7, 0, 0};
        escritor.pe32Mais = pe32Mais;
        escritor.maquina = maquina;
        escritor.subsistema = subsistema;
        return escritor.Gerar();
    }

    // Gathers the entries of all log files in the folder, without their headers. An entry starts
    // at the "-> " marker at the start of a line and runs to the separator line, so "head\r\n->
    // A\r\n" plus separator yields just "A".
    QStringList EntradasDoLog() const
    {
        QStringList entradas;
        const QDir pastaDoLog(TLog::Pasta());
        for (const QString& nome : pastaDoLog.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            const QString texto = TCodificacao1252::DecodificarArquivo(Ler(pastaDoLog.filePath(nome)));
            // The first piece of the split is what comes before the first marker, so mid(1) drops
            // it; a log without a marker yields no entries.
            for (const QString& parte : texto.split(QStringLiteral("\r\n-> ")).mid(1)) {
                // If the separator is absent, section returns the whole piece, so an entry cut
                // short still shows up.
                entradas << parte.section(QStringLiteral("\r\n") + TLog::Separador(), 0, 0);
            }
        }
        return entradas;
    }

private slots:
    // When initTestCase fails, Qt Test skips the test functions, so a run without the signed
    // programs gives this one message instead of a failure per row.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(Assinados(QStringLiteral("assinado.exe"))), "run through tests/windows/assinar.sh");
    }

    void programaRecebido_data()
    {
        // corpo is what the server delivers as the new program, assinante the signer written to
        // the configuration, and motivo the text expected right after the log entry's fixed
        // beginning.
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("assinante");
        QTest::addColumn<QString>("motivo"); // empty: accepted
        const QString assinante = QStringLiteral("Orbitel Teste");
        const QString recusado = QStringLiteral("o arquivo baixado foi recusado: ");
        QTest::newRow("assinado pelo assinante configurado") << Ler(Assinados(QStringLiteral("assinado.exe"))) << assinante
                                                             << QString();
        // The system's own verdicts: TRUST_E_NOSIGNATURE, and TRUST_E_BAD_DIGEST, which says that
        // the file's hash was checked against the signed one.
        QTest::newRow("sem assinatura") << Ler(Assinados(QStringLiteral("sem_assinatura.exe"))) << assinante
                                        << recusado + QStringLiteral("a assinatura digital não confere (0x800B0100)");
        QTest::newRow("assinado por outro nome") << Ler(Assinados(QStringLiteral("outro_assinante.exe"))) << assinante
                                                 << recusado + QStringLiteral("assinado por \"Outro Assinante\"");
        QTest::newRow("assinado e depois alterado") << Ler(Assinados(QStringLiteral("alterado.exe"))) << assinante
                                                    << recusado + QStringLiteral("a assinatura digital não confere (0x80096010)");
        // Without a signer configured an unsigned program of this machine and kind still updates.
        QTest::newRow("sem assinante configurado") << Pe(true) << QString() << QString();
        // These rows configure no signer, so the refusal can only come from the machine and kind
        // check, and its text lacks the prefix used for signature refusals.
        const QString outraMaquina = QStringLiteral("o arquivo baixado não é um programa desta máquina");
        QTest::newRow("i686 em vez de x86-64") << Pe(false) << QString() << outraMaquina;
        // PE32+ like the accepted row above, so only the machine field (0xAA64, ARM64) can cause
        // the refusal. The next row likewise differs only in its subsystem.
        QTest::newRow("AArch64") << Pe(true, 0xAA64) << QString() << outraMaquina;
        QTest::newRow("programa de console") << Pe(true, 0, 3) << QString() << outraMaquina;
    }

    void programaRecebido()
    {
        QFETCH(QByteArray, corpo);
        QFETCH(QString, assinante);
        QFETCH(QString, motivo);
        // A signed file that could not be read while the table was built arrives here as an empty
        // body; without this check it could pass for a refused program.
        QVERIFY(!corpo.isEmpty());
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        // An empty signer leaves the whole section out instead of writing a blank key. "Orbitel
        // Teste" becomes "[Atualizacao]\r\nAssinante=Orbitel Teste\r\n".
        servidor.Configurar(pasta, {},
                            assinante.isEmpty() ? QByteArray()
                                                : "[Atualizacao]\r\nAssinante=" + assinante.toLatin1() + "\r\n");
        // The installed program is 7.6 and the server announces 7.7, so an update is due and each
        // row gets as far as the download.
        TEscritorPE instalado;
        instalado.pe32Mais = true;
        instalado.versaoDoProduto = {7, 6, 0, 0};
        const QByteArray antigo = instalado.Gerar();
        const QString programa = pasta.Arquivo(QString::fromUtf16(TAplicacao::kNomeDoPrograma));
        pasta.Escrever(QString::fromUtf16(TAplicacao::kNomeDoPrograma), antigo);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":"7.7"})"});
        servidor.Rota(QStringLiteral("/Arquivos/Outros/") + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado),
                      TRespostaDeTeste{200, corpo, "application/octet-stream"});
        QStringList reinicios;
        TAtualizacao::TGanchos ganchos;
        // Only records the path, so an accepted update ends without starting a process.
        ganchos.reiniciar = [&](const QString& p) { reinicios << p; };
        ganchos.executavelEmExecucao = [&] { return programa; };
        TAtualizacao::DefinirGanchos(ganchos);
        bool reiniciou = false;
        try {
            TAtualizacao::VerificarEAtualizar();
        } catch (const EAbortoSilencioso&) {
            reiniciou = true;
        }
        // Must come before the checks: a failing QVERIFY returns at once, and the hooks hold
        // references to local variables of this function.
        TAtualizacao::DefinirGanchos({});
        TEncerramento::Redefinir();

        if (motivo.isEmpty()) {
            QVERIFY2(reiniciou, qPrintable(EntradasDoLog().join(QLatin1Char('\n'))));
            // Compares the whole list, so a second restart or another path fails as well.
            QCOMPARE(reinicios, QStringList{programa});
            QVERIFY(pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)) == corpo);
            return;
        }
        QVERIFY(!reiniciou);
        QCOMPARE(reinicios, QStringList());
        // A refusal must leave the folder as it was: the same bytes under the program's name and
        // no copy renamed aside.
        QVERIFY(pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)) == antigo);
        QVERIFY(!QFileInfo::exists(programa + QStringLiteral("_OLD")));
        const QStringList log = EntradasDoLog();
        // Checked before first(), which needs a list that is not empty; it also rules out a
        // refusal being logged twice.
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(QString::fromUtf16(TTextosAtualizacao::kAtualizacaoDeVersao) + motivo),
                 qPrintable(log.first()));
    }

    // The real swap: the installed program is running (a running executable can be renamed on
    // Windows, never overwritten), so it is renamed aside, the new one takes its name and starts.
    // When the new one does not say it is up it is ended, and the running program gets its name
    // back.
    void trocaDoProgramaEmExecucao_data()
    {
        // modo reaches the new program through an environment variable and selects how it behaves
        // after starting.
        QTest::addColumn<QByteArray>("modo");
        QTest::addColumn<QString>("motivo"); // empty: the new program runs
        QTest::newRow("confirma o início") << QByteArray("confirma") << QString();
        QTest::newRow("não confirma") << QByteArray("cala") << QStringLiteral("o novo programa não confirmou o início");
        QTest::newRow("termina sem confirmar") << QByteArray("termina") << QStringLiteral("o novo programa terminou sem confirmar");
    }

    void trocaDoProgramaEmExecucao()
    {
        QFETCH(QByteArray, modo);
        QFETCH(QString, motivo);
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        // The new program needs the libraries the shipped folder carries beside it.
        for (const QFileInfo& biblioteca : QDir(QCoreApplication::applicationDirPath()).entryInfoList({QStringLiteral("*.dll")}, QDir::Files)) {
            QVERIFY(QFile::copy(biblioteca.filePath(), pasta.Arquivo(biblioteca.fileName())));
        }
        const QString nome = QString::fromUtf16(TAplicacao::kNomeDoPrograma);
        const QString programa = pasta.Arquivo(nome);
        TProgramaAberto emExecucao(pasta.Caminho(), nome);
        // Read once emExecucao exists, so these are the bytes of the program being replaced, to
        // compare with the _OLD file or the restored one.
        const QByteArray antigo = pasta.Ler(nome);
        const QByteArray novo = Ler(QStringLiteral(ORBITEL_PROGRAMA_NOVO));
        QVERIFY(!novo.isEmpty());
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":"3.2"})"});
        servidor.Rota(QStringLiteral("/Arquivos/Outros/") + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado),
                      TRespostaDeTeste{200, novo, "application/octet-stream"});
        // reiniciar is left unset here, so the update starts the downloaded program for real.
        TAtualizacao::TGanchos ganchos;
        ganchos.executavelEmExecucao = [&] { return programa; };
        // Only a bound for the silent one: the one that confirms or ends is seen at once.
        ganchos.limiteDeConfirmacaoMs = 5000;
        TAtualizacao::DefinirGanchos(ganchos);
        // Set in this process so that the program started by the update inherits it, and removed
        // after the call so that it does not reach the next row.
        qputenv("ORBITEL_TESTE_INICIO", modo);
        bool reiniciou = false;
        try {
            TAtualizacao::VerificarEAtualizar();
        } catch (const EAbortoSilencioso&) {
            reiniciou = true;
        }
        qunsetenv("ORBITEL_TESTE_INICIO");
        TAtualizacao::DefinirGanchos({});
        // Has to be read before Redefinir clears the request.
        const bool encerrar = TEncerramento::Solicitado();
        TEncerramento::Redefinir();

        bool ok = false;
        // The started program leaves its process id in novo.pid. A missing or empty file makes
        // toUInt set ok to false, which tells "never started" apart from "started but not
        // confirmed".
        const auto id = static_cast<std::uint32_t>(pasta.Ler(QStringLiteral("novo.pid")).toUInt(&ok));
        QVERIFY2(ok, qPrintable(QStringLiteral("the new program did not start: ") + EntradasDoLog().join(QLatin1Char('\n'))));
        // The confirmation file must be gone in both outcomes, or a later update could find a
        // stale one.
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QString::fromUtf16(TTextosAtualizacao::kArquivoDeConfirmacao))));
        if (motivo.isEmpty()) {
            QVERIFY2(reiniciou, qPrintable(EntradasDoLog().join(QLatin1Char('\n'))));
            QVERIFY(encerrar);
            QVERIFY(pasta.Ler(nome) == novo);
            // After a successful swap the former program stays under the _OLD name; after a failed
            // one that name must be free again.
            QVERIFY(pasta.Ler(nome + QStringLiteral("_OLD")) == antigo);
            return;
        }
        QVERIFY(!reiniciou);
        QVERIFY(!encerrar);
        // The silent program would go on running by itself, so this proves it was ended before the
        // call returned.
        QVERIFY(!Plataforma::ProcessoExiste(id));
        QVERIFY(pasta.Ler(nome) == antigo);
        QVERIFY(!QFileInfo::exists(programa + QStringLiteral("_OLD")));
        const QStringList log = EntradasDoLog();
        QCOMPARE(log.size(), 1);
        // The entry must give the announced version with the reason, and end by saying that the
        // former program is back.
        QVERIFY2(log.first().contains(QStringLiteral("a versão 3.2 foi recusada: ") + motivo), qPrintable(log.first()));
        QVERIFY2(log.first().endsWith(QStringLiteral("a versão anterior foi devolvida")), qPrintable(log.first()));
    }
};

QTEST_GUILESS_MAIN(TstAtualizacaoAssinada)
#include "tst_atualizacao_assinada.moc"
