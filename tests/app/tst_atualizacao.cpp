#include "support/EscritorELF.h"
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "app/Aplicacao.h"
#include "app/Atualizacao.h"
#include "platform/Plataforma.h"
#include "support/Arquivo.h"
#include "formatos/Codificacao1252.h"
#include "support/Encerramento.h"
#include "escrita/Excecoes.h"
#include "support/Log.h"
#include "support/Relogio.h"
#include "support/TrabalhosEmAndamento.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#include <QTimer>

// The self-update against a real HTTPS server standing in for the web API and the repository,
// in a temporary application folder; only the restart and the running program's path are
// seams, since a test cannot restart itself.
class TstAtualizacao : public QObject
{
    Q_OBJECT

private:
    static QByteArray Elf(quint16 principal, quint16 secundaria,
                          const std::function<void(TEscritorELF&)>& ajustar = {})
    {
        TEscritorELF escritor;
        escritor.versaoDoArquivo = {principal, secundaria, 0, 0};
        escritor.versaoDoProduto = {principal, secundaria, 0, 0};
        if (ajustar) {
            ajustar(escritor);
        }
        return escritor.Gerar();
    }

    // The update folder lives in TMPDIR, which every later temporary folder of the test uses too.
    struct TTmpdirDeVolta
    {
        // The initialisers take the snapshot when the object is made. Whether the variable existed
        // is kept apart from its value because qgetenv gives an empty array both for an unset and
        // for an empty variable.
        bool tinha = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray anterior = qgetenv("TMPDIR");
        ~TTmpdirDeVolta()
        {
            if (tinha) {
                qputenv("TMPDIR", anterior);
            } else {
                qunsetenv("TMPDIR");
            }
        }
    };

    // Member order matters. The TMPDIR guard comes first, so it records the value before the
    // constructor body changes it and puts it back last, after the server and both folders are
    // gone.
    struct TCenario
    {
        TTmpdirDeVolta tmpdir;
        TPastaDeAplicacaoDeTeste pasta;
        QTemporaryDir temporaria;
        TServidorHttpsDeTeste servidor;
        // The path handed to each restart request, in order. An empty list means that no restart
        // was asked for through the hook.
        QStringList reinicios;
        // The hook reads this when it is called, not when it is set, so a case may change it after
        // construction to pose as a program running under another name.
        QString emExecucao;

        explicit TCenario(int limiteDeEsperaMs = 60000)
        {
            // By now the temporary folder already exists, made under the previous TMPDIR. From
            // here on the update folder is created inside it and disappears with the scenario.
            qputenv("TMPDIR", QFile::encodeName(temporaria.path()));
            servidor.Configurar(pasta);
            emExecucao = Programa();
            TAtualizacao::TGanchos ganchos;
            // The hook only notes the path, so the test process goes on and can inspect the
            // result. It captures this scenario, which is why the destructor takes the hooks away.
            ganchos.reiniciar = [this](const QString& programa) { reinicios << programa; };
            ganchos.executavelEmExecucao = [this] { return emExecucao; };
            ganchos.limiteDeEsperaMs = limiteDeEsperaMs;
            TAtualizacao::DefinirGanchos(ganchos);
        }
        ~TCenario()
        {
            // The hooks go first because they point into this object. Events still queued are
            // delivered next, and only then is the quit request cleared.
            TAtualizacao::DefinirGanchos({});
            QCoreApplication::sendPostedEvents();
            // A restart asks the program to end; the next case starts afresh.
            TEncerramento::Redefinir();
        }

        QString Programa() const { return pasta.Arquivo(QString::fromUtf16(TAplicacao::kNomeDoPrograma)); }
        QString Antigo() const { return Programa() + QStringLiteral("_OLD"); }
        QString Baixado() const
        {
            // Where the download lies between its arrival and the swap. Cases that act during the
            // wait for running work poll for this file to know the transfer is over.
            return TAplicacao::DiretorioTemp() + QLatin1Char('/') + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado);
        }

