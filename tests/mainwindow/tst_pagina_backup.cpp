/*
 * Drives a TPaginaBackup through its child widgets, found by object name, and checks the texts,
 * colours, stored settings and message boxes that result. Each test first creates an application
 * folder of its own, then the page, then loads the settings with CarregarConfigBackup, which also
 * refreshes the labels about the last backups. The routine's timer is stopped before the checks so
 * that no scheduled work runs among them. Message boxes, the folder chooser and the tray are
 * replaced by objects or functions that answer at once, so nothing waits for a person.
 */
#include "support/Fixtures.h"

#include "database/BackupBancoDeDados.h"
#include "database/CopiaEmOutroLocal.h"
#include "database/RotinaDeBackup.h"
#include "mainwindow/widgets/PaginaBackup.h"
#include "support/Cores.h"
#include "support/widgets/Desenhados.h"

#include <QDir>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

// The backup's controls on the Backup page: texts, the Save button and its messages, the arrows
// of the number of days, and the state of the last backups.
class TstPaginaBackup : public QObject
{
    Q_OBJECT

private:
    // Finds a child of the page by both type and object name: a widget with the right name but
    // another class counts as missing. The page keeps ownership, so the pointer is good only while
    // the page lives.
    template <typename T>
    static T* Controle(QWidget* pagina, const char* nome)
    {
        T* controle = pagina->findChild<T*>(QString::fromLatin1(nome));
        if (controle == nullptr) {
            // Ends the whole test program, so callers can use the pointer without checking it.
            // QVERIFY would not do here: it leaves with a plain return, which a function that
            // returns a pointer cannot have.
            qFatal("control %s not found", nome);
        }
        return controle;
    }

    // Plays the mouse entering or leaving a control without moving the real pointer. sendEvent
    // delivers before it returns, so the new colour can be compared on the next line, and it does
    // not take ownership, so the event can live on the stack.
    static void Passar(QWidget* controle, bool entrando)
    {
        if (entrando) {
            QEnterEvent entrada(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QCoreApplication::sendEvent(controle, &entrada);
        } else {
            QEvent saida(QEvent::Leave);
            QCoreApplication::sendEvent(controle, &saida);
        }
    }

private slots:
    // Qt Test calls this before each test function and each data row, so a value set in the
    // machine's environment reaches none of them.
    void init() { qunsetenv("AMBIENTE_SISTEMA"); }

    void controlesETextos()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TPaginaBackup pagina(nullptr);
        // The field shows 1 before the settings are read and 2 afterwards, which proves that the
        // later value comes from CarregarConfigBackup and not from the way the page is built.
        QCOMPARE(Controle<QLineEdit>(&pagina, "E_QTDE_COPIAS_BACKUP")->text(), QStringLiteral("1"));
        pagina.CarregarConfigBackup();
        pagina.Rotina().TimerBackup().stop();

        QCOMPARE(Controle<QLineEdit>(&pagina, "ED_CAMINHOBACKUP")->text(), QDir::toNativeSeparators(pasta.Arquivo(QStringLiteral("Tabelas/Backups/"))));
        QVERIFY(Controle<QLineEdit>(&pagina, "ED_CAMINHOBACKUP")->isReadOnly());
        QCOMPARE(Controle<QLineEdit>(&pagina, "E_QTDE_COPIAS_BACKUP")->text(), QStringLiteral("2"));
        QCOMPARE(Controle<QLabel>(&pagina, "Label1")->text(), QStringLiteral("Backup do banco de dados"));
        QCOMPARE(Controle<QGroupBox>(&pagina, "GroupBox5")->title(), QStringLiteral(" Local padrão de gravação: "));
        QCOMPARE(Controle<QLabel>(&pagina, "Label2")->text(), QStringLiteral("Caminho:"));
        QCOMPARE(Controle<QGroupBox>(&pagina, "GroupBox6")->title(), QStringLiteral(" Outras definições: "));
        QCOMPARE(Controle<QLabel>(&pagina, "Label16")->text(), QStringLiteral("Quantidade mínima de cópias a manter:"));
        QCOMPARE(Controle<QLabel>(&pagina, "Label17")->text(),
                 QStringLiteral("* Todos os dias serão gerados, automaticamente, uma cópia de segurança do banco de dados."));
        QCOMPARE(Controle<TRotulo>(&pagina, "LB_SalvarConfigBackup")->text(), QStringLiteral("Salvar"));
        QVERIFY(Controle<QGroupBox>(&pagina, "GB_MEUAMBIENTE") != nullptr);

        // The same hover look from the shape and from the label.
        auto* forma = Controle<TForma>(&pagina, "Shape2");
        QCOMPARE(forma->Preenchimento(), TCores::Marca());
        // The casts give both entries one type, which the braced list needs. The colour is read
        // from the shape in both rounds: entering the label must recolour the shape behind it, not
        // the label.
        for (QWidget* controle : {static_cast<QWidget*>(forma), static_cast<QWidget*>(Controle<TRotulo>(&pagina, "LB_SalvarConfigBackup"))}) {
            Passar(controle, true);
            QCOMPARE(forma->Preenchimento(), TCores::De(TCores::kDestaque));
            Passar(controle, false);
            QCOMPARE(forma->Preenchimento(), TCores::Marca());
        }
    }

