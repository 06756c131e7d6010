/*
 * Pins down how the message classes turn text into fields and fields back into text, and how CPF
 * and CNPJ numbers are cleaned and masked. Most tests are tables: a function ending in _data
 * supplies the rows and its namesake runs once per row. The tests share no state, since each
 * builds its own message objects. A recurring theme is which bad input is passed over in silence,
 * leaving the object as it was, and which raises an EErro.
 */
#include "escrita/Excecoes.h"
#include "webservices/Mascaras.h"
#include "webservices/Mensagens.h"

#include <QTest>

// The JSON naming rules, escaping, dates and outcomes; and the CPF/CNPJ masks.
class TstJson : public QObject
{
    Q_OBJECT

private slots:
    // The mask is chosen by length once the punctuation is gone: up to 11 characters are padded
    // with zeros to a CPF, more are padded to the 14 of a CNPJ. So "123" becomes 00000000123 and
    // then 000.000.001-23.
    void mascaras_data()
    {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("mascarado");
        QTest::newRow("CPF") << QStringLiteral("12345678909") << QStringLiteral("123.456.789-09");
        QTest::newRow("CNPJ") << QStringLiteral("12345678000195") << QStringLiteral("12.345.678/0001-95");
        QTest::newRow("curto vira CPF") << QStringLiteral("123") << QStringLiteral("000.000.001-23");
        QTest::newRow("12 dígitos vira CNPJ") << QStringLiteral("123456789012") << QStringLiteral("00.123.456/7890-12");
        // Beyond 14 characters the excess is cut from the right: the final 5 is lost.
        QTest::newRow("15 dígitos") << QStringLiteral("123456789012345") << QStringLiteral("12.345.678/9012-34");
        QTest::newRow("já mascarado") << QStringLiteral("12.345.678/0001-95") << QStringLiteral("12.345.678/0001-95");
        QTest::newRow("CPF mascarado") << QStringLiteral("123.456.789-09") << QStringLiteral("123.456.789-09");
        QTest::newRow("vazio") << QString() << QStringLiteral("000.000.000-00");
        // Letters count as characters and are not removed: "12a-3" is cleaned to "12a3", padded to
        // 000000012a3 and then masked.
        QTest::newRow("letras sobrevivem") << QStringLiteral("12a-3") << QStringLiteral("000.000.012-a3");
    }

    void mascaras()
    {
        QFETCH(QString, entrada);
        QFETCH(QString, mascarado);
        QCOMPARE(SetaMascaraCPFCNPJ(entrada), mascarado);
    }

    void limpaMascara()
    {
        // Cleaning removes blanks and punctuation but keeps letters, so the result is not
        // guaranteed to be a number.
        QCOMPARE(LimpaMascara(QStringLiteral(" 12.345.678/0001-95 ")), QStringLiteral("12345678000195"));
        QCOMPARE(LimpaMascara(QStringLiteral("12a-3")), QStringLiteral("12a3"));
        QCOMPARE(LimpaMascara(QStringLiteral("\t(1)*2,3:4;5\\6_7|8º9'0 ")), QStringLiteral("1234567890"));
        // The width is a minimum: text that is already longer is returned whole, not cut to 3.
        QCOMPARE(CompletaZeroEsquerda(QStringLiteral("12345"), 3), QStringLiteral("12345"));
    }

