/*
 * Shows message boxes through ShowMessageBox and checks the answer each kind gives under three
 * presenters: a scripted one, none at all, and real QMessageBox windows. A real box blocks its
 * caller in a modal loop, so a timer armed beforehand finds the open box and presses a key in it.
 * TApresentadorInstalado puts a presenter in place for the scope of one test. main is written by
 * hand because a translator has to be installed before the tests run.
 */
#include "support/Fixtures.h"

#include "support/Mensagens.h"
#include "support/widgets/ApresentadorQMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QtConcurrent>

class TstMensagens : public QObject
{
    Q_OBJECT

private:
    // Answers the next box that opens with a key, from inside its own modal loop.
    static void PressionarNaProximaCaixa(Qt::Key tecla, QString* textos = nullptr)
    {
        // The timer belongs to qApp because it outlives this call: it has to keep firing inside
        // the modal loop that the caller enters afterwards.
        auto* tentativa = new QTimer(qApp);
        QObject::connect(tentativa, &QTimer::timeout, tentativa, [tentativa, tecla, textos] {
            auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No box is open yet, or the active modal window is of another type. The timer keeps
            // repeating, so the next try comes 20 ms later.
            if (caixa == nullptr) {
                return;
            }
            if (textos != nullptr) {
                // The captions are read before the key closes the box. Each button text is
                // followed by a bar, then come the title, a bar and the message, so the result
                // ends in "title|message".
                for (QAbstractButton* botao : caixa->buttons()) {
                    *textos += botao->text() + QLatin1Char('|');
                }
                *textos += caixa->windowTitle() + QLatin1Char('|') + caixa->text();
            }
            QTest::keyClick(caixa, tecla);
            // deleteLater, not delete, because this lambda runs inside the timer's own signal.
            tentativa->deleteLater();
        });
        tentativa->start(20);
    }

private slots:
    void roteirizadoRegistraERespondeDeQualquerThread()
    {
        auto roteiro = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(roteiro);
        roteiro->Responder(TResposta::Repetir);
        QCOMPARE(ShowMessageBox(QStringLiteral("a"), QStringLiteral("Orbitel"), TTipoMensagem::AvisoRepetir), TResposta::Repetir);
        // result() blocks this thread without running its event loop, so the second box has to be
        // answered without any help from UI events.
        const int resposta = QtConcurrent::run([] {
            return ShowMessageBox(QStringLiteral("b"), QStringLiteral("Orbitel"), TTipoMensagem::Confirmacao);
        }).result();
        // The single scripted reply was used by the first call. With nothing left in the script, a
        // Confirmacao is answered Nao.
        QCOMPARE(resposta, TResposta::Nao);
        QCOMPARE(roteiro->Chamadas().size(), 2u);
        QCOMPARE(roteiro->Chamadas().at(1).tipo, TTipoMensagem::Confirmacao);
    }

    void semApresentadorRespondeNegativo_data()
    {
        QTest::addColumn<TTipoMensagem>("tipo");
        QTest::addColumn<int>("resposta");
        QTest::newRow("informação") << TTipoMensagem::Informacao << TResposta::Ok;
        QTest::newRow("aviso") << TTipoMensagem::Aviso << TResposta::Ok;
        // The refusing answer applies here: Cancelar, where Enter in a real box gives Repetir.
        QTest::newRow("repetir") << TTipoMensagem::AvisoRepetir << TResposta::Cancelar;
        QTest::newRow("confirmação") << TTipoMensagem::Confirmacao << TResposta::Nao;
        QTest::newRow("não primeiro") << TTipoMensagem::ConfirmacaoNaoPrimeiro << TResposta::Nao;
    }

    void semApresentadorRespondeNegativo()
    {
        QFETCH(TTipoMensagem, tipo);
        QFETCH(int, resposta);
        // A null presenter stays installed until the end of the scope, so no window opens and the
        // answer depends on the kind alone.
        TApresentadorInstalado nenhum(nullptr);
        QCOMPARE(ShowMessageBox(QStringLiteral("x"), QStringLiteral("Orbitel"), tipo), resposta);
    }

    void enterEscolheOBotaoPadrao_data()
    {
        QTest::addColumn<TTipoMensagem>("tipo");
        QTest::addColumn<int>("resposta");
        QTest::newRow("informação") << TTipoMensagem::Informacao << TResposta::Ok;
        QTest::newRow("aviso") << TTipoMensagem::Aviso << TResposta::Ok;
        QTest::newRow("aviso, repetir") << TTipoMensagem::AvisoRepetir << TResposta::Repetir;
        QTest::newRow("confirmação") << TTipoMensagem::Confirmacao << TResposta::Sim;
        // The same question as the row above with the other default button: Enter gives Sim there
        // and Nao here.
        QTest::newRow("confirmação, Não primeiro") << TTipoMensagem::ConfirmacaoNaoPrimeiro << TResposta::Nao;
    }

    void enterEscolheOBotaoPadrao()
    {
        QFETCH(TTipoMensagem, tipo);
        QFETCH(int, resposta);
        TApresentadorInstalado instalado(std::make_shared<TApresentadorQMessageBox>());
        // Has to come before ShowMessageBox, which does not return until the box is answered.
        PressionarNaProximaCaixa(Qt::Key_Return);
        QCOMPARE(ShowMessageBox(QStringLiteral("Texto"), QStringLiteral("Orbitel"), tipo), resposta);
    }

    void botoesEmPortugues()
    {
        TApresentadorInstalado instalado(std::make_shared<TApresentadorQMessageBox>());
        QString textos;
        PressionarNaProximaCaixa(Qt::Key_Return, &textos);
        ShowMessageBox(QStringLiteral("Linha 1\r\nLinha 2"), QStringLiteral("Orbitel"), TTipoMensagem::Confirmacao);
        QVERIFY2(textos.contains(QStringLiteral("&Sim|")) || textos.contains(QStringLiteral("Sim|")), qPrintable(textos));
        QVERIFY2(textos.contains(QStringLiteral("Não|")), qPrintable(textos));
        // The text went in with \r\n and is expected in the box with a plain \n.
        QVERIFY(textos.endsWith(QStringLiteral("Orbitel|Linha 1\nLinha 2")));
    }

    void caixaDeUmaTarefaEnquantoAThreadDaInterfaceTrabalha()
    {
        TApresentadorInstalado instalado(std::make_shared<TApresentadorQMessageBox>());
        // Counts the ticks handled on the UI thread. A count above zero at the end proves that its
        // events kept running while the task waited for its answer.
        int batidas = 0;
        QTimer relogio;
        QObject::connect(&relogio, &QTimer::timeout, &relogio, [&batidas] { ++batidas; });
        relogio.start(10);
        PressionarNaProximaCaixa(Qt::Key_Return);
        QFuture<int> tarefa = QtConcurrent::run([] {
            return ShowMessageBox(QStringLiteral("Da tarefa"), QStringLiteral("Orbitel"), TTipoMensagem::ConfirmacaoNaoPrimeiro);
        });
        // The wait must process events: the timer that presses the key lives on this thread, and a
        // plain wait would leave the box unanswered.
        AguardarProcessandoEventos(tarefa);
        QCOMPARE(tarefa.result(), TResposta::Nao);
        QVERIFY(batidas > 0);
    }
};

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTranslator traducao;
    // Qt's own Brazilian Portuguese texts for standard buttons. When they can't be loaded, the
    // tests run with no translator installed. The translator is declared after app, so it is
    // destroyed first.
    if (traducao.load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&traducao);
    }
    TstMensagens teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "tst_mensagens.moc"