    void salvarPelaFormaEPeloRotulo()
    {
        TPastaDeAplicacaoDeTeste pasta;
        auto apresentador = std::make_shared<TApresentadorRoteirizado>();
        // Declared before the page and therefore destroyed after it, so the scripted presenter is
        // in place for as long as the page exists.
        TApresentadorInstalado instalado(apresentador);
        TPaginaBackup pagina(nullptr);
        pagina.CarregarConfigBackup();
        pagina.Rotina().TimerBackup().stop();
        auto* copias = Controle<QLineEdit>(&pagina, "E_QTDE_COPIAS_BACKUP");

        // A text that is no number must bring the message about the quantity; the 9 that follows
        // is then saved through the other control.
        copias->setText(QStringLiteral("abc"));
        QTest::mouseClick(Controle<TRotulo>(&pagina, "LB_SalvarConfigBackup"), Qt::LeftButton);
        copias->setText(QStringLiteral("9"));
        // A press with no release is enough for the shape, while the label above is given a full
        // click.
        QTest::mousePress(Controle<TForma>(&pagina, "Shape2"), Qt::LeftButton);
        // Exactly two boxes means one for each attempt. A failed QCOMPARE leaves the test here, so
        // the two indexes below are not reached with fewer entries.
        QCOMPARE(apresentador->Chamadas().size(), std::size_t{2});
        QCOMPARE(apresentador->Chamadas()[0].texto, QString::fromUtf16(TTextosBackup::kQuantidadeInvalida));
        QCOMPARE(apresentador->Chamadas()[1].texto, QStringLiteral("Salvo com sucesso."));
        QCOMPARE(TBackupBancoDeDados::LerConfigBackup(QStringLiteral("QuantidadeCopias")), QStringLiteral("9"));
        // The timer was stopped after loading, so finding it active shows that the successful save
        // started it again.
        QVERIFY(pagina.Rotina().TimerBackup().isActive());

        // The field still holds the valid 9, so with the folder gone the next message can only be
        // about the folder.
        QVERIFY(QDir(pasta.Arquivo(QStringLiteral("Tabelas/Backups"))).removeRecursively());
        QTest::mouseClick(Controle<TRotulo>(&pagina, "LB_SalvarConfigBackup"), Qt::LeftButton);
        QCOMPARE(apresentador->Chamadas().back().texto, QStringLiteral("Diretório não encontrado."));
    }