        // The version goes into the JSON text unescaped: "3.18" gives {"versao":"3.18"} and an
        // empty text gives {"versao":""}. It must therefore hold no quotes or backslashes.
        void Publicar(const QString& versao)
        {
            servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"),
                          TRespostaDeTeste{200, R"({"versao":")" + versao.toUtf8() + R"("})"});
        }
        void Servir(const TRespostaDeTeste& resposta)
        {
            servidor.Rota(QStringLiteral("/Arquivos/Outros/") + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado),
                          resposta);
        }
        void Servir(const QByteArray& corpo) { Servir(TRespostaDeTeste{200, corpo, "application/octet-stream"}); }
        void Instalar(const QByteArray& bytes) const
        {
            // Writes under the program's official name, whatever emExecucao says, because that is
            // the file whose version counts as installed.
            pasta.Escrever(QString::fromUtf16(TAplicacao::kNomeDoPrograma), bytes);
        }

        // True when the check ended in a restart.
        static bool Verificar()
        {
            // The silent abort also ends a check interrupted by a quit, so true alone does not
            // prove a restart; cases that need the difference look at reinicios as well. Any other
            // exception passes through and fails the case.
            try {
                TAtualizacao::VerificarEAtualizar();
            } catch (const EAbortoSilencioso&) {
                return true;
            }
            return false;
        }

        // Counts requests, not successful transfers, and only those under the repository's path,
        // so version queries to the web API are left out. The total covers the whole scenario, not
        // just the last check.
        int Downloads() const
        {
            int n = 0;
            for (const TPedidoRecebido& pedido : servidor.Pedidos()) {
                n += pedido.caminho.startsWith(QStringLiteral("/Arquivos/")) ? 1 : 0;
            }
            return n;
        }

        QStringList EntradasDoLog() const
        {
            QStringList entradas;
            const QDir pastaDoLog(TLog::Pasta());
            for (const QString& nome : pastaDoLog.entryList({QStringLiteral("*.log")}, QDir::Files)) {
                QFile arquivo(pastaDoLog.filePath(nome));
                if (arquivo.open(QIODevice::ReadOnly)) {
                    const QString texto = TCodificacao1252::DecodificarArquivo(arquivo.readAll());
                    // Each entry starts after a line break and an arrow. The piece before the
                    // first arrow is no entry, so mid(1) drops it, and section keeps what comes
                    // before the separator line. A text of "x", arrow, "A", separator, arrow, "B",
                    // separator thus gives "A" and "B".
                    for (const QString& parte : texto.split(QStringLiteral("\r\n-> ")).mid(1)) {
                        entradas << parte.section(QStringLiteral("\r\n") + TLog::Separador(), 0, 0);
                    }
                }
            }
            return entradas;
        }
    };

    // What a refused update must leave: the installed program as it was, nothing renamed, the
    // download gone, no restart, one log line saying why.
    static void ConferirIntacto(const TCenario& c, const QByteArray& instalado, const QString& motivo)
    {
        // A failed QCOMPARE or QVERIFY leaves only this helper, not the case that called it.
        // Callers therefore make it their last step, so nothing runs on a state already found
        // wrong.
        QCOMPARE(c.reinicios, QStringList());
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), instalado);
        QVERIFY(!QFileInfo::exists(c.Antigo()));
        QVERIFY(!QFileInfo::exists(c.Baixado()));
        const QStringList log = c.EntradasDoLog();
        // Checked before the text because first() must not be called on an empty list; on a
        // mismatch the macro returns here.
        QCOMPARE(log.size(), 1);
        // Only the beginning is compared, so the update code may add details after the reason.
        QVERIFY2(log.first().startsWith(QString::fromUtf16(TTextosAtualizacao::kAtualizacaoDeVersao) + motivo),
                 qPrintable(log.first()));
    }

    QTemporaryDir m_dadosDoUsuario; // the trash the update folder goes to

