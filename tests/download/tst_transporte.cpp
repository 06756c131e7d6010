/*
 * Downloads files through TTransporteHttps from real HTTPS servers on the local machine and checks
 * what ends up on disk, what the servers saw and what the progress object was told. A test writes
 * ConfigOrbitel.ini into a folder of its own, creates the transport, calls CriarConexao or
 * CriarConexaoSemPath and then transfers through one of the helpers, which turn exceptions into
 * text or a flag. One nginx, started in initTestCase over a shared repository folder, serves the
 * well-behaved cases, and its access log is read as evidence. Scripted servers give the answers
 * nginx would not: cut, stalled, badly framed or out of step with the request.
 */
#include "ProgressoGravado.h"
#include "support/Fixtures.h"
#include "support/ProxyComAtraso.h"
#include "support/ServidorHttps.h"
#include "support/ServidorTlsBruto.h"
#include "comum/ServidorNginx.h"

#include "download/TextosDownload.h"
#include "download/TransporteHttps.h"
#include "escrita/Excecoes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QtConcurrent>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// The bytes depend on the size and the seed alone, so a test can build the expected content again
// instead of keeping it, and another seed gives another file of the same size. Arithmetic wraps
// modulo 2^32, which is well defined for quint32. Seed 0 works too, because the added 1 keeps the
// state from starting at zero.
QByteArray Bytes(int tamanho, int semente)
{
    QByteArray dados(tamanho, Qt::Uninitialized);
    quint32 x = static_cast<quint32>(semente) * 2654435761U + 1;
    for (char& c : dados) {
        x = x * 1664525U + 1013904223U;
        // Takes the top eight bits of the state: in a generator of this kind, modulo a power of
        // two, the low bits repeat after short periods. The array was created uninitialized, so
        // this loop has to write it to the end.
        c = static_cast<char>(x >> 24);
    }
    return dados;
}

QByteArray LerArquivo(const QString& caminho)
{
    QFile arquivo(caminho);
    // A file that cannot be opened reads as a text no test uses as content, so a missing file is
    // not mistaken for an empty one.
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray("(ausente)");
}

// Answers every request on a TLS connection with the same bytes and then hangs up: answers that
// end too early, as a dropped connection leaves them.
class TServidorQueCorta
{
public:
    // Sets the certificate and key before listening, so the first handshake already has them. The
    // object has no thread of its own: connections are served by the event loop of the thread that
    // built it, and a test that waits for the transfer has to let that loop run.
    explicit TServidorQueCorta(QByteArray resposta) : m_resposta(std::move(resposta))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QFile certificado(TServidorHttpsDeTeste::Dados(QStringLiteral("tls/servidor.pem")));
        QFile chave(TServidorHttpsDeTeste::Dados(QStringLiteral("tls/servidor.key")));
        certificado.open(QIODevice::ReadOnly);
        chave.open(QIODevice::ReadOnly);
        tls.setLocalCertificate(QSslCertificate(certificado.readAll()));
        tls.setPrivateKey(QSslKey(chave.readAll(), QSsl::Rsa));
        m_servidor.setSslConfiguration(tls);
        QObject::connect(&m_servidor, &QTcpServer::pendingConnectionAvailable, &m_servidor, [this] {
            // Empties the queue of connections at each signal, so none is left waiting if several
            // became ready together.
            while (QTcpSocket* conexao = m_servidor.nextPendingConnection()) {
                // The request can arrive in several reads, so each connection gathers its own
                // text, kept alive by the lambda's shared pointer. Only the blank line that ends
                // the request head triggers the answer. The search runs over all the text
                // gathered, so it also finds a blank line split between two reads.
                auto pedido = std::make_shared<QByteArray>();
                QObject::connect(conexao, &QTcpSocket::readyRead, conexao, [this, conexao, pedido] {
                    *pedido += conexao->readAll();
                    if (pedido->contains("\r\n\r\n")) {
                        conexao->write(m_resposta);
                        // disconnectFromHost first sends what is still waiting to be written and
                        // then closes. The client therefore gets the whole of m_resposta, and the
                        // early end is exactly where those bytes stop.
                        conexao->disconnectFromHost();
                    }
                });
                QObject::connect(conexao, &QTcpSocket::disconnected, conexao, &QObject::deleteLater);
            }
        });
        m_servidor.listen(QHostAddress::LocalHost, 0);
    }

    // The port was chosen by the system, since the constructor listens on port 0; servers of
    // different tests do not compete for a fixed one.
    QString Host() const { return QStringLiteral("localhost:%1").arg(m_servidor.serverPort()); }

private:
    // Declared before m_servidor so that it is destroyed after it: the server takes its sockets,
    // which are its children, and their handlers with it, and none is left to read an answer
    // already gone.
    QByteArray m_resposta;
    QSslServer m_servidor;
};

// `extra` lands inside the [Repositorio] section, between Host and [TLS], so it must hold keys of
// that section and end each line with \r\n; without the last line end, the [TLS] heading would be
// glued to the last value. An `extra` that names NovasTentativas suppresses the default line, so
// the key appears once.
QByteArray ConfiguracaoPara(const QString& host, const QByteArray& extra = {})
{
    // One attempt unless a test asks for more.
    return "[Repositorio]\r\nHost=" + host.toLatin1() + "\r\n" + (extra.contains("NovasTentativas") ? QByteArray() : QByteArray("NovasTentativas=0\r\n")) + extra +
           "[TLS]\r\nCertificadosCA=" + QFile::encodeName(TServidorNginx::ArquivoDaCA()) + "\r\n";
}

// Returns the message of the failure, or an empty string for success, so a test can compare the
// result with QString() and show the reason when it differs. Only EErro is turned into text; an
// EAbortoSilencioso goes on to the caller.
QString Baixar(TTransporteHttps& transporte, const QString& pasta, const QString& remota, const QString& nome)
{
    try {
        transporte.DownloadArquivos(pasta, remota, nome);
    } catch (const EErro& erro) {
        return erro.Mensagem();
    }
    return {};
}

// Same contract as Baixar, through the overload that takes a TArquivoRemoto. The tests that
// continue a part left by an earlier transfer come through here. `tamanho` is the published size
// in bytes, with -1 where no size was published.
QString BaixarRetomavel(TTransporteHttps& transporte, const QString& pasta, const QString& remota, const QString& nome,
                        qint64 tamanho)
{
    try {
        transporte.DownloadArquivos(TArquivoRemoto{pasta, remota, nome, tamanho, true});
    } catch (const EErro& erro) {
        return erro.Mensagem();
    }
    return {};
}

// The transfer on a pool thread, as a run makes it. One still under way after `limiteMs` (a
// transfer that would never end) is stopped, and reads "(não terminou)".
// EXE/binario.bin fetched on a task of its own, for a test that stops it: `abortado` tells
// whether it ended as stopped rather than failed.
QFuture<void> BaixarEmSegundoPlano(TTransporteHttps& transporte, const QString& pasta, std::atomic<bool>& abortado)
{
    // The folder is copied into the task, but the transport and the flag are held by reference, so
    // the caller must wait for the future before either goes out of scope. An ordinary EErro is
    // swallowed and leaves `abortado` false, which is how the caller tells a failure from a stop.
    return QtConcurrent::run([&transporte, pasta, &abortado] {
        try {
            transporte.DownloadArquivos(pasta, QStringLiteral("EXE"), QStringLiteral("binario.bin"));
        } catch (const EAbortoSilencioso&) {
            abortado = true;
        } catch (const EErro&) {
        }
        // Reached after success, stop and failure alike, because the handlers above swallow their
        // exceptions. The connection is closed on the same pool thread that made the transfer.
        transporte.FecharConexao();
    });
}