    // Both expected texts start from the same "texto": "acima" after one click up, "abaixo" after
    // one click down. The rows fix the range at 1 to 100, where a click past either end leaves the
    // number as it was.
    void setas_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("acima");
        QTest::addColumn<QString>("abaixo");
        QTest::newRow("número") << QStringLiteral("7") << QStringLiteral("8") << QStringLiteral("6");
        QTest::newRow("no máximo") << QStringLiteral("100") << QStringLiteral("100") << QStringLiteral("99");
        QTest::newRow("no mínimo") << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("1");
        // A number outside the range is brought inside before the step: 0 becomes 1 and one up
        // gives 2, where stepping first would give 1. One down ends at the lower limit, 1.
        QTest::newRow("fora dos limites") << QStringLiteral("0") << QStringLiteral("2") << QStringLiteral("1");
        // Text that is not a number: from the arrows' own position (2 from the settings, then 3).
        QTest::newRow("texto") << QStringLiteral("abc") << QStringLiteral("3") << QStringLiteral("2");
    }

    void setas()
    {
        QFETCH(QString, texto);
        QFETCH(QString, acima);
        QFETCH(QString, abaixo);
        TPastaDeAplicacaoDeTeste pasta;
        TPaginaBackup pagina(nullptr);
        pagina.CarregarConfigBackup();
        pagina.Rotina().TimerBackup().stop();
        auto* copias = Controle<QLineEdit>(&pagina, "E_QTDE_COPIAS_BACKUP");
        copias->setText(texto);
        QTest::mouseClick(Controle<QToolButton>(&pagina, "Acima"), Qt::LeftButton);
        QCOMPARE(copias->text(), acima);
        // The text is put back so that the second click starts from the row's value and not from
        // the first result. For "abc" the order of the clicks matters: up takes the arrows from 2
        // to 3, and down then brings them back to 2.
        copias->setText(texto);
        QTest::mouseClick(Controle<QToolButton>(&pagina, "Abaixo"), Qt::LeftButton);
        QCOMPARE(copias->text(), abaixo);
    }

    // The last success, the last failure with its reason, and the overdue line in red; the overdue
    // notice goes to the tray through the window once.
    void situacao()
    {
        TPastaDeAplicacaoDeTeste pasta;
        // Holds the time at 5 March 2024, 10:00, so the ages of the dates below do not depend on
        // the day the test runs.
        TRelogioFixo relogio(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        TPaginaBackup pagina(nullptr);
        pagina.resize(794, 461);
        QStringList avisos;
        // Takes the place of the tray and keeps each text, so the test can count the notices as
        // well as read them.
        pagina.AvisarNaBandeja = [&avisos](const QString& texto) {
            avisos.append(texto);
            return true;
        };
        pagina.CarregarConfigBackup();
        pagina.Rotina().TimerBackup().stop();
        QCOMPARE(Controle<QLabel>(&pagina, "LB_ULTIMOBACKUP")->text(), QStringLiteral("Último backup concluído: nenhum"));
        // The page is never shown, so isVisible would be false for any label. isHidden tells a
        // label that was hidden itself from one that only waits for its parent to be shown.
        QVERIFY(Controle<QLabel>(&pagina, "LB_FALHABACKUP")->isHidden());
        QVERIFY(Controle<QLabel>(&pagina, "LB_ATRASOBACKUP")->isHidden());
        QVERIFY(avisos.isEmpty());

        // The last success is three days and half an hour before the fixed clock, which is past
        // the limit, and the last failure is one hour old. The failure line and the overdue line
        // must therefore both appear.
        TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
            estado.UltimoSucesso = QDateTime(QDate(2024, 3, 2), QTime(9, 30));
            estado.PrimeiraFalha = QDateTime(QDate(2024, 3, 3), QTime(9, 30));
            estado.UltimaFalha = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
            estado.MotivoDaFalha = QStringLiteral("Unable to complete network request");
        });
        // Loading again on the same page makes the labels pick up the changed state, and it starts
        // the need to stop the timer over again.
        pagina.CarregarConfigBackup();
        pagina.Rotina().TimerBackup().stop();
        QCOMPARE(Controle<QLabel>(&pagina, "LB_ULTIMOBACKUP")->text(), QStringLiteral("Último backup concluído: 02/03/2024 09:30:00"));
        QCOMPARE(Controle<QLabel>(&pagina, "LB_FALHABACKUP")->toolTip(),
                 QStringLiteral("Última falha em 05/03/2024 09:00:00: Unable to complete network request"));
        QVERIFY(!Controle<QLabel>(&pagina, "LB_FALHABACKUP")->isHidden());
        auto* atraso = Controle<QLabel>(&pagina, "LB_ATRASOBACKUP");
        QVERIFY(!atraso->isHidden());
        QCOMPARE(atraso->text(), QString::fromUtf16(TTextosBackup::kAtrasado));
        QCOMPARE(atraso->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Comparing the whole list checks the number of notices too: a second one, or one left
        // from the first load, would fail here.
        QCOMPARE(avisos, QStringList{QString::fromUtf16(TTextosBackup::kAtrasado)});
    }

    // "Escolher...": only an existing, writable folder other than the backup folder is saved;
    // "Desativar" removes it.
    void pastaDaCopia_data()
    {
        // "caso" selects the folder that pastaDaCopia hands to the page, and "mensagem" is the
        // text of the last box after the choice.
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("pasta válida") << QStringLiteral("valida") << QStringLiteral("Salvo com sucesso.");
        QTest::newRow("pasta inexistente") << QStringLiteral("inexistente") << QStringLiteral("Diretório não encontrado.");
        QTest::newRow("a própria pasta de backups") << QStringLiteral("backups") << QString::fromUtf16(TTextosBackup::kCopiaMesmaPasta);
    }

    void pastaDaCopia()
    {
        QFETCH(QString, caso);
        QFETCH(QString, mensagem);
        TPastaDeAplicacaoDeTeste pasta;
        auto apresentador = std::make_shared<TApresentadorRoteirizado>();
        TApresentadorInstalado instalado(apresentador);
        QTemporaryDir outroDisco;
        TPaginaBackup pagina(nullptr);
        pagina.CarregarConfigBackup();
        // Any case other than the two named ones falls to a path inside the temporary folder that
        // was never created.
        const QString escolhida = caso == QStringLiteral("valida")     ? outroDisco.path()
                                  : caso == QStringLiteral("backups") ? pasta.Arquivo(QStringLiteral("Tabelas/Backups"))
                                                                      : outroDisco.filePath(QStringLiteral("nada"));
        // Answers in place of the folder dialog, which would otherwise wait for a person. The
        // suggested folder it receives is ignored.
        pagina.EscolherPasta = [&escolhida](const QString&) { return escolhida; };
        QTest::mouseClick(Controle<TRotulo>(&pagina, "LB_ESCOLHERCOPIA"), Qt::LeftButton);
        // Stopped after the click here, so that it is off whether the load or the choice set it
        // going.
        pagina.Rotina().TimerBackup().stop();
        QCOMPARE(apresentador->Chamadas().back().texto, mensagem);
        const bool salva = caso == QStringLiteral("valida");
        // The application folder is new, so a refused choice must leave the setting empty. The
        // stored value, the field and the visibility of the copy's label have to agree.
        QCOMPARE(TCopiaEmOutroLocal::Pasta(), salva ? QDir::toNativeSeparators(escolhida) : QString());
        QCOMPARE(Controle<QLineEdit>(&pagina, "ED_CAMINHOCOPIA")->text(), salva ? QDir::toNativeSeparators(escolhida) : QString());
        QCOMPARE(Controle<QLabel>(&pagina, "LB_COPIABACKUP")->isHidden(), !salva);

        // Runs for the refused rows too, so switching the copy off is also checked when no folder
        // was set.
        QTest::mouseClick(Controle<TRotulo>(&pagina, "LB_DESATIVARCOPIA"), Qt::LeftButton);
        QCOMPARE(TCopiaEmOutroLocal::Pasta(), QString());
        QVERIFY(!TBackupBancoDeDados::LerConfigBackup(QStringLiteral("PastaCopiaEmOutroLocal")).size());
    }

    // Days without a copy count as an overdue backup does: after two, the page says since when
    // in red and the tray hears it once; a failed restore test is shown in red with its reason.
    void situacaoDaCopiaEDoTeste()
    {
        TPastaDeAplicacaoDeTeste pasta;
        TRelogioFixo relogio(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        QTemporaryDir outroDisco;
        // The folder is stored before the page exists, so the first load already finds the copy
        // switched on.
        TCopiaEmOutroLocal::GravarPasta(outroDisco.path());
        TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
            estado.UltimaCopia = QDateTime(QDate(2024, 3, 2), QTime(9, 30));
            estado.PrimeiraFalhaDaCopia = QDateTime(QDate(2024, 3, 3), QTime(9, 30));
            estado.UltimaFalhaDaCopia = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
            estado.MotivoDaFalhaDaCopia = QStringLiteral("A pasta da cópia em outro local não foi encontrada");
            estado.UltimoTeste = QDateTime(QDate(2024, 3, 4), QTime(8, 0));
            estado.TesteAprovado = false;
            estado.ResultadoDoTeste = QStringLiteral("A tabela CLIENTES não voltou no banco restaurado.");
        });
        TPaginaBackup pagina(nullptr);
        pagina.resize(794, 461);
        QStringList avisos;
        pagina.AvisarNaBandeja = [&avisos](const QString& texto) {
            avisos.append(texto);
            return true;
        };
        pagina.CarregarConfigBackup();
        pagina.Rotina().TimerBackup().stop();
        auto* copia = Controle<QLabel>(&pagina, "LB_COPIABACKUP");
        // The date is that of the last copy, 2 March, and not that of the first failure, 3 March.
        QCOMPARE(copia->text(), QStringLiteral("A cópia em outro local não é feita desde 02/03/2024"));
        QCOMPARE(copia->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(avisos, QStringList{QStringLiteral("A cópia em outro local não é feita desde 02/03/2024")});
        auto* teste = Controle<QLabel>(&pagina, "LB_TESTEBACKUP");
        // The line joins the date of the test, the verdict taken from TesteAprovado and the stored
        // reason, in that order.
        QCOMPARE(teste->toolTip(), QStringLiteral("Último teste de restauração em 04/03/2024 08:00:00: falhou. "
                                                  "A tabela CLIENTES não voltou no banco restaurado."));
        QCOMPARE(teste->palette().color(QPalette::WindowText), QColor(Qt::red));

        // Within two days the page names the failure, not yet as overdue, and the tray hears nothing.
        relogio.Definir(QDateTime(QDate(2024, 3, 4), QTime(10, 0)));
        // With the clock at 4 March 10:00, a copy of 3 March 09:30 is one day and half an hour
        // old, under the limit. Clearing the date of the last notice matters: otherwise the
        // silence checked below could come from a notice already given and not from the copy's
        // age.
        TEstadoDoBackup::Alterar([](TEstadoDoBackup& estado) {
            estado.UltimaCopia = QDateTime(QDate(2024, 3, 3), QTime(9, 30));
            estado.UltimoAvisoDaCopia = QDateTime();
        });
        // Drops the notice of the first load, so the list holds only what the second one sends.
        avisos.clear();
        pagina.CarregarConfigBackup();
        pagina.Rotina().TimerBackup().stop();
        QCOMPARE(copia->toolTip(), QStringLiteral("Última falha da cópia em outro local em 05/03/2024 09:00:00: "
                                                  "A pasta da cópia em outro local não foi encontrada"));
        QVERIFY(avisos.isEmpty());
    }
};

QTEST_MAIN(TstPaginaBackup)
#include "tst_pagina_backup.moc"