private slots:
    // Runs once before all cases. The folder is a member of the test object, so it outlives every
    // scenario.
    void initTestCase() { qputenv("XDG_DATA_HOME", QFile::encodeName(m_dadosDoUsuario.path())); }

    // The rows follow plain text order, character by character. "3.9" is above "3.17" because '9'
    // is above '1' in the third position, and for the same reason "3.10" is below "3.9". When one
    // text is a prefix of the other, the longer one is newer. "-" stands for a program that is not
    // installed: "0" sorts above it and an empty text below it.
    void comparacaoDeTexto_data()
    {
        QTest::addColumn<QString>("publicada");
        QTest::addColumn<QString>("instalada");
        QTest::addColumn<bool>("maisNova");
        QTest::newRow("3.18 sobre 3.17") << "3.18" << "3.17" << true;
        QTest::newRow("a mesma") << "3.17" << "3.17" << false;
        QTest::newRow("publicada vazia") << "" << "3.17" << false;
        QTest::newRow("vazia sobre ausente") << "" << "-" << false;
        QTest::newRow("3.10 sobre 3.9: texto") << "3.10" << "3.9" << false;
        QTest::newRow("3.9 sobre 3.17: texto") << "3.9" << "3.17" << true;
        QTest::newRow("qualquer número sobre ausente") << "0" << "-" << true;
        QTest::newRow("a mais longa de um prefixo") << "3.171" << "3.17" << true;
        QTest::newRow("mais antiga") << "3.16" << "3.17" << false;
    }

    void comparacaoDeTexto()
    {
        QFETCH(QString, publicada);
        QFETCH(QString, instalada);
        QFETCH(bool, maisNova);
        QCOMPARE(TAtualizacao::VersaoMaisNova(publicada, instalada), maisNova);
    }

    // The path where everything goes well: query, download, old file set aside, new file in place,
    // restart.
    void versaoMaisNovaAtualizaEReinicia()
    {
        TCenario c;
        const QByteArray antigo = Elf(3, 17);
        const QByteArray novo = Elf(3, 18);
        c.Instalar(antigo);
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(novo);

        QVERIFY(TCenario::Verificar());

        QCOMPARE(c.reinicios, QStringList{c.Programa()});
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), novo);
        // An HTTP body carries no file mode, so the update itself has to make the new file
        // executable; without that the restart could not run it.
        QVERIFY(QFileInfo(c.Programa()).isExecutable());
        QCOMPARE(TAtualizacao::VersaoInstalada(), QStringLiteral("3.18"));
        // The replaced program is kept under the _OLD name with its bytes unchanged, which is what
        // a failed swap or start is undone from.
        QFile renomeado(c.Antigo());
        QVERIFY(renomeado.open(QIODevice::ReadOnly));
        QCOMPARE(renomeado.readAll(), antigo);
        // The attempt is recorded with its version; semRepeticaoDentroDeUmDia shows how this
        // record holds the same version back.
        QCOMPARE(TAtualizacao::UltimaTentativa().versao, QStringLiteral("3.18"));
        QCOMPARE(c.EntradasDoLog(), QStringList());
        // The address is complete: the repository's base path of the module lists is not there.
        QCOMPARE(c.Downloads(), 1);
    }

    // Only the minor number of the installed program varies, the major being 3, so 9 in the last
    // row means an installed 3.9.
    void semVersaoMaisNovaNadaAcontece_data()
    {
        QTest::addColumn<QString>("publicada");
        QTest::addColumn<int>("secundariaInstalada");
        QTest::newRow("a mesma") << "3.17" << 17;
        QTest::newRow("vazia") << "" << 17;
        QTest::newRow("3.10 sobre 3.9") << "3.10" << 9;
    }

    void semVersaoMaisNovaNadaAcontece()
    {
        QFETCH(QString, publicada);
        QFETCH(int, secundariaInstalada);
        TCenario c;
        const QByteArray instalado = Elf(3, static_cast<quint16>(secundariaInstalada));
        c.Instalar(instalado);
        c.Publicar(publicada);
        // No row publishes 9.99. If the check fetched it anyway, the download count would show it,
        // and so would the log, since a file of another version is refused with an entry.
        c.Servir(Elf(9, 99));

        QVERIFY(!TCenario::Verificar());

        QCOMPARE(c.Downloads(), 0);
        QCOMPARE(c.reinicios, QStringList());
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), instalado);
        QCOMPARE(c.EntradasDoLog(), QStringList());
    }

    void versaoPublicadaIlegivelFicaNoLog()
    {
        TCenario c;
        c.Instalar(Elf(3, 17));
        // "42" is valid JSON but not an object. It arrives with status 200, so the transport
        // succeeds and the failure comes from reading the answer as a version record.
        c.servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, "42"});
        QVERIFY(!TCenario::Verificar());
        QCOMPARE(c.Downloads(), 0);
        const QStringList log = c.EntradasDoLog();
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith(QString::fromUtf16(TTextosAtualizacao::kErroAoBuscarVersao)));
    }

    // The user runs the program under another name: it reads as not installed, the update writes
    // the program file beside it and the running copy restarts under its own name.
    void programaRenomeadoPeloUsuario()
    {
        TCenario c;
        const QByteArray novo = Elf(3, 18);
        c.emExecucao = c.pasta.Arquivo(QStringLiteral("MeuOrbitel"));
        c.pasta.Escrever(QStringLiteral("MeuOrbitel"), Elf(3, 17));
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(novo);

        QVERIFY(TCenario::Verificar());

        // The restart takes the running copy's path, while the new bytes were written under the
        // official name.
        QCOMPARE(c.reinicios, QStringList{c.emExecucao});
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), novo);
        // There was no file under the official name, so nothing had to be set aside.
        QVERIFY(!QFileInfo::exists(c.Antigo()));
        QCOMPARE(TAtualizacao::VersaoInstalada(), QStringLiteral("3.18"));
    }

    void limpezaDasSobrasParaNaPrimeiraLacuna()
    {
        TCenario c;
        c.Instalar(Elf(3, 17));
        // _OLD2 is missing on purpose. The cleanup removes _OLD and _OLD1, finds no _OLD2 and
        // stops, so _OLD3 survives.
        for (const QString& sufixo : {QStringLiteral("_OLD"), QStringLiteral("_OLD1"), QStringLiteral("_OLD3")}) {
            c.pasta.Escrever(QString::fromUtf16(TAplicacao::kNomeDoPrograma) + sufixo, "velho");
        }
        // The update folder gets a file inside, so the case also proves that a folder with
        // contents is removed.
        QVERIFY(QDir().mkpath(TAplicacao::DiretorioTemp()));
        QFile resto(TAplicacao::DiretorioTemp() + QStringLiteral("/resto"));
        QVERIFY(resto.open(QIODevice::WriteOnly));
        resto.close();

        TAplicacao::LimparDadosDeAtualizacao();

        QVERIFY(!QFileInfo::exists(c.Antigo()));
        QVERIFY(!QFileInfo::exists(c.Antigo() + QLatin1Char('1')));
        QVERIFY(QFileInfo::exists(c.Antigo() + QLatin1Char('3')));
        QVERIFY(!QFileInfo::exists(TAplicacao::DiretorioTemp()));
        QVERIFY(QFileInfo::exists(c.Programa()));
    }

    void repositorioInacessivelDeixaOPrograma()
    {
        TCenario c;
        const QByteArray instalado = Elf(3, 17);
        c.Instalar(instalado);
        c.Publicar(QStringLiteral("3.18"));
        c.pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                         "[WebAPI]\r\nHost=" + c.servidor.Host().toLatin1() + "\r\n[Repositorio]\r\nHost=127.0.0.1:" +
                             QByteArray::number(TServidorHttpsDeTeste::PortaFechada()) + "\r\nNovasTentativas=0\r\n[TLS]\r\nCertificadosCA=" +
                             QFile::encodeName(TServidorHttpsDeTeste::Dados(QStringLiteral("tls/ca.pem"))) + "\r\n");

        QVERIFY(!TCenario::Verificar());

        ConferirIntacto(c, instalado,
                        QStringLiteral("Erro ao baixar o arquivo: ") + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado));
    }