QString BaixarEmTarefa(TTransporteHttps& transporte, const TArquivoRemoto& arquivo, int limiteMs)
{
    // Shared with the task, which writes it from the pool thread. This side reads it only once the
    // task has finished, so the two never touch the string at the same time.
    auto resultado = std::make_shared<QString>();
    const QFuture<void> tarefa = QtConcurrent::run([&transporte, arquivo, resultado] {
        try {
            transporte.DownloadArquivos(arquivo);
        } catch (const EErro& erro) {
            *resultado = erro.Mensagem();
        } catch (const EAbortoSilencioso&) {
            *resultado = QStringLiteral("(interrompido)");
        }
        transporte.FecharConexao();
    });
    const QDeadlineTimer prazo(limiteMs);
    while (!tarefa.isFinished() && !prazo.hasExpired()) {
        // Waits in short steps that process events, so servers and signals living on this thread
        // keep working during the transfer.
        QTest::qWait(20);
    }
    // Asks again instead of trusting the deadline: a task that ended just as the time ran out
    // still gives its real result. One that is really under way is stopped and waited for, because
    // it uses the caller's transport by reference.
    if (!tarefa.isFinished()) {
        transporte.Interromper();
        AguardarProcessandoEventos(tarefa);
        return QStringLiteral("(não terminou)");
    }
    return *resultado;
}

// The answers of a raw server, one per request in order; the last one repeats.
using TRoteiro = QList<TRespostaBruta>;

// Announces the whole body, sends the first half and drops the connection. With the 1000-byte
// bodies used here, 500 bytes arrive, which is why the expected continuation is "bytes=500-". An
// empty `etag` leaves the header out, and then the client has no validator with which to ask for
// the rest.
TRespostaBruta Cortada(const QByteArray& corpo, const QByteArray& etag)
{
    QList<QByteArray> cabecalhos{"Content-Length: " + QByteArray::number(corpo.size())};
    if (!etag.isEmpty()) {
        cabecalhos << "ETag: " + etag;
    }
    return TRespostaBruta::Http(200, cabecalhos, corpo.left(corpo.size() / 2), TRespostaBruta::TFim::Cortar);
}

// The ETag is "v2" whatever the body is, so it never equals the "v1" that the cut answers and the
// records carry.
TRespostaBruta Inteira(const QByteArray& corpo)
{
    return TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(corpo.size()), "ETag: \"v2\""}, corpo);
}

// The rest of `corpo` from `inicio`, with the validators given.
TRespostaBruta Parte(const QByteArray& corpo, qint64 inicio, const QList<QByteArray>& validadores = {"ETag: \"v1\""})
{
    // Describes its own range correctly: for 1000 bytes from 400 it announces a length of 600 and
    // "bytes 400-999/1000". To make an answer that does not fit the request, a test passes a start
    // other than the one asked for. The default ETag matches the one given with Cortada in the
    // scripts.
    return TRespostaBruta::Http(206,
                                QList<QByteArray>{"Content-Length: " + QByteArray::number(corpo.size() - inicio),
                                                  "Content-Range: bytes " + QByteArray::number(inicio) + '-' +
                                                      QByteArray::number(corpo.size() - 1) + '/' + QByteArray::number(corpo.size())} +
                                    validadores,
                                corpo.mid(inicio));
}

} // namespace

// Lets a whole script be a column of a data table. The macro specializes a Qt template, so it
// stands at global scope, outside the unnamed namespace, and before the first addColumn that names
// the type.
Q_DECLARE_METATYPE(TRoteiro)

// The file transfer against real HTTPS servers: nginx serving a repository folder, and small
// servers that misbehave on purpose.
class TstTransporte : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_repositorio;
    std::unique_ptr<TServidorNginx> m_nginx;
    // 307207 bytes, far more than one TLS record can carry (16 KiB), so the body arrives in many
    // pieces and not in a single read.
    QByteArray m_binario = Bytes(300 * 1024 + 7, 1);
    // One line repeated 4000 times, which gzip shrinks very well; the case that expects a
    // compressed answer downloads this file.
    QByteArray m_texto = QByteArray("linha de texto comprimível\r\n").repeated(4000);

    // Gives the place on disk of a file that nginx serves under the same path:
    // /orbitel/orbitel/EXE/binario.bin in an address is orbitel/orbitel/EXE/binario.bin inside the
    // temporary folder.
    QString Repositorio(const QString& relativo) const
    {
        return m_repositorio.path() + QStringLiteral("/orbitel/orbitel/") + relativo;
    }

