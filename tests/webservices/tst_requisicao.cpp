#include "support/Fixtures.h"
#include "support/ServidorHttps.h"

#include "support/Excecoes.h"
#include "webservices/Requisicao.h"
#include "webservices/Servicos.h"

#include <QTest>
#include <QtConcurrent>

// The web API client and its services against a real local HTTPS server.
class TstRequisicao : public QObject
{
    Q_OBJECT

private:
    static QString ErroDoLogin()
    {
        try {
            TWebServiceAutenticacao().Login(QStringLiteral("{}"));
        } catch (const EErro& erro) {
            return erro.Mensagem();
        }
        return QStringLiteral("(sem erro)");
    }

    static const QString& kErroServidor()
    {
        static const QString texto = QString::fromUtf16(TTextosServicos::kErroNoServidor);
        return texto;
    }

private slots:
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

        const auto pedidos = servidor.Pedidos();
        QCOMPARE(pedidos.size(), 1u);
        QCOMPARE(pedidos[0].metodo, QByteArray("POST"));
        QCOMPARE(pedidos[0].cabecalhos.value("token"), QByteArray("e0a4c7f1b29d63a85f0e1c7b4d92a6f3e8b05c1d"));
        QCOMPARE(pedidos[0].cabecalhos.value("content-type"), QByteArray("application/json"));
        QCOMPARE(pedidos[0].corpo, QByteArray(R"({"dados":{"empresa":"VT","login":"12.345.678\/0001-95","senha":"s\u00E9\/nha"}})"));
    }

    void portaFechadaGetVazioPostLevanta()
    {
        TPastaDeAplicacaoDeTeste pasta;
        pasta.Escrever(QStringLiteral("ConfigOrbitel.ini"),
                       "[WebAPI]\r\nHost=127.0.0.1:" + QByteArray::number(TServidorHttpsDeTeste::PortaFechada()) + "\r\n");
        TRequisicao requisicao;
        QCOMPARE(requisicao.GET(QStringLiteral("v1/retornarversaoob")), QString());
        QVERIFY_THROWS_EXCEPTION(EErro, requisicao.POST(QStringLiteral("v2/login"), QStringLiteral("{}")));
        QCOMPARE(ErroDoLogin(), kErroServidor());
        QVERIFY(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao.isEmpty());
    }

    void consultasDeVersoes()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoes"),
                      TRespostaDeTeste{200, R"({"dados":[{"modulo":"VTFAT","versao":"3.18","datapub":"2026-12-01T12:00:00.000Z","atualizacaoDemorada":false}]})"});
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversoesesp"), TRespostaDeTeste{200, QByteArray()});
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"),
                      TRespostaDeTeste{200, "{\"versao\":\"3.0.1.\xE9\"}", "application/json; charset=windows-1252"});

        TWebServiceRetornaVersoes servico;
        const auto gerais = servico.Retornar(QStringLiteral("Vantora"));
        QCOMPARE(gerais->Dados().size(), 1u);
        QCOMPARE(gerais->Dados()[0].Versao, QStringLiteral("3.18"));
        QVERIFY(servico.RetornarVersoesEspecificas(QStringLiteral("Vantora"), QStringLiteral("12.345.678/0001-95"))->Dados().empty());
        QCOMPARE(servico.RetornarVersaoOrbitel()->Versao, QStringLiteral("3.0.1.é"));
        // A value from the server cannot change the query: it is percent-encoded.
        servico.RetornarVersoesEspecificas(QStringLiteral("Vantora"), QStringLiteral("1&cliente=2#x"));

        const auto pedidos = servidor.Pedidos();
        QCOMPARE(pedidos.size(), 4u);
        QCOMPARE(pedidos[0].metodo, QByteArray("GET"));
        QCOMPARE(pedidos[0].consulta, QStringLiteral("empresa=Vantora"));
        QCOMPARE(pedidos[1].consulta, QStringLiteral("empresa=Vantora&cliente=12345678000195"));
        QCOMPARE(pedidos[3].consulta, QStringLiteral("empresa=Vantora&cliente=1%26cliente%3D2%23x"));
        QCOMPARE(pedidos[2].cabecalhos.value("token"), QByteArray("e0a4c7f1b29d63a85f0e1c7b4d92a6f3e8b05c1d"));
    }

    void tls_data()
    {
        QTest::addColumn<int>("modo");
        QTest::addColumn<bool>("aceito");
        QTest::newRow("TLS 1.2") << static_cast<int>(TServidorHttpsDeTeste::TModo::Normal) << true;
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
        QCOMPARE(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao, aceito ? QStringLiteral("3.1") : QString());
        QCOMPARE(ErroDoLogin(), aceito ? QStringLiteral("(sem erro)") : kErroServidor());
    }

    void servidorParadoTerminaNoTempoLimite()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta, "TempoLimiteSegundos=1\r\n");
        TRespostaDeTeste parada;
        parada.parada = true;
        servidor.Rota(QStringLiteral("/api/orbitel/v2/login"), parada);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), parada);
        QCOMPARE(ErroDoLogin(), kErroServidor());
        QVERIFY(TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao.isEmpty());
    }

    void esperaDeUmaTarefa()
    {
        // The services are used from the loading task too: the client must work off the UI thread.
        TPastaDeAplicacaoDeTeste pasta;
        TServidorHttpsDeTeste servidor;
        servidor.Configurar(pasta);
        servidor.Rota(QStringLiteral("/api/orbitel/v1/retornarversaoob"), TRespostaDeTeste{200, R"({"versao":"9"})"});
        QFuture<QString> tarefa = QtConcurrent::run([] { return TWebServiceRetornaVersoes().RetornarVersaoOrbitel()->Versao; });
        AguardarProcessandoEventos(tarefa);
        QCOMPARE(tarefa.result(), QStringLiteral("9"));
    }
};

QTEST_GUILESS_MAIN(TstRequisicao)
#include "tst_requisicao.moc"