#ifndef Q_OS_WIN
    // A temporary folder every user writes to, without the sticky bit: anyone may swap the update
    // folder for one of theirs between the download and the copy, so nothing is downloaded there.
    void temporariaQueOutrosTrocam()
    {
        TCenario c;
        QCOMPARE(::chmod(QFile::encodeName(c.temporaria.path()).constData(), 0777), 0);
        const QByteArray instalado = Elf(3, 17);
        c.Instalar(instalado);
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(Elf(3, 18));

        QVERIFY(!TCenario::Verificar());

        QCOMPARE(c.Downloads(), 0);
        ConferirIntacto(c, instalado, QStringLiteral("A pasta %1 não é segura").arg(QDir::cleanPath(TAplicacao::DiretorioTemp())));
    }
#endif

    void downloadRecusado_data()
    {
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("motivo");
        QTest::addColumn<bool>("versaoLegivel");
        const QByteArray certo = Elf(3, 18);
        QTest::newRow("página HTML com status 200")
            << QByteArray("<html><body>Manutenção</body></html>") << "o arquivo baixado não é um programa completo" << false;
        // Cut after the version note: the version still reads, only the length gives it away.
        QTest::newRow("executável cortado") << certo.left(certo.size() - 8) << "o arquivo baixado não é um programa completo" << true;
        QTest::newRow("executável com um byte a menos")
            << certo.left(certo.size() - 1) << "o arquivo baixado não é um programa completo" << true;
        QTest::newRow("outra versão") << Elf(3, 16) << "o arquivo baixado traz a versão 3.16" << true;
        // Whole, of the published version, and yet the system would refuse to run it.
        const QString outraMaquina = QStringLiteral("o arquivo baixado não é um programa desta máquina");
        QTest::newRow("AArch64") << Elf(3, 18, [](TEscritorELF& e) { e.maquina = 183; }) << outraMaquina << true;
        QTest::newRow("i386, 32 bits") << Elf(3, 18, [](TEscritorELF& e) { e.de64 = false; }) << outraMaquina << true;
        QTest::newRow("x86-64 de 32 bits") << Elf(3, 18, [](TEscritorELF& e) {
            e.de64 = false;
            e.maquina = 62;
        }) << outraMaquina << true;
        QTest::newRow("ordem de bytes grande") << Elf(3, 18, [](TEscritorELF& e) { e.ordemGrande = true; })
                                               << outraMaquina << true;
        QTest::newRow("objeto, não programa") << Elf(3, 18, [](TEscritorELF& e) { e.tipo = 1; }) << outraMaquina << true;
    }

    void downloadRecusado()
    {
        QFETCH(QByteArray, corpo);
        QFETCH(QString, motivo);
        QFETCH(bool, versaoLegivel);
        TCenario c;
        // Proves the row's premise before the real check: the version reader gives "-" when it
        // finds none. Without this, a body that had lost its version could be refused for another
        // reason and the row would no longer test what it names.
        if (versaoLegivel) {
            c.pasta.Escrever(QStringLiteral("amostra"), corpo);
            QVERIFY(TArquivo::VersaoDoArquivo(c.pasta.Arquivo(QStringLiteral("amostra"))) != QStringLiteral("-"));
        }
        const QByteArray instalado = Elf(3, 17);
        c.Instalar(instalado);
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(corpo);

        QVERIFY(!TCenario::Verificar());

        // A refused body is fetched once; the same check does not ask for it again.
        QCOMPARE(c.Downloads(), 1);
        ConferirIntacto(c, instalado, motivo);
    }

    // A published file that reads another version is not fetched again at every check: the
    // version stays refused, saying why, until another one is published.
    void versaoDiferenteFicaRecusada()
    {
        TCenario c;
        const QByteArray instalado = Elf(3, 17);
        c.Instalar(instalado);
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(Elf(3, 16));
        QVERIFY(!TCenario::Verificar());
        QVERIFY(!TCenario::Verificar());

        QCOMPARE(c.Downloads(), 1);
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), instalado);
        const QStringList log = c.EntradasDoLog();
        QCOMPARE(log.size(), 2);
        QVERIFY2(log.filter(QStringLiteral("a versão 3.18 foi recusada porque o arquivo baixado traz a versão 3.16")).size() == 1,
                 qPrintable(log.join(QLatin1Char('\n'))));

        c.Publicar(QStringLiteral("3.19"));
        c.Servir(Elf(3, 19));
        QVERIFY(TCenario::Verificar());
        QCOMPARE(c.Downloads(), 2);
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), Elf(3, 19));
    }

    void copiaQueFalhaDevolveOPrograma()
    {
        TCenario c;
        const QByteArray instalado = Elf(3, 17);
        c.Instalar(instalado);
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(Elf(3, 18));
        // A fresh set of hooks, so the restart and the running path are given again beside the
        // copy. The wait limit stays at the default of TGanchos.
        TAtualizacao::TGanchos ganchos;
        ganchos.reiniciar = [&c](const QString& programa) { c.reinicios << programa; };
        ganchos.executavelEmExecucao = [&c] { return c.emExecucao; };
        ganchos.copiar = [&c](const QString&, const QString& para) {
            // The program was set aside before the copy, and the copy leaves a piece behind.
            QVERIFY(QFileInfo::exists(c.Antigo()));
            QFile pedaco(para);
            if (pedaco.open(QIODevice::WriteOnly)) {
                // The literal is split because E is a hexadecimal digit: written together, \x7FE
                // would be read as a single escape. As it stands, three bytes are written, the
                // beginning of an ELF header.
                pedaco.write("\x7F" "EL");
            }
            throw EErro(QStringLiteral("disco cheio"));
        };
        TAtualizacao::DefinirGanchos(ganchos);

        QVERIFY(!TCenario::Verificar());

        QCOMPARE(c.reinicios, QStringList());
        // The piece left by the copy must give way to the program that had been set aside.
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), instalado);
        QVERIFY(!QFileInfo::exists(c.Antigo()));
        QCOMPARE(c.EntradasDoLog(), QStringList{QString::fromUtf16(TTextosAtualizacao::kAtualizacaoDeVersao) +
                                                QStringLiteral("disco cheio")});
        // A failed copy records no attempt, so the same version is not held back for a day and the
        // next check may try again.
        QVERIFY(TAtualizacao::UltimaTentativa().versao.isEmpty());
    }

    // A version put in place that still reads older after the restart is not fetched again
    // for a day; after that it is.
    void semRepeticaoDentroDeUmDia_data()
    {
        QTest::addColumn<int>("horasDesdeATentativa");
        QTest::addColumn<QString>("publicadaDepois");
        QTest::addColumn<bool>("tentaDeNovo");
        QTest::newRow("uma hora depois") << 1 << QString() << false;
        QTest::newRow("vinte e três horas depois") << 23 << QString() << false;
        QTest::newRow("vinte e cinco horas depois") << 25 << QString() << true;
        // A hotfix is not held back for a day by the version before it.
        QTest::newRow("outra versão uma hora depois") << 1 << QStringLiteral("3.19") << true;
        // The clock set back: the day since the attempt can no longer be told, so it tries.
        QTest::newRow("relógio atrasado") << -5 << QString() << true;
    }

    void semRepeticaoDentroDeUmDia()
    {
        QFETCH(int, horasDesdeATentativa);
        QFETCH(QString, publicadaDepois);
        QFETCH(bool, tentaDeNovo);
        const QDateTime tentativa(QDate(2026, 3, 10), QTime(8, 0));
        // Fixes the clock before the first check, so the attempt is stamped 10/03/2026 08:00:00,
        // the time the log entry must quote later.
        TRelogioFixo relogio(tentativa);
        TCenario c;
        c.Instalar(Elf(3, 17));
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(Elf(3, 18));
        QVERIFY(TCenario::Verificar());
        // Someone, or something, put the older program back.
        QFile::remove(c.Programa());
        c.Instalar(Elf(3, 17));
        c.reinicios.clear();
        // The first check's restart left a quit request standing. TRequisicao refuses to send
        // anything while it does, so the second check could not even ask for the version.
        TEncerramento::Redefinir();
        if (!publicadaDepois.isEmpty()) {
            c.Publicar(publicadaDepois);
            c.Servir(Elf(3, 19));
        }

        // Counted from 08:00 on 10 March: 23 hours gives 07:00 on the 11th, still within the day,
        // 25 hours gives 09:00, past it, and -5 gives 03:00 on the 10th, before the attempt
        // itself.
        relogio.Definir(tentativa.addSecs(horasDesdeATentativa * 3600));
        QCOMPARE(TCenario::Verificar(), tentaDeNovo);

        // Includes the download of the first check, so 1 means the second fetched nothing.
        QCOMPARE(c.Downloads(), tentaDeNovo ? 2 : 1);
        if (!tentaDeNovo) {
            const QStringList log = c.EntradasDoLog();
            QCOMPARE(log.size(), 1);
            QVERIFY2(log.first().contains(QStringLiteral("3.18 já foi instalada em 10/03/2026 08:00:00")), qPrintable(log.first()));
            QVERIFY2(log.first().contains(QStringLiteral("ainda está na versão 3.17")), qPrintable(log.first()));
        }
    }

    // The restart waits for a download run or a backup, with window events flowing meanwhile.
    void esperaOTrabalhoEmAndamento()
    {
        TCenario c;
        c.Instalar(Elf(3, 17));
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(Elf(3, 18));
        // The work counts as running for as long as this object lives. It is held by pointer so
        // that the timer can end it in the middle of the check.
        auto trabalho = std::make_unique<TTrabalhosEmAndamento::TRegistro>();
        int verificacoes = 0;
        bool terminouAntesDoReinicio = false;
        QTimer fimDoTrabalho;
        fimDoTrabalho.setInterval(50);
        QObject::connect(&fimDoTrabalho, &QTimer::timeout, [&] {
            // Counts only once the download is there, so these ticks fall in the wait itself.
            if (!QFileInfo::exists(c.Baixado())) {
                return;
            }
            // Three ticks with the download in place and no restart show two things: the wait
            // keeps events flowing, and it holds the restart back. On the third tick the work ends
            // and the restart may go ahead.
            if (++verificacoes == 3) {
                QVERIFY(c.reinicios.isEmpty());
                trabalho.reset();
                fimDoTrabalho.stop();
            }
        });
        TAtualizacao::TGanchos ganchos;
        ganchos.reiniciar = [&](const QString& programa) {
            // Evaluated at the moment of the restart, when the work must already have been
            // released.
            terminouAntesDoReinicio = !trabalho;
            c.reinicios << programa;
        };
        ganchos.executavelEmExecucao = [&c] { return c.emExecucao; };
        TAtualizacao::DefinirGanchos(ganchos);
        fimDoTrabalho.start();

        QVERIFY(TCenario::Verificar());
        QVERIFY(terminouAntesDoReinicio);
        QCOMPARE(c.reinicios, QStringList{c.Programa()});
    }

    // "Sair" while the update runs: the transfer ends at once, nothing is swapped, nothing starts
    // again, and nothing is logged (a transfer left to time out would be).
    void sairDuranteAAtualizacao_data()
    {
        QTest::addColumn<bool>("duranteODownload");
        QTest::newRow("durante o download") << true;
        QTest::newRow("durante a espera por um download em andamento") << false;
    }

    void sairDuranteAAtualizacao()
    {
        QFETCH(bool, duranteODownload);
        TCenario c;
        const QByteArray instalado = Elf(3, 17);
        c.Instalar(instalado);
        c.Publicar(QStringLiteral("3.18"));
        const QByteArray novo = Elf(3, 18);
        c.servidor.Rota(QStringLiteral("/Arquivos/Outros/") + QString::fromUtf16(TTextosAtualizacao::kArquivoPublicado),
                        [&](const TPedidoRecebido&) {
                            // The quit is asked for while the request is being answered, and the
                            // answer then never comes. Only aborting the transfer can end the
                            // check promptly.
                            if (duranteODownload) {
                                TEncerramento::Solicitar();
                                TRespostaDeTeste silencio;
                                silencio.parada = true;
                                return silencio;
                            }
                            return TRespostaDeTeste{200, novo, "application/octet-stream"};
                        });
        // Registered in both rows, but it matters only in the second, where it keeps the check
        // waiting after the download.
        auto trabalho = std::make_unique<TTrabalhosEmAndamento::TRegistro>();
        QTimer sair;
        sair.setInterval(20);
        QObject::connect(&sair, &QTimer::timeout, [&] {
            // The download being there means the check has reached its wait. The last condition
            // makes the quit be asked for only once, although the timer keeps ticking.
            if (!duranteODownload && QFileInfo::exists(c.Baixado()) && !TEncerramento::Solicitado()) {
                TEncerramento::Solicitar();
                // The work ends right after: only the quit may stop the swap.
                QTimer::singleShot(0, [&trabalho] { trabalho.reset(); });
            }
        });
        sair.start();

        // True here comes from the silent abort of the quit; the empty restart list below tells it
        // from an update.
        QVERIFY(TCenario::Verificar());

        QCOMPARE(c.reinicios, QStringList());
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), instalado);
        QVERIFY(!QFileInfo::exists(c.Antigo()));
        QVERIFY(!QFileInfo::exists(c.Baixado()));
        QCOMPARE(c.EntradasDoLog(), QStringList());
        // An interrupted update leaves no attempt behind, so the next start can install 3.18
        // without waiting a day.
        QVERIFY(TAtualizacao::UltimaTentativa().versao.isEmpty());
    }

    // The restart with a real new process: it says it is up and this instance ends, or it does
    // not (silent, or gone at once) and it is ended, the old program goes back, the version is
    // refused for good and this instance goes on.
    void reinicioComProgramaReal_data()
    {
        // The modes are the words programa_novo.cpp looks for in its environment. An empty motivo
        // marks the row in which the new program is accepted.
        QTest::addColumn<QByteArray>("modo");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("confirma o início") << QByteArray("confirma") << QString();
        QTest::newRow("não confirma") << QByteArray("cala") << "o novo programa não confirmou o início";
        QTest::newRow("termina sem confirmar") << QByteArray("termina") << "o novo programa terminou sem confirmar";
    }

    void reinicioComProgramaReal()
    {
        QFETCH(QByteArray, modo);
        QFETCH(QString, motivo);
        TCenario c;
        QFile arquivoNovo(QStringLiteral(ORBITEL_PROGRAMA_NOVO));
        QVERIFY(arquivoNovo.open(QIODevice::ReadOnly));
        const QByteArray novo = arquivoNovo.readAll();
        // The version is read from the built program itself, because a download is refused when
        // its version differs from the published one.
        const QString publicada = TArquivo::VersaoDoArquivo(arquivoNovo.fileName());
        // Version 0.0 lies below what the new program carries; the comparison that follows
        // confirms it before the check depends on it.
        const QByteArray antigo = Elf(0, 0);
        c.Instalar(antigo);
        QVERIFY(TAtualizacao::VersaoMaisNova(publicada, TAtualizacao::VersaoInstalada()));
        c.Publicar(publicada);
        c.Servir(novo);
        // No restart hook is given, so the update starts the downloaded program for real. Only the
        // running path is still supplied, as this process is the test and not the installed file.
        TAtualizacao::TGanchos ganchos;
        ganchos.executavelEmExecucao = [&c] { return c.emExecucao; };
        // Only a bound for the silent one: the one that confirms or ends is seen at once.
        ganchos.limiteDeConfirmacaoMs = 3000;
        TAtualizacao::DefinirGanchos(ganchos);
        // Set before the check so that the child finds it in its environment, and removed right
        // after so that it reaches no later case.
        qputenv("ORBITEL_TESTE_INICIO", modo);

        const bool reiniciou = TCenario::Verificar();
        qunsetenv("ORBITEL_TESTE_INICIO");

        bool ok = false;
        // The child writes its id before acting on its mode, so the file must exist in all three
        // rows. A missing or unreadable number leaves ok false.
        const auto id = static_cast<std::uint32_t>(c.pasta.Ler(QStringLiteral("novo.pid")).toUInt(&ok));
        QVERIFY2(ok, "the new program did not start");
        // The confirmation file is only a signal between the two processes and must not stay
        // behind, whatever the outcome.
        QVERIFY(!QFileInfo::exists(c.pasta.Arquivo(QString::fromUtf16(TTextosAtualizacao::kArquivoDeConfirmacao))));
        if (motivo.isEmpty()) {
            QVERIFY(reiniciou);
            QVERIFY(TEncerramento::Solicitado());
            QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), novo);
            QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma) + QStringLiteral("_OLD")), antigo);
            QCOMPARE(TAtualizacao::UltimaTentativa().versao, publicada);
            QCOMPARE(c.EntradasDoLog(), QStringList());
            return;
        }
        QVERIFY(!reiniciou);
        QVERIFY(!TEncerramento::Solicitado());
        // In the silent mode the child would sleep for 120 seconds, so its absence now shows that
        // it was ended after the 3-second limit and not left running.
        QVERIFY(!Plataforma::ProcessoExiste(id));
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), antigo);
        QVERIFY(!QFileInfo::exists(c.Antigo()));
        // The two fields differ in effect: versao holds a version back for a day, recusada for
        // good. A failed start must fill only the second.
        QCOMPARE(TAtualizacao::UltimaTentativa().recusada, publicada);
        QVERIFY(TAtualizacao::UltimaTentativa().versao.isEmpty());
        QStringList log = c.EntradasDoLog();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(QString::fromUtf16(TTextosAtualizacao::kAtualizacaoDeVersao) + QStringLiteral("a versão ") +
                                        publicada + QStringLiteral(" foi recusada: ") + motivo),
                 qPrintable(log.first()));
        QVERIFY2(log.first().endsWith(QStringLiteral("a versão anterior foi devolvida")), qPrintable(log.first()));

        // The next check, a day later or at the next log-on, leaves the refused version alone.
        QVERIFY(!TCenario::Verificar());
        // Still the download of the first check: the refused version is turned away before
        // anything is fetched.
        QCOMPARE(c.Downloads(), 1);
        log = c.EntradasDoLog();
        QCOMPARE(log.size(), 2);
        // The first entry has a colon after "foi recusada", so this filter matches only the entry
        // written by the second check.
        QCOMPARE(log.filter(QStringLiteral(" foi recusada porque o novo programa não iniciou")).size(), 1);
    }

    void esperaLimitadaDeixaParaDepois()
    {
        // With a limit of zero the check gives up on the running work at once instead of waiting
        // for it.
        TCenario c(0);
        const QByteArray instalado = Elf(3, 17);
        c.Instalar(instalado);
        c.Publicar(QStringLiteral("3.18"));
        c.Servir(Elf(3, 18));
        // Lives until the end of the function, so the work never finishes while the check runs.
        const TTrabalhosEmAndamento::TRegistro trabalho;

        QVERIFY(!TCenario::Verificar());

        // Putting the update off leaves the same state as refusing it: the download is removed and
        // the installed program is untouched.
        ConferirIntacto(c, instalado, QStringLiteral("a versão 3.18 fica para a próxima verificação"));
    }

    // Killed at any step of the swap (a log-off, a power cut), the folder keeps a whole program
    // under the program's own name, and the next start leaves nothing of the new one beside it.
    void trocaInterrompidaDeixaUmPrograma_data()
    {
        QTest::addColumn<QString>("passo");
        QTest::addColumn<bool>("novoNoLugar");
        QTest::newRow("antigo guardado") << "guardado" << false;
        QTest::newRow("novo pela metade ao lado") << "copiando" << false;
        QTest::newRow("novo inteiro ao lado") << "ao-lado" << false;
        QTest::newRow("novo no lugar") << "trocado" << true;
    }

    void trocaInterrompidaDeixaUmPrograma()
    {
        QFETCH(QString, passo);
        QFETCH(bool, novoNoLugar);
        TCenario c;
        const QByteArray antigo = Elf(3, 17);
        const QByteArray novo = Elf(3, 18);
        c.Instalar(antigo);
        QVERIFY(QDir().mkpath(TAplicacao::DiretorioTemp()));
        QFile baixado(c.Baixado());
        QVERIFY(baixado.open(QIODevice::WriteOnly) && baixado.write(novo) == novo.size());
        baixado.close();
        const QString auxiliar = QCoreApplication::applicationDirPath() + QStringLiteral("/auxiliar_troca");

        QProcess troca;
        troca.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        troca.start(auxiliar, {passo});
        QVERIFY(troca.waitForStarted(60000));
        while (!troca.canReadLine() && troca.state() == QProcess::Running && troca.waitForReadyRead(60000)) {
        }
        QCOMPARE(troca.readLine().trimmed(), QByteArray("parado"));
        troca.kill();
        QVERIFY(troca.waitForFinished(60000));

        // What the autostart entry finds right after the kill, before anything repairs it.
        const QByteArray instalado = c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma));
        QVERIFY2(instalado == antigo || instalado == novo, "the program is missing or not whole");

        QProcess recuperar;
        recuperar.start(auxiliar, {QStringLiteral("recuperar")});
        QVERIFY(recuperar.waitForFinished(60000));
        QCOMPARE(recuperar.exitCode(), 0);
        QCOMPARE(c.pasta.Ler(QString::fromUtf16(TAplicacao::kNomeDoPrograma)), novoNoLugar ? novo : antigo);
        QStringList sobras = QDir(c.pasta.Caminho()).entryList(QDir::Files | QDir::Hidden);
        sobras.removeAll(QString::fromUtf16(TAplicacao::kNomeDoPrograma));
        // The old program under its second name stays until the next update deletes it.
        sobras.removeAll(QFileInfo(c.Antigo()).fileName());
        sobras.removeAll(QStringLiteral("ConfigOrbitel.ini"));
        QCOMPARE(sobras, QStringList());
    }
};

// Creates a QCoreApplication without a GUI, so no display is needed, while timers, network and
// queued events still work.
QTEST_GUILESS_MAIN(TstAtualizacao)
#include "tst_atualizacao.moc"
