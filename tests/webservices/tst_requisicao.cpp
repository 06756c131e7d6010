/*
 * Points the web API client at servers started inside the test and checks both ends: what the
 * caller gets back and which requests arrived. Version queries turn a failure into an empty
 * result, while the sign-in raises an error, so many tests run both against the same answer. The
 * usual order is settings folder, server, configuration, answers, and then the request. The flag
 * that tells the program to end is shared by the whole process and is reset around each test. The
 * last tests use that flag to interrupt waits on the UI thread and on a worker.
 */
#include "support/Fixtures.h"
#include "support/ServidorHttps.h"
#include "support/ServidorTlsBruto.h"

#include "support/Encerramento.h"
#include "support/Espera.h"
#include "escrita/Excecoes.h"
#include "webservices/Requisicao.h"
#include "webservices/Servicos.h"

#include <QTest>
#include <QTimer>
#include <QtConcurrent>

// The web API client and its services against a real local HTTPS server.
class TstRequisicao : public QObject
{
    Q_OBJECT

private:
    // Turns the outcome of a sign-in into text, so that success and the different errors can be
    // compared in one line. The body "{}" is enough because the test servers' answers do not
    // depend on it.
    static QString ErroDoLogin()
    {
        try {
            TWebServiceAutenticacao().Login(QStringLiteral("{}"));
        } catch (const EErro& erro) {
            return erro.Mensagem();
        }
        return QStringLiteral("(sem erro)");
    }

    // Converted once, on the first call, and handed out by reference after that.
    static const QString& kErroServidor()
    {
        static const QString texto = QString::fromUtf16(TTextosServicos::kErroNoServidor);
        return texto;
    }

    static constexpr auto kLogin = "/api/orbitel/v2/login";
    // One body that serves both services: the sign-in reads "dados" and the program's version
    // query reads "versao". Tests can thus give the same answer to either request.
    static inline const QByteArray kClienteJson = R"({"dados":{"numero":"12345678000195","razsoc":"Padaria"},"versao":"9"})";

    // Runs `acao` (a request on this thread) and asks the program to end once `servidor` has
    // received a request.
    template <typename Servidor>
    static void EncerrarQuandoPedido(const Servidor& servidor, QObject* contexto)
    {
        // The timer belongs to the context object and keeps a reference to the server, so the
        // context must be destroyed first; callers declare it after the server. The timer fires
        // only while this thread processes events, which the waiting request has to allow.
        auto* vigia = new QTimer(contexto);
        QObject::connect(vigia, &QTimer::timeout, vigia, [&servidor, vigia] {
            if (!servidor.Pedidos().empty()) {
                // Stopped before the request to end goes out, so that it is made once and not
                // again every 10 ms.
                vigia->stop();
                TEncerramento::Solicitar();
            }
        });
        vigia->start(10);
    }

private slots:
    // Needed on both sides of a test: with the flag left set, later requests would not start and
    // their tests would fail for no visible reason.
    void init() { TEncerramento::Redefinir(); }
    void cleanup() { TEncerramento::Redefinir(); }