private slots:
    void initTestCase()
    {
        Gravar(Repositorio(QStringLiteral("EXE/binario.bin")), m_binario);
        Gravar(Repositorio(QStringLiteral("pasta/texto.txt")), m_texto);
        // In an address, # begins the fragment, ? the query and % an escape. The file is found
        // under this name only if the transport encodes all three, and the space as well.
        Gravar(Repositorio(QStringLiteral("pasta/a #1%?.bin")), m_binario.left(1000));
        for (int i = 0; i < 5; ++i) {
            // Size and seed both change with the number, so a file saved under another one's name
            // would not pass the comparison.
            Gravar(Repositorio(QStringLiteral("varios/%1.bin").arg(i)), Bytes(20000 + i, i));
        }
        // The only real file of the chain; the other steps exist just as redirects in the nginx
        // settings built below.
        Gravar(Repositorio(QStringLiteral("cadeia/0/arquivo.bin")), m_binario);
        // Redirects: a chain of N hops at cadeia/N, one that leaves for another host name of the
        // same server, and one that would leave https.
        QByteArray extra =
            "location = /orbitel/orbitel/saltos/a.bin { return 302 /orbitel/orbitel/saltos/b.bin; }\n"
            "location = /orbitel/orbitel/saltos/b.bin { return 301 "
            "https://127.0.0.1:@PORTA@/orbitel/orbitel/saltos/c.bin; }\n"
            "location = /orbitel/orbitel/saltos/c.bin { return 307 /orbitel/orbitel/EXE/binario.bin; }\n"
            "location = /orbitel/orbitel/inseguro/binario.bin { return 302 "
            "http://localhost:@PORTA@/orbitel/orbitel/EXE/binario.bin; }\n";
        // Step i sends the client to step i - 1, so cadeia/N costs exactly N redirects before the
        // real file at cadeia/0. Fifteen and sixteen are both used: the first must arrive and the
        // second must fail, which pins the limit from both sides.
        for (int i = 1; i <= 16; ++i) {
            extra += QStringLiteral("location = /orbitel/orbitel/cadeia/%1/arquivo.bin { return 302 "
                                    "/orbitel/orbitel/cadeia/%2/arquivo.bin; }\n")
                         .arg(i)
                         .arg(i - 1)
                         .toLatin1();
        }
        m_nginx = std::make_unique<TServidorNginx>(m_repositorio.path(), extra);
        QVERIFY2(m_nginx->Iniciado(), qPrintable(m_nginx->Erro()));
    }

    // Stops nginx while the folder it serves still exists; that folder is removed only when the
    // test object itself is destroyed.
    void cleanupTestCase() { m_nginx.reset(); }

    void baixaEmPastaNovaComProgresso()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), m_nginx->SecoesDeConfiguracao());
        TProgressoGravado progresso;
        TTransporteHttps transporte(&progresso);
        transporte.CriarConexao();
        // Neither `nova` nor `sub` exists yet, so the transfer has to create the whole path before
        // it can write the file.
        const QString destino = pasta.Arquivo(QStringLiteral("nova/sub"));
        QCOMPARE(Baixar(transporte, destino, QStringLiteral("EXE"), QStringLiteral("binario.bin")),
                 QString());
        QCOMPARE(LerArquivo(destino + QStringLiteral("/binario.bin")), m_binario);

        const QStringList chamadas = progresso.Chamadas();
        // With fewer than three calls, the first one and the last two checked below would be the
        // same entries.
        QVERIFY(chamadas.size() >= 3);
        QCOMPARE(chamadas.first(), QStringLiteral("Posicao 0"));
        const QString tamanho = QString::number(m_binario.size());
        // At the end the position and the maximum are both the real size, in this order: "Posicao
        // 307207", then "Maximo 307207". A bar fed by these calls finishes full, whatever maximum
        // it had during the transfer.
        QCOMPARE(chamadas.mid(chamadas.size() - 2),
                 QStringList({QStringLiteral("Posicao ") + tamanho, QStringLiteral("Maximo ") + tamanho}));
    }

    void sucessos_data()
    {
        QTest::addColumn<QString>("remota");
        QTest::addColumn<QString>("nome");
        // `esperado` is the repository path of the file whose content must arrive, which differs
        // from the one requested when redirects are involved. `codificacao` is the encoding nginx
        // logs for the last answer, with "-" when there was none.
        QTest::addColumn<QString>("esperado");
        QTest::addColumn<QString>("codificacao");
        QTest::newRow("redirecionamentos entre nomes do servidor")
            << QStringLiteral("saltos") << QStringLiteral("a.bin") << QStringLiteral("EXE/binario.bin")
            << QStringLiteral("-");
        QTest::newRow("quinze redirecionamentos")
            << QStringLiteral("cadeia/15") << QStringLiteral("arquivo.bin")
            << QStringLiteral("cadeia/0/arquivo.bin") << QStringLiteral("-");
        QTest::newRow("resposta comprimida") << QStringLiteral("pasta") << QStringLiteral("texto.txt")
                                             << QStringLiteral("pasta/texto.txt") << QStringLiteral("gzip");
        QTest::newRow("nome com #, % e ?") << QStringLiteral("pasta") << QStringLiteral("a #1%?.bin")
                                           << QStringLiteral("pasta/a #1%?.bin") << QStringLiteral("-");
    }

    void sucessos()
    {
        QFETCH(QString, remota);
        QFETCH(QString, nome);
        QFETCH(QString, esperado);
        QFETCH(QString, codificacao);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), m_nginx->SecoesDeConfiguracao());
        TTransporteHttps transporte;
        transporte.CriarConexao();
        // The log is shared by all the tests on this nginx. Remembering its length before the
        // transfer lets the lines of earlier tests be left out afterwards.
        const qsizetype antes = m_nginx->Acessos().size();
        QCOMPARE(Baixar(transporte, pasta.Caminho(), remota, nome), QString());
        QCOMPARE(LerArquivo(pasta.Arquivo(nome)), LerArquivo(Repositorio(esperado)));
        const QStringList acessos = m_nginx->Acessos().mid(antes);
        QVERIFY(!acessos.isEmpty());
        // A redirected download leaves one line per hop, and only the last one is for the file
        // itself. The log fields are separated by spaces, and the fifth (index 4) is the encoding.
        QCOMPARE(acessos.last().section(QLatin1Char(' '), 4, 4), codificacao);
    }

    void falhas_data()
    {
        // Chooses who answers: the shared nginx, a server that sends `resposta` and hangs up, a
        // port where nobody listens, or a server with a foreign certificate. The `resposta` column
        // counts only for "corta"; the other rows leave it empty.
        QTest::addColumn<QString>("servidor");
        QTest::addColumn<QByteArray>("resposta");
        QTest::addColumn<QString>("remota");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>(
            "motivo"); // the exact reason, or empty when it comes from the network library
        const QString binario = QStringLiteral("binario.bin");

        QTest::newRow("404") << "nginx" << QByteArray() << QStringLiteral("EXE")
                             << QStringLiteral("ausente.bin")
                             << QStringLiteral("o servidor respondeu 404 Not Found");
        // The redirect points at the very file that downloads without trouble over https, so the
        // change of scheme is what must make the transfer fail.
        QTest::newRow("de https para http")
            << "nginx" << QByteArray() << QStringLiteral("inseguro") << binario << QString();
        QTest::newRow("dezesseis redirecionamentos") << "nginx" << QByteArray() << QStringLiteral("cadeia/16")
                                                     << QStringLiteral("arquivo.bin") << QString();

        const QByteArray metade = Bytes(600, 3);
        QTest::newRow("cortado antes do tamanho anunciado")
            << "corta" << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1200\r\n\r\n" + metade)
            << QStringLiteral("EXE") << binario << QString();
        // The chunk announces 4b0 in hexadecimal, which is 1200 bytes, and only 600 follow. There
        // is no Content-Length here, so the chunk size is what shows the loss.
        QTest::newRow("cortado no meio de um pedaço")
            << "corta" << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4b0\r\n" + metade)
            << QStringLiteral("EXE") << binario << QString();
        // Pseudo-random bytes hardly compress, so half of the result is still some thousands of
        // bytes of a gzip stream that has begun and has no end.
        const QByteArray comprimido = TServidorHttpsDeTeste::Gzip(Bytes(5000, 4));
        QTest::newRow("comprimido e cortado")
            << "corta"
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                          QByteArray::number(comprimido.size()) + "\r\n\r\n" +
                          comprimido.left(comprimido.size() / 2))
            << QStringLiteral("EXE") << binario << QString();
        // Without a length, the close of the connection is a valid end of the body as far as HTTP
        // goes. Only the gzip stream shows that something is missing, so the reason comes from the
        // transport's own text and can be compared exactly.
        QTest::newRow("comprimido, sem tamanho, cortado")
            << "corta"
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n" +
                          comprimido.left(comprimido.size() / 2))
            << QStringLiteral("EXE") << binario
            << QStringLiteral("o conteúdo comprimido terminou antes do fim");
        QTest::newRow("redirecionamento sem destino")
            << "corta" << QByteArray("HTTP/1.1 302 Found\r\nContent-Length: 4\r\n\r\nnada")
            << QStringLiteral("EXE") << binario << QString();
        QTest::newRow("porta fechada")
            << "fechada" << QByteArray() << QStringLiteral("EXE") << binario << QString();
        QTest::newRow("certificado não confiável")
            << "estranho" << QByteArray() << QStringLiteral("EXE") << binario << QString();
    }

    void falhas()
    {
        QFETCH(QString, servidor);
        QFETCH(QByteArray, resposta);
        QFETCH(QString, remota);
        QFETCH(QString, nome);
        QFETCH(QString, motivo);
        TPastaDeAplicacaoDeTeste pasta;
        std::unique_ptr<TServidorQueCorta> corta;
        std::unique_ptr<TServidorHttpsDeTeste> estranho;
        // The address of the shared nginx serves unless the row asks for another server. The two
        // special servers are created only when needed, and are held out here so that they live
        // until the end of the test.
        QString host = m_nginx->Host();
        if (servidor == QStringLiteral("corta")) {
            corta = std::make_unique<TServidorQueCorta>(resposta);
            host = corta->Host();
        } else if (servidor == QStringLiteral("fechada")) {
            host = QStringLiteral("localhost:%1").arg(TServidorHttpsDeTeste::PortaFechada());
        } else if (servidor == QStringLiteral("estranho")) {
            estranho =
                std::make_unique<TServidorHttpsDeTeste>(TServidorHttpsDeTeste::TModo::CertificadoEstranho);
            host = estranho->Host();
        }
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(host));
        // A good file from an earlier run must survive whatever this transfer does.
        const QByteArray antigo("o arquivo bom de antes");
        pasta.Escrever(QStringLiteral("destino/") + nome, antigo);

        TTransporteHttps transporte;
        transporte.CriarConexao();
        const QString erro = Baixar(transporte, pasta.Arquivo(QStringLiteral("destino")), remota, nome);

        // The message has exactly three lines: what failed, why, and the folder in the repository.
        // The reason must have some text after "Motivo: ", even in the rows where the network
        // library supplies the wording and the test cannot know it.
        const QStringList linhas = erro.split(QStringLiteral("\r\n"));
        QCOMPARE(linhas.size(), 3);
        QVERIFY2(linhas[0].startsWith(QStringLiteral("Erro ao baixar o arquivo: ")), qPrintable(erro));
        QVERIFY2(linhas[1].size() > int(QStringLiteral("Motivo: ").size()) &&
                     linhas[1].startsWith(QStringLiteral("Motivo: ")),
                 qPrintable(erro));
        if (!motivo.isEmpty()) {
            QCOMPARE(linhas[1], QStringLiteral("Motivo: ") + motivo);
        }
        QCOMPARE(linhas[2], QStringLiteral("Caminho: ORBITEL/") + remota);
        QCOMPARE(LerArquivo(pasta.Arquivo(QStringLiteral("destino/")) + nome), antigo);
        // Hidden files are listed too, because the names used for a part begin with a dot. Only
        // the old file may remain, so a failed transfer of this kind leaves nothing of its own
        // behind.
        QCOMPARE(QDir(pasta.Arquivo(QStringLiteral("destino")))
                     .entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{nome});
    }

    void umaConexaoParaTodosOsArquivos()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), m_nginx->SecoesDeConfiguracao());
        TTransporteHttps transporte;
        transporte.CriarConexao();
        const qsizetype antes = m_nginx->Acessos().size();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(Baixar(transporte, pasta.Caminho(), QStringLiteral("varios"),
                            QStringLiteral("%1.bin").arg(i)),
                     QString());
            QCOMPARE(LerArquivo(pasta.Arquivo(QStringLiteral("%1.bin").arg(i))), Bytes(20000 + i, i));
        }
        const QStringList acessos = m_nginx->Acessos().mid(antes);
        QCOMPARE(acessos.size(), 5);
        for (int i = 0; i < 5; ++i) {
            // Field 0 identifies the connection and field 1 numbers the requests made on it. Five
            // files fetched over one connection show the same identifier and the numbers 1 to 5; a
            // reconnection would change the identifier and start the count again.
            QCOMPARE(acessos[i].section(QLatin1Char(' '), 0, 0), acessos[0].section(QLatin1Char(' '), 0, 0));
            QCOMPARE(acessos[i].section(QLatin1Char(' '), 1, 1), QString::number(i + 1));
        }
    }

    void semPathUsaOEnderecoCompleto()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), m_nginx->SecoesDeConfiguracao());
        TTransporteHttps transporte;
        transporte.CriarConexaoSemPath();
        // After CriarConexaoSemPath the second argument is the complete https address of the
        // folder, and nothing of the repository's own path is put in front of it.
        QCOMPARE(Baixar(transporte, pasta.Caminho(),
                        m_nginx->Endereco(QStringLiteral("/orbitel/orbitel/EXE")),
                        QStringLiteral("binario.bin")),
                 QString());
        QCOMPARE(LerArquivo(pasta.Arquivo(QStringLiteral("binario.bin"))), m_binario);
        // Only https is spoken.
        const QString erro =
            Baixar(transporte, pasta.Caminho(),
                   QStringLiteral("http://localhost:%1/orbitel/orbitel/EXE").arg(m_nginx->Porta()),
                   QStringLiteral("binario.bin"));
        QVERIFY2(erro.startsWith(QStringLiteral("Erro ao baixar o arquivo: binario.bin\r\n")),
                 qPrintable(erro));
    }

    void servidorParado_data()
    {
        QTest::addColumn<bool>("interromper");
        QTest::newRow("tempo limite de inatividade") << false;
        QTest::newRow("interrompido por outra thread") << true;
    }

    void servidorParado()
    {
        QFETCH(bool, interromper);
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        TRespostaDeTeste parada;
        // The server takes the request and then stops answering, so the transfer can end only by
        // its own time limit or by Interromper.
        parada.parada = true;
        servidor.Rota(QStringLiteral("/orbitel/orbitel/EXE/binario.bin"), parada);
        // Interrupted, the transfer must end long before the default time-out.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       ConfiguracaoPara(servidor.Host(), interromper
                                                             ? QByteArray()
                                                             : QByteArray("TempoLimiteSegundos=1\r\n")));
        pasta.Escrever(QStringLiteral("binario.bin"), "bom");

        TTransporteHttps transporte;
        transporte.CriarConexao();
        // Tells apart the three ways the task can end. A test that looked only for a failure would
        // also accept a time-out where a stop was asked for.
        enum class TFim { Nenhum, Erro, Aborto };
        QString mensagem;
        const QFuture<TFim> tarefa = QtConcurrent::run([&] {
            try {
                transporte.DownloadArquivos(pasta.Caminho(), QStringLiteral("EXE"),
                                            QStringLiteral("binario.bin"));
            } catch (const EErro& erro) {
                mensagem = erro.Mensagem();
                transporte.FecharConexao();
                return TFim::Erro;
            } catch (const EAbortoSilencioso&) {
                transporte.FecharConexao();
                return TFim::Aborto;
            }
            return TFim::Nenhum;
        });
        if (interromper) {
            // Waits until the request has reached the server, so the stop hits a transfer that is
            // really waiting for an answer and not one that has yet to begin.
            QTRY_VERIFY_WITH_TIMEOUT(servidor.Pedidos().size() == 1, 20000);
            transporte.Interromper();
        }
        // Processes events while it waits. The message is read below only after this, when the
        // task has finished writing it.
        AguardarProcessandoEventos(tarefa);
        QCOMPARE(tarefa.result(), interromper ? TFim::Aborto : TFim::Erro);
        if (!interromper) {
            // In the user's language, never the network library's own English.
            QVERIFY2(mensagem.contains(QStringLiteral("Motivo: o servidor não respondeu dentro do tempo limite de 1 s")),
                     qPrintable(mensagem));
        }
        QCOMPARE(pasta.Ler(QStringLiteral("binario.bin")), QByteArray("bom"));
    }

    // A transfer that fails on the network is tried again, and continues from what arrived when
    // the server gave a validator; anything else starts over or fails at once.
    void novasTentativas_data()
    {
        QTest::addColumn<TRoteiro>("roteiro");
        QTest::addColumn<QByteArray>("final"); // empty: the transfer fails, the old file stays
        QTest::addColumn<QByteArrayList>("intervalos"); // the Range of each request ("" when none)
        // Counts only the pauses before another attempt. It can be lower than the number of
        // requests minus one, because a continuation that proves useless is followed by a full
        // request at once.
        QTest::addColumn<int>("pausas");
        const QByteArray v1 = Bytes(1000, 9);
        const QByteArray v2 = Bytes(1000, 10);
        const TRespostaBruta vazia503 = TRespostaBruta::Http(503, {"Content-Length: 0"});
        QTest::newRow("503, depois o arquivo") << TRoteiro{vazia503, Inteira(v1)} << v1 << QByteArrayList{"", ""} << 1;
        QTest::newRow("404 não se repete")
            << TRoteiro{TRespostaBruta::Http(404, {"Content-Length: 0"})} << QByteArray() << QByteArrayList{""} << 0;
        // The single answer repeats for each request. The first attempt plus three more makes four
        // requests and three pauses; without a validator none of them carries a Range, so each
        // starts from byte zero.
        QTest::newRow("cortes sem validador, até o limite")
            << TRoteiro{Cortada(v1, {})} << QByteArray() << QByteArrayList{"", "", "", ""} << 3;
        QTest::newRow("corte continuado") << TRoteiro{Cortada(v1, "\"v1\""), Parte(v1, 500)} << v1
                                          << QByteArrayList{"", "bytes=500-"} << 1;
        // The server answers the Range with a 200 and another body. The 500 bytes already held
        // belong to the old file and must be thrown away, not joined to the new one.
        QTest::newRow("arquivo mudou: 200 recomeça") << TRoteiro{Cortada(v1, "\"v1\""), Inteira(v2)} << v2
                                                     << QByteArrayList{"", "bytes=500-"} << 1;
        // The client asks from byte 500 and gets a 206 that begins at 400. Appended as it is, it
        // would repeat 100 bytes, so the third request asks for the whole file, without a Range
        // and without a further pause.
        QTest::newRow("intervalo incoerente recomeça")
            << TRoteiro{Cortada(v1, "\"v1\""), Parte(v1, 400), Inteira(v1)} << v1 << QByteArrayList{"", "bytes=500-", ""} << 1;
        QTest::newRow("416 recomeça")
            << TRoteiro{Cortada(v1, "\"v1\""), TRespostaBruta::Http(416, {"Content-Length: 0"}), Inteira(v1)} << v1
            << QByteArrayList{"", "bytes=500-", ""} << 1;
    }

    void novasTentativas()
    {
        QFETCH(TRoteiro, roteiro);
        QFETCH(QByteArray, final);
        QFETCH(QByteArrayList, intervalos);
        QFETCH(int, pausas);
        std::atomic<int> pedidos{0};
        // Request number n gets entry n of the script, and the index stops at the last entry,
        // which therefore repeats. The counter is atomic, so the numbering holds whatever thread
        // the answers are made on.
        TServidorTlsBruto servidor([&](const TPedidoRecebido&) {
            return roteiro.value(std::min<qsizetype>(pedidos++, roteiro.size() - 1));
        });
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       ConfiguracaoPara(servidor.Host(), "NovasTentativas=3\r\nPausaEntreTentativasMs=1\r\n"));
        const QByteArray antigo("o arquivo bom de antes");
        pasta.Escrever(QStringLiteral("destino/binario.bin"), antigo);
        TProgressoGravado progresso;
        TTransporteHttps transporte(&progresso);
        transporte.CriarConexao();

        const QString erro = BaixarRetomavel(transporte, pasta.Arquivo(QStringLiteral("destino")), QStringLiteral("EXE"),
                                             QStringLiteral("binario.bin"), 1000);

        // An empty `final` column means failure, so exactly one of the two, error or final
        // content, is empty in each row.
        QCOMPARE(erro.isEmpty(), !final.isEmpty());
        QCOMPARE(pasta.Ler(QStringLiteral("destino/binario.bin")), final.isEmpty() ? antigo : final);
        QByteArrayList enviados;
        for (const TPedidoRecebido& pedido : servidor.Pedidos()) {
            enviados << pedido.cabecalhos.value("range");
            // Only what the earlier answer promised continues it.
            QCOMPARE(pedido.cabecalhos.value("if-range"), pedido.cabecalhos.contains("range") ? QByteArray("\"v1\"") : QByteArray());
        }
        QCOMPARE(enviados, intervalos);
        QCOMPARE(QDir(pasta.Arquivo(QStringLiteral("destino"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("binario.bin")});
        // Each pause says so while it lasts; a part that cannot be continued is no failure, and
        // is fetched whole at once.
        QStringList esperadas;
        for (int i = 1; i <= pausas; ++i) {
            // The configured pause is 1 ms and yet the label says 1 s: the time shown is in whole
            // seconds and does not go down to zero. After each pause the plain label comes back.
            esperadas << QStringLiteral("NomeArquivo Arquivo: binario.bin - Tentando de novo (%1 de 3) em 1 s…").arg(i)
                      << QStringLiteral("NomeArquivo Arquivo: binario.bin");
        }
        QCOMPARE(progresso.Chamadas(QStringLiteral("NomeArquivo ")), esperadas);
    }

    // What a broken-off transfer left beside the file lies in a folder others can write to: only
    // a record of this very address, with a plain validator and a size the part holds, continues it.
    void registroDaContinuacao_data()
    {
        // A record has four lines: the mark with its number, the address, the validator, and how
        // many bytes of the part count. The part beside it holds 600 bytes in all the rows.
        QTest::addColumn<QByteArray>("registro"); // "@URL@" becomes the file's address
        QTest::addColumn<QByteArray>("intervalo");
        // Counts 500 of the 600 bytes, so the request starts at 500 and the last 100 bytes of the
        // part are not used.
        QTest::newRow("válido") << QByteArray("orbitel-retomada 1\n@URL@\n\"v1\"\n500\n") << QByteArray("bytes=500-");
        QTest::newRow("lixo") << QByteArray("\x01\x02\xff\n\n") << QByteArray();
        QTest::newRow("outro endereço") << QByteArray("orbitel-retomada 1\nhttps://outro/EXE/binario.bin\n\"v1\"\n500\n")
                                        << QByteArray();
        // The validator is sent back in a request header, where a carriage return would break the
        // line; the record is refused whole instead of being trimmed.
        QTest::newRow("validador com quebra de linha")
            << QByteArray("orbitel-retomada 1\n@URL@\n\"v1\"\r\n500\n") << QByteArray();
        QTest::newRow("mais do que a parte tem") << QByteArray("orbitel-retomada 1\n@URL@\n\"v1\"\n900\n") << QByteArray();
        // 1000 is the full published size, which would leave nothing to ask for, and it is also
        // more than the 600 bytes held.
        QTest::newRow("o arquivo inteiro") << QByteArray("orbitel-retomada 1\n@URL@\n\"v1\"\n1000\n") << QByteArray();
        QTest::newRow("negativo") << QByteArray("orbitel-retomada 1\n@URL@\n\"v1\"\n-5\n") << QByteArray();
    }

    void registroDaContinuacao()
    {
        QFETCH(QByteArray, registro);
        QFETCH(QByteArray, intervalo);
        const QByteArray v1 = Bytes(1000, 9);
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            return pedido.cabecalhos.contains("range") ? Parte(v1, 500) : Inteira(v1);
        });
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(servidor.Host()));
        // The names the transport looks for beside the destination: a dot, the file name, and then
        // .parcial for the bytes or .retomada for the record. Written by hand here, they stand for
        // what an earlier run left.
        pasta.Escrever(QStringLiteral(".binario.bin.parcial"), v1.left(600));
        pasta.Escrever(QStringLiteral(".binario.bin.retomada"),
                       registro.replace("@URL@", "https://" + servidor.Host().toLatin1() + "/orbitel/orbitel/EXE/binario.bin"));
        TProgressoGravado progresso;
        TTransporteHttps transporte(&progresso);
        transporte.CriarConexao();

        QCOMPARE(BaixarRetomavel(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("binario.bin"), 1000),
                 QString());
        QCOMPARE(pasta.Ler(QStringLiteral("binario.bin")), v1);
        // One request in all rows: a bad record is recognized before anything is sent, so it costs
        // no useless round trip.
        QCOMPARE(servidor.Pedidos().size(), std::size_t(1));
        QCOMPARE(servidor.Pedidos().front().cabecalhos.value("range"), intervalo);
        // What the run received, as the console's total says it: the part already held is not.
        QCOMPARE(progresso.SomaDosRecebidosDaRede(), intervalo.isEmpty() ? qint64{1000} : qint64{500});
    }

    // The file was published again (same size) after the part was kept, and something on the way
    // dropped If-Range: the server answers the Range with the rest of the new file. Only a 206
    // naming the validator that was sent continues the part; any other starts the file over.
    void parteSoComOValidadorEnviado_data()
    {
        // The validator in the record, which goes out as If-Range; it may be an ETag or a date.
        QTest::addColumn<QByteArray>("guardado");
        QTest::addColumn<QByteArrayList>("validadores"); // of the 206
        QTest::addColumn<bool>("continua");
        const QByteArray data = "Mon, 04 Jan 2027 10:00:00 GMT";
        QTest::newRow("a mesma ETag") << QByteArray("\"v1\"") << QByteArrayList{"ETag: \"v1\""} << true;
        QTest::newRow("outra ETag") << QByteArray("\"v1\"") << QByteArrayList{"ETag: \"v2\""} << false;
        QTest::newRow("sem validador") << QByteArray("\"v1\"") << QByteArrayList{} << false;
        // A weak ETag only says that two versions are equivalent, not that they are equal byte for
        // byte, which is what joining two pieces of a file needs.
        QTest::newRow("a mesma ETag, fraca") << QByteArray("\"v1\"") << QByteArrayList{"ETag: W/\"v1\""} << false;
        QTest::newRow("a mesma data") << data << QByteArrayList{"Last-Modified: " + data} << true;
        QTest::newRow("outra data") << data << QByteArrayList{"Last-Modified: Tue, 05 Jan 2027 10:00:00 GMT", "ETag: \"v2\""}
                                    << false;
        // The date was sent, so the date must come back. An ETag in the answer cannot be compared
        // with it and proves nothing about the part.
        QTest::newRow("data enviada, só ETag na resposta") << data << QByteArrayList{"ETag: \"v1\""} << false;
    }

    void parteSoComOValidadorEnviado()
    {
        QFETCH(QByteArray, guardado);
        QFETCH(QByteArrayList, validadores);
        QFETCH(bool, continua);
        const QByteArray v1 = Bytes(1000, 9);
        const QByteArray v2 = Bytes(1000, 10);
        // What the 206 carries is the rest of the file it names: the old one when it continues.
        const QByteArray servido = continua ? v1 : v2;
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            return pedido.cabecalhos.contains("range") ? Parte(servido, 500, validadores) : Inteira(v2);
        });
        TPastaDeAplicacaoDeTeste pasta;
        // These settings allow no new attempts, so the second request expected below shows that
        // starting the file over does not count as one.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(servidor.Host()));
        pasta.Escrever(QStringLiteral(".binario.bin.parcial"), v1.left(500));
        pasta.Escrever(QStringLiteral(".binario.bin.retomada"), "orbitel-retomada 1\nhttps://" + servidor.Host().toLatin1() +
                                                                    "/orbitel/orbitel/EXE/binario.bin\n" + guardado + "\n500\n");
        TTransporteHttps transporte;
        transporte.CriarConexao();

        QCOMPARE(BaixarRetomavel(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("binario.bin"), 1000),
                 QString());
        QVERIFY(pasta.Ler(QStringLiteral("binario.bin")) == servido);
        const std::vector<TPedidoRecebido> pedidos = servidor.Pedidos();
        QCOMPARE(pedidos.size(), std::size_t(continua ? 1 : 2));
        QCOMPARE(pedidos.front().cabecalhos.value("range"), QByteArray("bytes=500-"));
        QCOMPARE(pedidos.back().cabecalhos.value("range"), continua ? QByteArray("bytes=500-") : QByteArray());
        // The pattern begins with * so that it also matches names that start with a dot, which
        // appear only with QDir::Hidden. It leaves ConfigOrbitel.ini out of the list and shows
        // that both the part and its record are gone.
        QCOMPARE(QDir(pasta.Caminho()).entryList({QStringLiteral("*binario.bin*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("binario.bin")});
    }

#ifndef Q_OS_WIN
    // The part is written where it stands, in a folder a shared temporary folder holds: a link
    // planted at its name must not carry the body into the file it points to, nor a pipe hold the
    // run for good.
    void parteQueNaoEArquivoComum_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::newRow("vínculo para o banco de dados") << "vinculo";
        QTest::newRow("fifo") << "fifo";
    }

    void parteQueNaoEArquivoComum()
    {
        QFETCH(QString, tipo);
        const QByteArray corpo = Bytes(1000, 4);
        TServidorTlsBruto servidor([&](const TPedidoRecebido&) { return Inteira(corpo); });
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(servidor.Host()));
        pasta.Escrever(QStringLiteral("Tabelas/BANCO.FDB"), "dados do cliente");
        // The exact name under which the transport would write the part of nota.rtf, taken
        // beforehand by something that is not a regular file.
        const QString parte = pasta.Arquivo(QStringLiteral(".nota.rtf.parcial"));
        if (tipo == QLatin1String("vinculo")) {
            QVERIFY(QFile::link(pasta.Arquivo(QStringLiteral("Tabelas/BANCO.FDB")), parte));
        } else {
            // Opening a pipe for writing blocks until somebody opens it for reading, and nobody
            // does here. The test can end only if the transport notices what the name is without
            // waiting on it.
            QCOMPARE(::mkfifo(QFile::encodeName(parte).constData(), 0600), 0);
        }
        TTransporteHttps transporte;
        transporte.CriarConexao();

        const QString erro = BaixarRetomavel(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("nota.rtf"), 1000);
        // The error must name the part's path, so that the user knows what to remove. The database
        // must keep its content and no nota.rtf may appear.
        QVERIFY2(erro.contains(QDir::toNativeSeparators(parte)), qPrintable(erro));
        QCOMPARE(pasta.Ler(QStringLiteral("Tabelas/BANCO.FDB")), QByteArray("dados do cliente"));
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("nota.rtf"))));
    }