    void corpoDoLoginByteAByte_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("senha");
        QTest::addColumn<QString>("corpo");
        QTest::newRow("barra do CNPJ") << QStringLiteral("12.345.678/0001-95") << QStringLiteral("abc")
                                       << QStringLiteral(R"({"dados":{"empresa":"VT","login":"12.345.678\/0001-95","senha":"abc"}})");
        QTest::newRow("acento e controles") << QStringLiteral("1") << QStringLiteral("é\"\\\b\t\n\f\r\x01\u20AC")
                                            << QStringLiteral("{\"dados\":{\"empresa\":\"VT\",\"login\":\"1\",\"senha\":"
                                                              "\"\\u00E9\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u20AC\"}}");
        // Braces, brackets and commas have no special meaning inside a JSON string, so they must
        // pass unescaped.
        QTest::newRow("ASCII imprimível intacto") << QStringLiteral("~ a") << QStringLiteral("{}[]:,")
                                                  << QStringLiteral(R"({"dados":{"empresa":"VT","login":"~ a","senha":"{}[]:,"}})");
    }

    void corpoDoLoginByteAByte()
    {
        QFETCH(QString, login);
        QFETCH(QString, senha);
        QFETCH(QString, corpo);
        TAutenticacaoEnvio envio;
        envio.Dados().Empresa = QStringLiteral("VT");
        envio.Dados().Login = login;
        envio.Dados().Senha = senha;
        // The whole text is compared, which also fixes the order of the keys and the absence of
        // spaces between them.
        QCOMPARE(envio.ToString(), corpo);
    }

    // Simple members are found whatever their case: "NUMERO" fills Numero and "cid" fills CId. The
    // unknown member "extra" is passed over without an error.
    void leituraDoRetornoDeLogin()
    {
        TAutenticacaoRetorno retorno;
        retorno.SetAsJson(QStringLiteral(
            R"({"dados":{"NUMERO":"123","cid":"Joinville","Email":"a@b","est":"SC","dtcad":"2019-05-06T10:20:30.400-03:00",)"
            R"("razsoc":"X","tipocliente":"J","extra":1,"produtos":[{"CODIGO":"VTFAT","descricao":"Faturamento"},{"codigo":"VTEST"}]}})"));
        const auto& d = retorno.Dados();
        QCOMPARE(d.Numero, QStringLiteral("123"));
        QCOMPARE(d.CId, QStringLiteral("Joinville"));
        QCOMPARE(d.Email, QStringLiteral("a@b"));
        // Dates are converted to UTC on reading: 10:20:30.400 at -03:00 is 13:20:30.400.
        QCOMPARE(d.Dtcad, QDateTime(QDate(2019, 5, 6), QTime(13, 20, 30, 400), Qt::UTC));
        QCOMPARE(d.Produtos().size(), 2u);
        QCOMPARE(d.Produtos()[0].Codigo, QStringLiteral("VTFAT"));
        QCOMPARE(d.Produtos()[0].Descricao, QStringLiteral("Faturamento"));
        // A member missing from a list item leaves its field empty.
        QCOMPARE(d.Produtos()[1].Descricao, QString());
    }

    // Lists are stricter than simple members: "Produtos" and "DADOS" are not recognised as the
    // lists "produtos" and "dados", and the result is an empty list, not an error.
    void listasSoPeloNomeExato()
    {
        TAutenticacaoRetorno retorno;
        retorno.SetAsJson(QStringLiteral(R"({"dados":{"numero":"1","Produtos":[{"codigo":"A"}]}})"));
        QCOMPARE(retorno.Dados().Numero, QStringLiteral("1"));
        QVERIFY(retorno.Dados().Produtos().empty());

        TRetornaVersoes versoes;
        versoes.SetAsJson(QStringLiteral(R"({"DADOS":[{"modulo":"A"}]})"));
        QVERIFY(versoes.Dados().empty());
        // Within the list items the loose matching applies again, as "AtualizacaoDemorada" and
        // "Modulo" show. An empty date is accepted and gives an invalid QDateTime.
        versoes.SetAsJson(QStringLiteral(
            R"({"dados":[{"modulo":"A","versao":"3.17","datapub":"","AtualizacaoDemorada":true},{"Modulo":"B","datapub":"2026-01-02T03:04:05Z"}]})"));
        QCOMPARE(versoes.Dados().size(), 2u);
        QVERIFY(versoes.Dados()[0].AtualizacaoDemorada);
        QVERIFY(!versoes.Dados()[0].Datapub.isValid());
        QCOMPARE(versoes.Dados()[1].Modulo, QStringLiteral("B"));
        QCOMPARE(versoes.Dados()[1].Datapub, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        // Writing is not an echo of the input: keys come in a fixed order and spelling, absent
        // members appear with their defaults, and dates gain milliseconds and a Z. An invalid date
        // is written as an empty string.
        QCOMPARE(versoes.GetAsJson(),
                 QStringLiteral(R"({"dados":[{"datapub":"","modulo":"A","versao":"3.17","atualizacaoDemorada":true},)"
                                R"({"datapub":"2026-01-02T03:04:05.000Z","modulo":"B","versao":"","atualizacaoDemorada":false}]})"));
    }

    void datas_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QDateTime>("utc");
        QTest::newRow("Z") << QStringLiteral("2026-12-14T10:00:00.000Z") << QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
        QTest::newRow("sem zona é UTC") << QStringLiteral("2026-12-14T10:00:00") << QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
        // Adding three hours to 22:30 passes midnight, so the day changes too.
        QTest::newRow("deslocamento negativo") << QStringLiteral("2026-12-14T22:30:00-03:00")
                                               << QDateTime(QDate(2026, 12, 15), QTime(1, 30), Qt::UTC);
        // Here the conversion goes back over a year's end: 01:00:00.5 less 1 h 30 is 23:30:00.500
        // on 31 December. The fraction ".5" means 500 ms, not 5.
        QTest::newRow("deslocamento positivo sem dois pontos") << QStringLiteral("2026-01-01T01:00:00.5+0130")
                                                               << QDateTime(QDate(2025, 12, 31), QTime(23, 30, 0, 500), Qt::UTC);
        QTest::newRow("só a data") << QStringLiteral("2026-02-03") << QDateTime(QDate(2026, 2, 3), QTime(0, 0), Qt::UTC);
        QTest::newRow("vazio é zero") << QString() << QDateTime();
    }

    void datas()
    {
        QFETCH(QString, texto);
        QFETCH(QDateTime, utc);
        QCOMPARE(TJson::TextoParaData(texto, true), utc);
    }

    // Text that is not a date must raise an error instead of passing for the empty date, which is
    // a legal value.
    void datasInvalidasLevantam_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::newRow("texto") << QStringLiteral("ontem");
        QTest::newRow("mês 13") << QStringLiteral("2026-13-01T00:00:00Z");
        QTest::newRow("formato brasileiro") << QStringLiteral("14/12/2026");
        QTest::newRow("zona impossível") << QStringLiteral("2026-01-01T00:00:00+25:00");
    }

    void datasInvalidasLevantam()
    {
        QFETCH(QString, texto);
        QVERIFY_THROWS_EXCEPTION(EErro, TJson::TextoParaData(texto, true));
        TRetornaVersoes versoes;
        // The same text inside a message: the error has to come out of SetAsJson and not be
        // swallowed on the way.
        QVERIFY_THROWS_EXCEPTION(EErro, versoes.SetAsJson(QStringLiteral(R"({"dados":[{"datapub":"%1"}]})").arg(texto)));
    }

    // Three outcomes are told apart. Text that is no valid JSON, null and an array change nothing
    // and raise nothing; a bare number, string or boolean raises; an object is read, and a member
    // of the wrong type raises.
    void setAsJsonResultados_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("levanta");
        QTest::addColumn<QString>("versao");
        QTest::newRow("vazio") << QString() << false << QStringLiteral("antes");
        QTest::newRow("não é JSON") << QStringLiteral("<html>") << false << QStringLiteral("antes");
        QTest::newRow("null") << QStringLiteral("null") << false << QStringLiteral("antes");
        QTest::newRow("vetor") << QStringLiteral("[1,2]") << false << QStringLiteral("antes");
        QTest::newRow("número") << QStringLiteral("5") << true << QStringLiteral("antes");
        QTest::newRow("texto") << QStringLiteral("\"x\"") << true << QStringLiteral("antes");
        QTest::newRow("booleano") << QStringLiteral(" true ") << true << QStringLiteral("antes");
        QTest::newRow("membro nulo") << QStringLiteral(R"({"versao":null})") << false << QStringLiteral("antes");
        QTest::newRow("tipo errado") << QStringLiteral(R"({"versao":3})") << true << QStringLiteral("antes");
        QTest::newRow("objeto") << QStringLiteral(R"({"versao":"3.1"})") << false << QStringLiteral("3.1");
        QTest::newRow("maiúsculas") << QStringLiteral(R"({"VERSAO":"4"})") << false << QStringLiteral("4");
        // The member is complete but the object is never closed, so the whole text counts as
        // unreadable and nothing of it is taken.
        QTest::newRow("truncado") << QStringLiteral(R"({"versao":"3.1")") << false << QStringLiteral("antes");
        // Five thousand brackets, none closed: the reader must give up as it does on other
        // unreadable text, without running out of stack.
        QTest::newRow("aninhamento hostil") << QString(5000, QLatin1Char('[')) << false << QStringLiteral("antes");
    }

    void setAsJsonResultados()
    {
        QFETCH(QString, texto);
        QFETCH(bool, levanta);
        QFETCH(QString, versao);
        TRetornaVersaoOrbitel objeto;
        // The preset value tells a field left alone from one that was emptied.
        objeto.Versao = QStringLiteral("antes");
        bool levantou = false;
        try {
            objeto.SetAsJson(texto);
        } catch (const EErro& erro) {
            levantou = true;
            // With an object at the root the error names the offending field; with another kind of
            // value it is one fixed sentence.
            if (texto.trimmed().startsWith(QLatin1Char('{'))) {
                QVERIFY(erro.Mensagem().contains(QStringLiteral("FVersao")));
            } else {
                QCOMPARE(erro.Mensagem(), QStringLiteral("The input value is not a valid Object"));
            }
        }
        QCOMPARE(levantou, levanta);
        QCOMPARE(objeto.Versao, versao);
    }

    // Reading is not undone on failure: the email taken before the bad list stays in the object.
    // Code that catches the error must not treat the object as unchanged.
    void tipoErradoDeixaParcialmentePreenchido()
    {
        TAutenticacaoRetorno retorno;
        QVERIFY_THROWS_EXCEPTION(EErro, retorno.SetAsJson(QStringLiteral(R"({"dados":{"email":"a","produtos":{"x":1}}})")));
        QCOMPARE(retorno.Dados().Email, QStringLiteral("a"));
        // A list whose items are not objects is refused as well.
        QVERIFY_THROWS_EXCEPTION(EErro, retorno.SetAsJson(QStringLiteral(R"({"dados":{"produtos":[1]}})")));
    }

    void retornoMinimo()
    {
        TAutenticacaoRetorno retorno;
        retorno.SetAsJson(QStringLiteral(R"({"dados":{"numero":"1","produtos":[]}})"));
        QCOMPARE(retorno.Dados().Numero, QStringLiteral("1"));
        QVERIFY(retorno.Dados().Produtos().empty());
        QVERIFY(retorno.Dados().Razsoc.isEmpty());
        QVERIFY(!retorno.Dados().Dtcad.isValid());
        // Members that never arrived are still written, with empty values, so the answer read and
        // the answer written differ in length.
        QCOMPARE(retorno.GetAsJson(), QStringLiteral(R"({"dados":{"cId":"","dtcad":"","email":"","est":"","numero":"1","produtos":[],"razsoc":"","tipocliente":""}})"));
    }
};

QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