    // The status decides first: 400 means wrong credentials whatever the body says, while 401 is
    // reported as a server error. A 200 is still an error when its body is blank, and counts as
    // wrong credentials when it contains the marker text.
    void loginPorStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("erro");
        const QString naoAutenticado = QString::fromUtf16(TTextosServicos::kNaoAutenticado);
        QTest::newRow("400") << 400 << QByteArray("qualquer") << naoAutenticado;
        QTest::newRow("401") << 401 << QByteArray() << kErroServidor();
        QTest::newRow("500") << 500 << QByteArray("{}") << kErroServidor();
        QTest::newRow("503") << 503 << QByteArray() << kErroServidor();
        QTest::newRow("200 vazio") << 200 << QByteArray("  ") << kErroServidor();
        // The marker is written as UTF-8 bytes. The letter after \xA3 is not a hex digit, so the
        // escape ends where it should.
        QTest::newRow("200 com o marcador") << 200 << QByteArray("{\"x\":\"N\xC3\xA3o Autenticado\"}") << naoAutenticado;
    }

    void loginPorStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, corpo);
        QFETCH(QString, erro);
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        // The path is the client's fixed prefix plus the relative "v2/login" that the service asks
        // for.
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), TRespostaDeTeste{status, corpo});
        QCOMPARE(ErroDoLogin(), erro);
    }

    void loginComSucessoEnviaOPedidoCerto()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"),
                      TRespostaDeTeste{200, R"({"dados":{"numero":"12345678000195","razsoc":"Padaria Pão Quente","produtos":[{"codigo":"VTFAT"}]}})",
                                       "application/json; charset=utf-8", true});
        TAutenticacaoEnvio envio;
        envio.Dados().Empresa = QStringLiteral("VT");
        envio.Dados().Login = QStringLiteral("12.345.678/0001-95");
        envio.Dados().Senha = QStringLiteral("sé/nha");
        const auto retorno = TWebServiceAutenticacao().Login(envio.ToString());
        QCOMPARE(retorno->Dados().Razsoc, QStringLiteral("Padaria Pão Quente"));
        QCOMPARE(retorno->Dados().Produtos().size(), 1u);

        // What the server received is the real check here: a correct answer alone would not show
        // that the method, headers and body were right.
        const auto pedidos = servidor.Pedidos();
        QCOMPARE(pedidos.size(), 1u);
        QCOMPARE(pedidos[0].metodo, QByteArray("POST"));
        QCOMPARE(pedidos[0].cabecalhos.value("token"), QByteArray("e0a4c7f1b29d63a85f0e1c7b4d92a6f3e8b05c1d"));
        QCOMPARE(pedidos[0].cabecalhos.value("content-type"), QByteArray("application/json"));
        QCOMPARE(pedidos[0].corpo, QByteArray(R"({"dados":{"empresa":"VT","login":"12.345.678\/0001-95","senha":"s\u00E9\/nha"}})"));
    }

    // The two verbs fail differently: GET gives an empty string and POST raises. The services pass
    // this on, so the sign-in shows the server error.
    void portaFechadaGetVazioPostLevanta()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[WebAPI]\r\nHost=127.0.0.1:" + QByteArray::number(TServidorHttpsDeTeste::PortaFechada()) + "\r\n");
        TRequisicao requisicao;
        QCOMPARE(requisicao.GET(QStringLiteral("v1/retornarversaoob")), QString());
        QVERIFY_THROWS_EXCEPTION(EErro, requisicao.POST(QStringLiteral("v2/login"), QStringLiteral("{}")));
        QCOMPARE(ErroDoLogin(), kErroServidor());
        // The query still returns an object, with an empty version, so callers can read the field
        // without testing the pointer.
        QVERIFY(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao.isEmpty());
    }

    void consultasDeVersoes()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                      TRespostaDeTeste{200, R"({"dados":[{"modulo":"VTFAT","versao":"3.18","datapub":"2026-12-01T12:00:00.000Z","atualizacaoDemorada":false}]})"});
        // An empty body with status 200 is a normal answer here and yields an empty list.
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, QByteArray()});
        // The byte E9 is é in windows-1252 and invalid on its own in UTF-8, so the version comes
        // out right only if the charset in the header is obeyed.
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"),
                      TRespostaDeTeste{200, "{\"versao\":\"3.0.1.\xE9\"}", "application/json; charset=windows-1252"});

        TWebServiceRetornaVersoes servico;
        const auto gerais = servico.Retornar(QStringLiteral("Vantora"));
        QCOMPARE(gerais->Dados().size(), 1u);
        QCOMPARE(gerais->Dados()[0].Versao, QStringLiteral("3.18"));
        // The service strips the mask before building the query: the server must see
        // cliente=12345678000195.
        QVERIFY(servico.RetornarVersoesEspecificas(QStringLiteral("Vantora"), QStringLiteral("12.345.678/0001-95"))->Dados().empty());
        QCOMPARE(servico.RetornarVersaoOrbitel()->Versao, QStringLiteral("3.0.1.é"));
        // A value from the server cannot change the query: it is percent-encoded.
        servico.RetornarVersoesEspecificas(QStringLiteral("Vantora"), QStringLiteral("1&cliente=2#x"));

        const auto pedidos = servidor.Pedidos();
        // Requests are listed in order of arrival: general versions, specific versions, program
        // version, and the specific ones again.
        QCOMPARE(pedidos.size(), 4u);
        QCOMPARE(pedidos[0].metodo, QByteArray("GET"));
        QCOMPARE(pedidos[0].consulta, QStringLiteral("empresa=Vantora"));
        QCOMPARE(pedidos[1].consulta, QStringLiteral("empresa=Vantora&cliente=12345678000195"));
        QCOMPARE(pedidos[3].consulta, QStringLiteral("empresa=Vantora&cliente=1%26cliente%3D2%23x"));
        QCOMPARE(pedidos[2].cabecalhos.value("token"), QByteArray("e0a4c7f1b29d63a85f0e1c7b4d92a6f3e8b05c1d"));
    }

    // The mode travels as an int because the enumeration is not registered with Qt's meta-type
    // system here; the test casts it back.
    void tls_data()
    {
        QTest::addColumn<int>("modo");
        QTest::addColumn<bool>("aceito");
        QTest::newRow("TLS 1.2") << static_cast<int>(TServidorHttpsDeTeste::TModo::Normal) << true;
        // The client does not negotiate TLS 1.3, so a server that offers nothing else counts as
        // unreachable.
        QTest::newRow("só TLS 1.3") << static_cast<int>(TServidorHttpsDeTeste::TModo::SomenteTls13) << false;
        QTest::newRow("certificado não confiável") << static_cast<int>(TServidorHttpsDeTeste::TModo::CertificadoEstranho) << false;
    }

    void tls()
    {
        QFETCH(int, modo);
        QFETCH(bool, aceito);
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor(static_cast<TServidorHttpsDeTeste::TModo>(modo));
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":"3.1"})"});
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), TRespostaDeTeste{200, R"({"dados":{"numero":"1"}})"});
        // A failed handshake looks to the caller like a server that is down: an empty version from
        // the query and the server error from the sign-in.
        QCOMPARE(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao, aceito ? QStringLiteral("3.1") : QString());
        QCOMPARE(ErroDoLogin(), aceito ? QStringLiteral("(sem erro)") : kErroServidor());
    }

    void servidorParadoTerminaNoTempoLimite()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        // The limit is cut to one second so that the two requests, which get no answer, end
        // quickly.
        servidor.Configurar(pasta, "TempoLimiteSegundos=1\r\n");
        TRespostaDeTeste parada;
        parada.parada = true;
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), parada);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), parada);
        QCOMPARE(ErroDoLogin(), kErroServidor());
        QVERIFY(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao.isEmpty());
    }

    // Each row is a damaged or unexpected answer with status 200. The flag says whether the damage
    // shows at transport level, where GET gives nothing, or only in the content, where GET hands
    // the body over and it is left to the sign-in to refuse it.
    void respostasQueNaoSaoOQueOProtocoloPromete_data()
    {
        using TFim = TRespostaBruta::TFim;
        QTest::addColumn<TRespostaBruta>("resposta");
        QTest::addColumn<bool>("falhaDeTransporte"); // GET gives nothing; otherwise the body as it came
        const QByteArray gzip = TServidorHttpsDeTeste::Gzip(kClienteJson);
        // The announced length matches the bytes really sent, cut or not, so HTTP sees a complete
        // answer and only the gzip layer can notice the damage.
        const auto tamanho = [](const QByteArray& corpo) { return "Content-Length: " + QByteArray::number(corpo.size()); };
        const QByteArray gzipCortado = gzip.left(gzip.size() / 2);
        // A gzip stream ends with 8 bytes, a CRC-32 and the length of the original data.
        const QByteArray gzipSemFinal = gzip.left(gzip.size() - 8); // the JSON whole, its check missing
        // A plain gzip header takes 10 bytes, so bytes 12 and 13 lie in the compressed data. The
        // XOR is sure to change the first of them.
        QByteArray gzipEstragado = gzip;
        gzipEstragado[12] = static_cast<char>(gzipEstragado[12] ^ 0x55);
        gzipEstragado[13] = 0x7F;

        // Without a length, the closing of the connection marks the end, so the cut passes for a
        // complete answer and GET returns the 30 bytes. The sign-in fails because the JSON is
        // incomplete.
        QTest::newRow("corpo cortado sem tamanho") << TRespostaBruta::Http(200, {"Content-Type: application/json"}, kClienteJson.left(30), TFim::Cortar) << false;
        // Here 500 bytes are announced and 30 arrive, which exposes the cut.
        QTest::newRow("corpo cortado com tamanho") << TRespostaBruta::Http(200, {"Content-Length: 500"}, kClienteJson.left(30), TFim::Cortar) << true;
        QTest::newRow("gzip cortado") << TRespostaBruta::Http(200, {"Content-Encoding: gzip", tamanho(gzipCortado)}, gzipCortado) << true;
        QTest::newRow("gzip sem o final") << TRespostaBruta::Http(200, {"Content-Encoding: gzip", tamanho(gzipSemFinal)}, gzipSemFinal) << true;
        QTest::newRow("gzip estragado") << TRespostaBruta::Http(200, {"Content-Encoding: gzip", tamanho(gzipEstragado)}, gzipEstragado) << true;
        QTest::newRow("gzip com lixo depois") << TRespostaBruta::Http(200, {"Content-Encoding: gzip", tamanho(gzip + "x")}, gzip + "x") << true;
        // The body itself is plain JSON; the header alone, naming an encoding the client did not
        // ask for, makes the answer unusable.
        QTest::newRow("codificação não pedida") << TRespostaBruta::Http(200, {"Content-Encoding: br", tamanho(kClienteJson)}, kClienteJson) << true;
        const QByteArray html = "<html><body>Manuten\xC3\xA7\xC3\xA3o</body></html>";
        QTest::newRow("página HTML") << TRespostaBruta::Http(200, {"Content-Type: text/html", tamanho(html)}, html) << false;
        QTest::newRow("[]") << TRespostaBruta::Http(200, {"Content-Length: 2"}, "[]") << false;
        QTest::newRow("null") << TRespostaBruta::Http(200, {"Content-Length: 4"}, "null") << false;
        QTest::newRow("texto JSON") << TRespostaBruta::Http(200, {"Content-Length: 5"}, "\"abc\"") << false;
        QTest::newRow("objeto sem dados") << TRespostaBruta::Http(200, {"Content-Length: 11"}, "{\"outro\":1}") << false;
        QTest::newRow("dados que não são objeto") << TRespostaBruta::Http(200, {"Content-Length: 11"}, "{\"dados\":1}") << false;
    }

    void respostasQueNaoSaoOQueOProtocoloPromete()
    {
        // The sign-in takes none of these as a customer; GET keeps transport failures apart.
        QFETCH(TRespostaBruta, resposta);
        QFETCH(bool, falhaDeTransporte);
        TPastaDeAplicacaoDeTeste pasta;
        // The answer is captured by value, so the handler keeps its own copy for both requests.
        TServidorTlsBruto servidor([resposta](const TPedidoRecebido&) { return resposta; });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta);
        QCOMPARE(ErroDoLogin(), kErroServidor());
        // The two results come apart on purpose: GET is empty exactly in the rows marked as
        // transport failures, while the sign-in fails in every row.
        QCOMPARE(TRequisicao().GET(QStringLiteral("v1/retornarversaoob")).isEmpty(), falhaDeTransporte);
    }

    // The counterpart of the damaged answers: unusual but legal forms that a stricter client might
    // wrongly refuse.
    void respostaInteiraAindaServe_data()
    {
        QTest::addColumn<TRespostaBruta>("resposta");
        const QByteArray gzip = TServidorHttpsDeTeste::Gzip(kClienteJson);
        QTest::newRow("com tamanho") << TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(kClienteJson.size())}, kClienteJson);
        QTest::newRow("sem tamanho, fechada") << TRespostaBruta::Http(200, {}, kClienteJson);
        QTest::newRow("gzip") << TRespostaBruta::Http(200, {"Content-Encoding: gzip", "Content-Length: " + QByteArray::number(gzip.size())}, gzip);
        // The gzip format allows several members in a row, and their contents are joined. A reader
        // that stopped after the first would get 10 bytes of JSON.
        QTest::newRow("gzip em dois membros") << TRespostaBruta::Http(200, {"Content-Encoding: gzip"},
                                                                       TServidorHttpsDeTeste::Gzip(kClienteJson.left(10)) +
                                                                           TServidorHttpsDeTeste::Gzip(kClienteJson.mid(10)));
        // Chunk sizes are hexadecimal: the 69 bytes of the body are announced as 45. The chunk of
        // size 0 ends the answer.
        QTest::newRow("em pedaços") << TRespostaBruta::Http(200, {"Transfer-Encoding: chunked"},
                                                           QByteArray::number(kClienteJson.size(), 16) + "\r\n" + kClienteJson + "\r\n0\r\n\r\n");
    }

    void respostaInteiraAindaServe()
    {
        QFETCH(TRespostaBruta, resposta);
        TPastaDeAplicacaoDeTeste pasta;
        TServidorTlsBruto servidor([resposta](const TPedidoRecebido&) { return resposta; });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta);
        QCOMPARE(TWebServiceAutenticacao().Login(QStringLiteral("{}"))->Dados().Numero, QStringLiteral("12345678000195"));
        QCOMPARE(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao, QStringLiteral("9"));
        // Compressed answers are asked for.
        QCOMPARE(servidor.Pedidos().front().cabecalhos.value("accept-encoding"), QByteArray("gzip"));
    }

    void redirecionamentos_data()
    {
        // The sign-in is redirected with 307 (its body sent again), the queries with 302.
        QTest::addColumn<QString>("destino"); // %1: this server's port, %2: another server's
        QTest::addColumn<bool>("seguido");
        // Another port is another origin, even under the same host name.
        QTest::newRow("outro servidor") << QStringLiteral("https://localhost:%2/destino") << false;
        // Names are compared as written, not by the address they lead to, so this one is refused
        // although it is the same server.
        QTest::newRow("outro nome do mesmo servidor") << QStringLiteral("https://127.0.0.1:%1/destino") << false;
        QTest::newRow("para http") << QStringLiteral("http://localhost:%1/destino") << false;
        QTest::newRow("no mesmo servidor, caminho") << QStringLiteral("/destino") << true;
        // Host names do not depend on case, so this is still the same origin.
        QTest::newRow("no mesmo servidor, endereço completo") << QStringLiteral("https://LOCALHOST:%1/destino") << true;
    }

    void redirecionamentos()
    {
        // The token goes with every request and the password with the sign-in: a redirect may
        // lead only within the web API's own origin.
        QFETCH(QString, destino);
        QFETCH(bool, seguido);
        TPastaDeAplicacaoDeTeste pasta;
        // The handler is needed to start the servers, but the target contains their ports, which
        // are known only afterwards. The shared string is filled in between, before the first
        // request.
        auto local = std::make_shared<QByteArray>();
        // The raw server closes each connection after its answer, and says so: otherwise the
        // client may send the redirected request on a connection that is being closed.
        const auto responder = [local](const TPedidoRecebido& pedido) {
            // Both servers answer this path in the same way, so a redirect wrongly followed would
            // succeed and be noticed below.
            if (pedido.caminho == QStringLiteral("/destino")) {
                return TRespostaBruta::Http(200, {"Content-Length: " + QByteArray::number(kClienteJson.size()), "Connection: close"},
                                            kClienteJson);
            }
            // A 307 obliges the client to repeat the method and the body, whereas after a 302 the
            // query simply goes on as a GET.
            return TRespostaBruta::Http(pedido.metodo == "POST" ? 307 : 302,
                                        {"Location: " + *local, "Content-Length: 0", "Connection: close"});
        };
        TServidorTlsBruto outro(responder);
        TServidorTlsBruto servidor(responder);
        *local = QString(destino)
                     .replace(QStringLiteral("%1"), QString::number(servidor.Porta()))
                     .replace(QStringLiteral("%2"), QString::number(outro.Porta()))
                     .toLatin1();
        // By name, whatever Host() says: the rows tell names of one server apart.
        TServidorHttpsDeTeste::ConfigurarPara(QStringLiteral("localhost:%1").arg(servidor.Porta()), pasta);

        TAutenticacaoEnvio envio;
        // A recognisable password, looked for later in the body that reaches the target.
        envio.Dados().Senha = QStringLiteral("segredo");
        QString erro = QStringLiteral("(sem erro)");
        try {
            TWebServiceAutenticacao().Login(envio.ToString());
        } catch (const EErro& e) {
            erro = e.Mensagem();
        }
        const QString versao = TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao;

        // Arrivals are counted on both servers. A redirect that is followed gives 2, one from the
        // sign-in and one from the query; a refused one must give 0, which shows that neither
        // token nor password was sent on.
        int noDestino = 0;
        for (const auto* s : {&servidor, &outro}) {
            for (const TPedidoRecebido& pedido : s->Pedidos()) {
                if (pedido.caminho == QStringLiteral("/destino")) {
                    ++noDestino;
                    QVERIFY(pedido.cabecalhos.value("host").startsWith("localhost:" + QByteArray::number(servidor.Porta())) ||
                            pedido.cabecalhos.value("host").startsWith("LOCALHOST:"));
                    if (pedido.metodo == "POST") {
                        QVERIFY(pedido.corpo.contains("segredo"));
                    }
                }
            }
        }
        QCOMPARE(noDestino, seguido ? 2 : 0);
        QCOMPARE(erro, seguido ? QStringLiteral("(sem erro)") : kErroServidor());
        QCOMPARE(versao, seguido ? QStringLiteral("9") : QString());
    }

    void servidorQueMandaAosPoucosTerminaNoPrazoTotal()
    {
        // A byte every 100 ms never trips the 30 s inactivity time-out; the whole answer would
        // take seconds, the overall deadline is one.
        TPastaDeAplicacaoDeTeste pasta;
        const QByteArray corpo = kClienteJson;
        TServidorTlsBruto servidor([corpo](const TPedidoRecebido&) {
            // The body has 69 bytes, so at 100 ms each it would take about 7 seconds, well past
            // the deadline of one.
            return TRespostaBruta::AosPoucos(200, {"Content-Length: " + QByteArray::number(corpo.size())}, corpo, 100);
        });
        TServidorHttpsDeTeste::ConfigurarPara(servidor.Host(), pasta, "TempoLimiteSegundos=30\r\nPrazoTotalSegundos=1\r\n");
        QCOMPARE(ErroDoLogin(), kErroServidor());
        QVERIFY(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao.isEmpty());
    }

    void sairDuranteUmPedidoNaInterface()
    {
        // The server never answers and its time-outs lie far beyond the test's: only the quit
        // can end the wait, and the sign-in then ends silently.
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta, "TempoLimiteSegundos=600\r\nPrazoTotalSegundos=3600\r\n");
        TRespostaDeTeste parada;
        parada.parada = true;
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), parada);
        QObject contexto;
        EncerrarQuandoPedido(servidor, &contexto);
        // Being asked to quit is not reported as a server error: a separate exception type lets
        // the caller stop without a message.
        QVERIFY_THROWS_EXCEPTION(EAbortoSilencioso, TWebServiceAutenticacao().Login(QStringLiteral("{}")));
        // Once the program is ending, no request even starts.
        QCOMPARE(TRequisicao().GET(QStringLiteral("v1/retornarversaoob")), QString());
        // Still the one request from the sign-in: the GET after it did not reach the server.
        QCOMPARE(servidor.Pedidos().size(), 1u);
    }

    void sairDuranteUmaTarefaTerminaAEspera()
    {
        // As the main window waits for its loading task, inside the program's event loop.
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta, "TempoLimiteSegundos=600\r\nPrazoTotalSegundos=3600\r\n");
        TRespostaDeTeste parada;
        parada.parada = true;
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"), parada);
        // Three things must give way to the quit: the request under way, the ten-minute sleep, and
        // the second request, which must not start. Each GET then gives an empty string.
        QFuture<QString> tarefa = QtConcurrent::run([] {
            const QString primeira = TRequisicao().GET(QStringLiteral("v1/retornarversoes?empresa=Vantora"));
            TEncerramento::Dormir(600000);
            return primeira + TRequisicao().GET(QStringLiteral("v1/retornarversoes?empresa=Vantora"));
        });
        QObject contexto;
        EncerrarQuandoPedido(servidor, &contexto);
        bool terminou = false;
        // Queued with no delay, so the wait begins inside exec() and runs as a nested loop, where
        // the polling timer goes on firing.
        QTimer::singleShot(0, &contexto, [&] {
            AguardarTarefa(QFuture<void>(tarefa));
            // Noted the moment the wait returns: the check is that the task had ended by then, not
            // that it ended some time later.
            terminou = tarefa.isFinished();
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(terminou);
        QCOMPARE(tarefa.result(), QString());
        // One request in total proves that the second GET was stopped before it reached the
        // network.
        QCOMPARE(servidor.Pedidos().size(), 1u);
    }

    void sairAntesDoLacoPrincipalNaoSePerde()
    {
        // A quit asked during the start-up, before the event loop runs, with a nested loop (a
        // message box, a request) running first: the loop must still end at once.
        TEncerramento::Solicitar();
        {
            // The nested loop processes the events already posted and may use up the quit among
            // them, so the main loop has to go by the flag as well.
            QEventLoop aninhado;
            QTimer::singleShot(0, &aninhado, &QEventLoop::quit);
            aninhado.exec();
        }
        QTimer vigia;
        vigia.setSingleShot(true);
        // An exit code of its own separates a hang, which ends with 99, from the expected 0.
        QObject::connect(&vigia, &QTimer::timeout, &vigia, [] { QCoreApplication::exit(99); });
        vigia.start(30000); // only a hang would reach it
        QCOMPARE(TEncerramento::ExecutarLacoPrincipal(), 0);
    }

    void esperaDeUmaTarefa()
    {
        // The services are used from the loading task too: the client must work off the UI thread.
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":"9"})"});
        // The request runs on a pool thread that has no event loop of its own running, while this
        // thread goes on processing events until the result is there.
        QFuture<QString> tarefa = QtConcurrent::run([] { return TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao; });
        AguardarProcessandoEventos(tarefa);
        QCOMPARE(tarefa.result(), QStringLiteral("9"));
    }
};

// Sockets and timers need an application object but no display, so the core application is enough.
QTEST_GUILESS_MAIN(TstRequisicao)
#include "tst_requisicao.moc"