#endif
    // A broken-off transfer from nginx asks for the rest only; a file changed meanwhile comes whole.
    void continuacaoNoNginx_data()
    {
        QTest::addColumn<bool>("mudou");
        QTest::newRow("o mesmo arquivo") << false;
        QTest::newRow("o arquivo mudou") << true;
    }

    void continuacaoNoNginx()
    {
        QFETCH(bool, mudou);
        const qint64 tamanho = 4 * 1024 * 1024;
        const QString remoto = Repositorio(QStringLiteral("grande/arquivo.bin"));
        Gravar(remoto, Bytes(tamanho, 21));
        TProxyComAtraso proxy(m_nginx->Porta(), 0);
        // Only the next connection is cut, after 2 MiB of the 4 MiB file. The later connection
        // through the same proxy goes on to the end.
        proxy.CortarProximaConexaoApos(tamanho / 2);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(proxy.Host()));
        TTransporteHttps transporte;
        transporte.CriarConexao();

        // The settings allow a single attempt, so the cut reaches the caller as a failure. Nothing
        // may stand under the final name yet; what arrived stays beside it for the second call.
        QVERIFY(!BaixarRetomavel(transporte, pasta.Caminho(), QStringLiteral("grande"), QStringLiteral("arquivo.bin"), tamanho)
                     .isEmpty());
        QVERIFY(!QFileInfo::exists(pasta.Arquivo(QStringLiteral("arquivo.bin"))));
        QByteArray esperado = Bytes(tamanho, 21);
        if (mudou) {
            esperado = Bytes(tamanho, 22);
            Gravar(remoto, esperado);
            QFile arquivo(remoto);
            QVERIFY(arquivo.open(QIODevice::ReadWrite));
            // nginx builds the ETag from the modification time in seconds and the size. The new
            // content has the same size and may be written within the same second as the old one,
            // so the time is moved a minute ahead to make the validator change.
            QVERIFY(arquivo.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        }
        transporte.FecharConexao();
        const qsizetype antes = m_nginx->Acessos().size();
        QCOMPARE(BaixarRetomavel(transporte, pasta.Caminho(), QStringLiteral("grande"), QStringLiteral("arquivo.bin"), tamanho),
                 QString());

        QVERIFY(LerArquivo(pasta.Arquivo(QStringLiteral("arquivo.bin"))) == esperado);
        const QStringList acessos = m_nginx->Acessos().mid(antes);
        // One request settles both cases, since Range and If-Range travel together: nginx answers
        // 206 with the rest if the file is the same, or 200 with everything if it changed.
        QCOMPARE(acessos.size(), 1);
        const qint64 enviados = acessos[0].section(QLatin1Char(' '), 5, 5).toLongLong();
        QCOMPARE(acessos[0].section(QLatin1Char(' '), 2, 2), mudou ? QStringLiteral("200") : QStringLiteral("206"));
        if (mudou) {
            QCOMPARE(enviados, tamanho);
        } else {
            // Field 5 of the log is the number of bytes sent. The cut left about half the file,
            // and the limit of 55 %, or 2306867 of 4194304 bytes, leaves room for what was lost
            // around the cut while still ruling out a full download.
            QVERIFY2(enviados <= tamanho * 55 / 100, qPrintable(acessos[0]));
        }
        QCOMPARE(QDir(pasta.Caminho()).entryList({QStringLiteral("*arquivo.bin*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("arquivo.bin")});
    }

    // A repository that speaks TLS 1.3 alone serves the run as one that also speaks TLS 1.2 does.
    void repositorioSoComTls13()
    {
        TTlsDoServidor tls = TTlsDoServidor::DeTeste();
        tls.protocolos = "TLSv1.3";
        // A second nginx over the same repository folder, with its own TLS settings; it lives only
        // for this test, and the shared one is left as it was.
        TServidorNginx nginx(m_repositorio.path(), {}, tls);
        QVERIFY2(nginx.Iniciado(), qPrintable(nginx.Erro()));
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), nginx.SecoesDeConfiguracao());
        TTransporteHttps transporte;
        transporte.CriarConexao();
        QCOMPARE(Baixar(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("binario.bin")), QString());
        QCOMPARE(LerArquivo(pasta.Arquivo(QStringLiteral("binario.bin"))), m_binario);
    }

    // A 206 that stops short of the end is not the rest of the file, whether or not a list
    // published the size: the part starts over, and never becomes a file cut short.
    void parteQueParaAntesDoFim_data()
    {
        QTest::addColumn<qint64>("publicado");
        QTest::newRow("tamanho publicado") << qint64{1000};
        // With no published size, the total after the slash in Content-Range is what tells that
        // the file has 1000 bytes and that 900 are not enough.
        QTest::newRow("sem tamanho publicado") << qint64{-1};
    }

    void parteQueParaAntesDoFim()
    {
        QFETCH(qint64, publicado);
        const QByteArray v1 = Bytes(1000, 9);
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            if (!pedido.cabecalhos.contains("range")) {
                return Inteira(v1);
            }
            // Start, length and validator all fit the request; only the end is short. The 500
            // bytes held plus these 400 make 900, and the last byte sent is 899 where the file
            // ends at 999.
            return TRespostaBruta::Http(206, {"Content-Length: 400", "Content-Range: bytes 500-899/1000", "ETag: \"v1\""},
                                        v1.mid(500, 400));
        });
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(servidor.Host()));
        pasta.Escrever(QStringLiteral(".binario.bin.parcial"), v1.left(500));
        pasta.Escrever(QStringLiteral(".binario.bin.retomada"), "orbitel-retomada 1\nhttps://" + servidor.Host().toLatin1() +
                                                                    "/orbitel/orbitel/EXE/binario.bin\n\"v1\"\n500\n");
        TTransporteHttps transporte;
        transporte.CriarConexao();

        QCOMPARE(BaixarRetomavel(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("binario.bin"), publicado),
                 QString());
        QVERIFY(pasta.Ler(QStringLiteral("binario.bin")) == v1);
        QByteArrayList intervalos;
        for (const TPedidoRecebido& pedido : servidor.Pedidos()) {
            intervalos << pedido.cabecalhos.value("range");
        }
        // The short answer is dropped and the whole file asked for, without a Range, although the
        // settings allow no new attempts.
        QCOMPARE(intervalos, (QByteArrayList{"bytes=500-", ""}));
        QCOMPARE(QDir(pasta.Caminho()).entryList({QStringLiteral("*binario.bin*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("binario.bin")});
    }

    // The transfer's own watch cuts a body that went silent or trickles, in any time-out window
    // and not only the first; the cut is a network failure like any other, tried again.
    void vigiaCortaETentaDeNovo_data()
    {
        QTest::addColumn<TRespostaBruta>("primeira");
        const QByteArray corpo = Bytes(30000, 12);
        const QByteArray cabecalho = "HTTP/1.1 200 X\r\nContent-Length: 30000\r\n\r\n";
        TRespostaBruta silencio;
        // The head and 100 bytes go out at once and the connection then stays open, so neither a
        // close nor an error tells the client that the rest will not come.
        silencio.passos = {{0, cabecalho + corpo.left(100)}};
        silencio.fim = TRespostaBruta::TFim::Manter;
        QTest::newRow("silêncio") << silencio;
        // A byte every 100 ms: the body would take most of an hour.
        QTest::newRow("aos poucos") << TRespostaBruta::AosPoucos(200, {"Content-Length: 30000"}, corpo, 100);
        // The first window sees far more than the minimum; the next ones a trickle.
        TRespostaBruta depoisDeUmaJanelaBoa = TRespostaBruta::AosPoucos(200, {"Content-Length: 30000"}, corpo.mid(20000), 100);
        // Puts the first 20000 bytes of the body in the same step as the head, ahead of the other
        // 10000, which go out one at a time. The body stays in order and the announced 30000
        // remains true; only the pace changes after the first window.
        depoisDeUmaJanelaBoa.passos.front().bytes += corpo.left(20000);
        QTest::newRow("aos poucos depois de uma janela boa") << depoisDeUmaJanelaBoa;
    }

    void vigiaCortaETentaDeNovo()
    {
        QFETCH(TRespostaBruta, primeira);
        const QByteArray corpo = Bytes(30000, 12);
        std::atomic<int> pedidos{0};
        // Only the first request gets the bad answer. That one has no validator, so the new
        // attempt is expected to fetch the file whole, and Inteira serves it.
        TServidorTlsBruto servidor([&](const TPedidoRecebido&) { return pedidos++ == 0 ? primeira : Inteira(corpo); });
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       ConfiguracaoPara(servidor.Host(), "TempoLimiteSegundos=1\r\nNovasTentativas=1\r\nPausaEntreTentativasMs=1\r\n"));
        TProgressoGravado progresso;
        TTransporteHttps transporte(&progresso);
        transporte.CriarConexao();

        // Runs as a task with a limit of 30 s, because a watch that failed to cut would leave the
        // trickling transfer going for much longer; the test then reads "(não terminou)" instead
        // of hanging.
        QCOMPARE(BaixarEmTarefa(transporte, TArquivoRemoto{pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("binario.bin"), 30000, true},
                                30000),
                 QString());
        QVERIFY(pasta.Ler(QStringLiteral("binario.bin")) == corpo);
        QCOMPARE(servidor.Pedidos().size(), std::size_t(2));
        QCOMPARE(progresso.Chamadas(QStringLiteral("NomeArquivo ")),
                 (QStringList{QStringLiteral("NomeArquivo Arquivo: binario.bin - Tentando de novo (1 de 1) em 1 s…"),
                              QStringLiteral("NomeArquivo Arquivo: binario.bin")}));
    }

    // Settings that name neither: three more attempts, after 1 s, 4 s and 16 s, each pause said
    // on the file's label while it lasts. The transfer is stopped in the last one.
    void pausasPadraoEntreTentativas()
    {
        TServidorTlsBruto servidor([](const TPedidoRecebido&) { return TRespostaBruta::Http(503, {"Content-Length: 0"}); });
        TPastaDeAplicacaoDeTeste pasta;
        // Written by hand instead of through ConfiguracaoPara, which would add NovasTentativas=0
        // and hide the defaults under test.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), "[Repositorio]\r\nHost=" + servidor.Host().toLatin1() +
                                                                "\r\n[TLS]\r\nCertificadosCA=" +
                                                                QFile::encodeName(TServidorNginx::ArquivoDaCA()) + "\r\n");
        TProgressoGravado progresso;
        TTransporteHttps transporte(&progresso);
        transporte.CriarConexao();
        std::atomic<bool> abortado{false};
        const QFuture<void> tarefa = BaixarEmSegundoPlano(transporte, pasta.Caminho(), abortado);
        // Also when a check below fails: the transfer must not outlive what it works on.
        struct TAoSair
        {
            TTransporteHttps& transporte;
            const QFuture<void>& tarefa;
            // Runs also after a successful test, when the task has already ended; the second stop
            // then has nothing left to interrupt. The object is declared after the transport, the
            // flag and the future, so it is destroyed before them.
            ~TAoSair()
            {
                transporte.Interromper();
                AguardarProcessandoEventos(tarefa);
            }
        } aoSair{transporte, tarefa};
        const QString rotulo = QStringLiteral("NomeArquivo Arquivo: binario.bin");
        // The third pause begins after the first two, 1 s and 4 s, so about 5 s into the transfer.
        // The limit of 60 s is only for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(!progresso.Chamadas(rotulo + QStringLiteral(" - Tentando de novo (3 de 3)")).isEmpty(), 60000);
        transporte.Interromper();
        AguardarProcessandoEventos(tarefa);
        QVERIFY(abortado);
        QCOMPARE(progresso.Chamadas(QStringLiteral("NomeArquivo ")),
                 (QStringList{rotulo + QStringLiteral(" - Tentando de novo (1 de 3) em 1 s…"), rotulo,
                              rotulo + QStringLiteral(" - Tentando de novo (2 de 3) em 4 s…"), rotulo,
                              rotulo + QStringLiteral(" - Tentando de novo (3 de 3) em 16 s…")}));
        // Three requests, since the stop comes in the pause before the fourth. For the same reason
        // the list above ends with the label of the third pause, not with the plain one.
        QCOMPARE(servidor.Pedidos().size(), std::size_t(3));
    }

    // How the body is framed comes from the server, and only an answer framed one way is taken: a
    // body read by one length while the server meant another is another file.
    void enquadramentoDoCorpo_data()
    {
        QTest::addColumn<QByteArray>("resposta"); // the whole answer, then the connection closes
        QTest::addColumn<QByteArray>("final");    // empty: the transfer fails, the old file stays
        QTest::addColumn<QString>("motivo");      // the start of the reason, when it fails
        const QByteArray corpo = Bytes(3000, 5);
        const QByteArray tamanho = "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n";
        // Frames the 3000 bytes as two chunks: 1000, written 3e8 in hexadecimal, and 2000, written
        // 7D0 with an extension after the semicolon. So lower and upper case digits and the
        // extension all have to be read. `rodape` goes between the last chunk and the closing
        // blank line.
        const auto pedacos = [&corpo](const QByteArray& rodape) {
            return QByteArray::number(1000, 16) + "\r\n" + corpo.left(1000) + "\r\n" + "7D0;ext=\"x\"\r\n" + corpo.mid(1000) +
                   "\r\n0\r\n" + rodape + "\r\n";
        };
        const QByteArray protocolo = QStringLiteral("a resposta do servidor não segue o protocolo HTTP: ").toUtf8();
        QTest::newRow("em pedaços") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + pedacos({}))
                                    << corpo << QString();
        QTest::newRow("em pedaços, com rodapé")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + pedacos("X-Fim: sim\r\n")) << corpo
            << QString();
        // An interim answer has a head and no body. The client has to pass over it and take the
        // next head as the real one.
        QTest::newRow("100 Continue antes") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + tamanho + "\r\n" + corpo)
                                            << corpo << QString();
        QTest::newRow("até fechar") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + corpo) << corpo << QString();
        // What follows the 3000 announced bytes looks like another answer, and must neither enter
        // the file nor make the transfer fail.
        QTest::newRow("só o anunciado é o corpo")
            << QByteArray("HTTP/1.1 200 OK\r\n" + tamanho + "\r\n" + corpo + "HTTP/1.1 200 OK\r\n\r\nlixo") << corpo << QString();
        QTest::newRow("dois Content-Length")
            << QByteArray("HTTP/1.1 200 OK\r\n" + tamanho + "Content-Length: 1000\r\n\r\n" + corpo) << QByteArray()
            << QString::fromUtf8(protocolo + "a resposta traz mais de um Content-Length");
        // Both lines say the same 3000, and the answer is still refused: the rule is one
        // Content-Length, not lengths that agree.
        QTest::newRow("Content-Length repetido")
            << QByteArray("HTTP/1.1 200 OK\r\n" + tamanho + tamanho + "\r\n" + corpo) << QByteArray()
            << QString::fromUtf8(protocolo + "a resposta traz mais de um Content-Length");
        QTest::newRow("Content-Length e pedaços")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + tamanho + "\r\n" + pedacos({})) << QByteArray()
            << QString::fromUtf8(protocolo + "a resposta traz Transfer-Encoding e Content-Length");
        // The chunk announces 10 in hexadecimal, which is 16 bytes, and 20 come. After the
        // sixteenth the reader expects a line end and finds data.
        QTest::newRow("pedaço maior do que o anunciado")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + corpo.left(20) + "\r\n0\r\n\r\n")
            << QByteArray() << QString::fromUtf8(protocolo + "pedaço maior do que o anunciado");
        QTest::newRow("outra codificação de transferência")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + corpo) << QByteArray()
            << QString::fromUtf8(protocolo + "codificação de transferência não suportada: gzip");
        QTest::newRow("codificação de conteúdo não pedida")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n" + tamanho + "\r\n" + corpo) << QByteArray()
            << QStringLiteral("codificação de conteúdo não suportada: br");
        // 160000 bytes of header lines and never the blank line that ends a head. The row checks
        // only the common beginning of the reason.
        QTest::newRow("cabeçalho sem fim")
            << QByteArray("HTTP/1.1 200 OK\r\n" + QByteArray("X-A: 1\r\n").repeated(20000)) << QByteArray()
            << QString::fromUtf8(protocolo);
        QTest::newRow("não é HTTP") << QByteArray("<html>erro</html>\r\n\r\n") << QByteArray()
                                    << QString::fromUtf8(protocolo + "a resposta não é HTTP/1.x");
    }

    void enquadramentoDoCorpo()
    {
        QFETCH(QByteArray, resposta);
        QFETCH(QByteArray, final);
        QFETCH(QString, motivo);
        TServidorQueCorta servidor(resposta);
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(servidor.Host()));
        const QByteArray antigo("o arquivo bom de antes");
        pasta.Escrever(QStringLiteral("destino/binario.bin"), antigo);
        TTransporteHttps transporte;
        transporte.CriarConexao();

        const QString erro = Baixar(transporte, pasta.Arquivo(QStringLiteral("destino")), QStringLiteral("EXE"),
                                    QStringLiteral("binario.bin"));

        QVERIFY2(erro.isEmpty() == !final.isEmpty(), qPrintable(erro));
        // Takes the second line of the message. After a success the message is empty, so the line
        // is empty too and does not start with "Motivo: "; after a failure it must start with the
        // reason in the row.
        QVERIFY2(final.isEmpty() == erro.section(QStringLiteral("\r\n"), 1, 1).startsWith(QStringLiteral("Motivo: ") + motivo),
                 qPrintable(erro));
        QVERIFY(pasta.Ler(QStringLiteral("destino/binario.bin")) == (final.isEmpty() ? antigo : final));
        QCOMPARE(QDir(pasta.Arquivo(QStringLiteral("destino"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("binario.bin")});
    }

    // A server may send its answer a byte at a time, head included: it is the same answer.
    void respostaAosPoucos()
    {
        const QByteArray corpo = Bytes(200, 8);
        const QByteArray resposta = "HTTP/1.1 200 OK\r\nContent-Length: 200\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n" + corpo;
        TServidorTlsBruto servidor([&](const TPedidoRecebido&) {
            TRespostaBruta aosPoucos;
            for (const char c : resposta) {
                // One step per byte, 271 in all: 71 of head and 200 of body. The blank line that
                // ends the head thus comes in four separate pieces, and the client must recognize
                // it across reads.
                aosPoucos.passos.push_back({1, QByteArray(1, c)});
            }
            return aosPoucos;
        });
        TPastaDeAplicacaoDeTeste pasta;
        // The limit of 5 s leaves the slow answer time to finish; it tests how the pieces are put
        // together, not the watch.
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(servidor.Host(), "TempoLimiteSegundos=5\r\n"));
        TTransporteHttps transporte;
        transporte.CriarConexao();

        QCOMPARE(Baixar(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("binario.bin")), QString());
        QVERIFY(pasta.Ler(QStringLiteral("binario.bin")) == corpo);
    }

    // A kept-alive connection that the server closes as the next request goes out never answers
    // it: the request goes once more, on a new connection, and is no failure of the transfer.
    void conexaoMantidaQueOServidorFechou()
    {
        const QByteArray a = Bytes(2000, 6);
        const QByteArray b = Bytes(2000, 7);
        std::atomic<int> pedidos{0};
        TServidorTlsBruto servidor([&](const TPedidoRecebido& pedido) {
            switch (pedidos++) {
            case 0:
                return TRespostaBruta::Http(200, {"Content-Length: 2000"}, a, TRespostaBruta::TFim::Manter);
            case 1:
                // No steps at all: the second request is read and the connection dropped without a
                // byte of answer, as when the server closes an idle connection at that very
                // moment.
                return TRespostaBruta{{}, TRespostaBruta::TFim::Cortar};
            default:
                // The third request is the second one sent again, so it is answered by its path
                // and b.bin gets its own content.
                return TRespostaBruta::Http(200, {"Content-Length: 2000"}, pedido.caminho.endsWith(QStringLiteral("b.bin")) ? b : a);
            }
        });
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"), ConfiguracaoPara(servidor.Host()));
        TTransporteHttps transporte;
        transporte.CriarConexao();

        QCOMPARE(Baixar(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("a.bin")), QString());
        QCOMPARE(Baixar(transporte, pasta.Caminho(), QStringLiteral("EXE"), QStringLiteral("b.bin")), QString());
        QVERIFY(pasta.Ler(QStringLiteral("a.bin")) == a);
        QVERIFY(pasta.Ler(QStringLiteral("b.bin")) == b);
        // Three requests for two files, although the settings allow no new attempts: sending again
        // on a fresh connection is not counted as one.
        QCOMPARE(servidor.Pedidos().size(), std::size_t(3));
    }

    // A stop asked for during the pause before another attempt ends the transfer at once.
    void interrompidoNaPausa()
    {
        TServidorTlsBruto servidor([](const TPedidoRecebido&) { return TRespostaBruta::Http(503, {"Content-Length: 0"}); });
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       ConfiguracaoPara(servidor.Host(), "NovasTentativas=3\r\nPausaEntreTentativasMs=60000\r\n"));
        TProgressoGravado progresso;
        TTransporteHttps transporte(&progresso);
        transporte.CriarConexao();
        std::atomic<bool> abortado{false};
        const QFuture<void> tarefa = BaixarEmSegundoPlano(transporte, pasta.Caminho(), abortado);
        // The label appears when the pause begins, so seeing it means the transfer is inside the
        // 60 s wait. The prefix with "1 de 3" and "60 s" also confirms that the configured values
        // are in force.
        QTRY_VERIFY_WITH_TIMEOUT(!progresso.Chamadas(QStringLiteral("NomeArquivo Arquivo: binario.bin - Tentando de novo (1 de 3) em 60 s")).isEmpty(), 20000);
        transporte.Interromper();
        AguardarProcessandoEventos(tarefa);
        QVERIFY(abortado);
        // Still one request: the stop ended the pause without letting the next attempt go out.
        QCOMPARE(servidor.Pedidos().size(), std::size_t(1));
    }
};

// Needs only a QCoreApplication, so the tests run without a display. The moc output is included
// after it because the class with Q_OBJECT is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(TstTransporte)
#include "tst_transporte.moc"
