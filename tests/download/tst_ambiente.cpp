/*
 * Checks the three yes-or-no answers TAmbienteZentraWeb derives from three environment variables,
 * one combination per row. Each row sets or removes all three variables and then asks for each
 * answer, so the rows do not depend on their order.
 */
#include "download/AmbienteZentraWeb.h"

#include <QTest>

class TstAmbiente : public QObject
{
    Q_OBJECT

private:
    // A null string removes the variable; an empty one that is not null sets it to empty text. The
    // rows use both.
    static void Definir(const char* nome, const QString& valor)
    {
        if (valor.isNull()) {
            qunsetenv(nome);
        } else {
            qputenv(nome, valor.toUtf8());
        }
    }

private slots:
    void ambiente_data()
    {
        QTest::addColumn<QString>("sistema");
        QTest::addColumn<QString>("modular");
        QTest::addColumn<QString>("odbc");
        QTest::addColumn<bool>("zentra");
        QTest::addColumn<bool>("servidorModular");
        QTest::addColumn<bool>("servidorODBC");
        const QString ausente;
        QTest::newRow("nada definido") << ausente << ausente << ausente << false << false << false;
        QTest::newRow("ZT") << QStringLiteral("ZT") << ausente << ausente << true << false << false;
        QTest::newRow("zt minúsculo") << QStringLiteral("zt") << ausente << ausente << true << false << false;
        // Case is ignored but blanks are not trimmed, so " ZT" and "ZT " both count as another
        // system.
        QTest::newRow("branco à frente") << QStringLiteral(" ZT") << ausente << ausente << false << false << false;
        QTest::newRow("branco atrás") << QStringLiteral("ZT ") << ausente << ausente << false << false << false;
        // Without ZT the other two answers stay false, even with both variables at "S".
        QTest::newRow("outra marca") << QStringLiteral("VT") << QStringLiteral("S") << QStringLiteral("S") << false << false << false;
        QTest::newRow("modular fora do ambiente") << ausente << QStringLiteral("S") << ausente << false << false << false;
        QTest::newRow("modular") << QStringLiteral("ZT") << QStringLiteral("s") << QStringLiteral("N") << true << true << false;
        QTest::newRow("odbc") << QStringLiteral("Zt") << QString() << QStringLiteral("S") << true << false << true;
        QTest::newRow("ambos") << QStringLiteral("ZT") << QStringLiteral("S") << QStringLiteral("S") << true << true << true;
        // The whole value must be "S", not just its first letter. The last variable is set to
        // empty text here, unlike ausente, and must also give false.
        QTest::newRow("SS não é S") << QStringLiteral("ZT") << QStringLiteral("SS") << QStringLiteral("") << true << false << false;
    }

    void ambiente()
    {
        QFETCH(QString, sistema);
        QFETCH(QString, modular);
        QFETCH(QString, odbc);
        // These change the whole process, so a variable skipped here would keep the value of the
        // row before.
        Definir("AMBIENTE_SISTEMA", sistema);
        Definir("AMBIENTE_MODULAR", modular);
        Definir("AMBIENTE_ODBC", odbc);
        // QTEST compares the result with the column of that name in the current row.
        QTEST(TAmbienteZentraWeb::Validar(), "zentra");
        QTEST(TAmbienteZentraWeb::ValidarServidorModular(), "servidorModular");
        QTEST(TAmbienteZentraWeb::ValidarServidorODBC(), "servidorODBC");
    }
};

QTEST_GUILESS_MAIN(TstAmbiente)
#include "tst_ambiente.moc"
