#pragma once

#include "BackupBancoDeDados.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

// The schedule of the backup, apart from any window, so the Backup page and a console drive the
// same thing: the timer fires a second after the start and then every six hours, each tick runs
// the backup on the shared task pool, and the archive's date keeps it to one a day. Runs never
// overlap, not even runs of two of these objects (a main window left behind by a log-off): a tick
// during a run follows that run instead of starting another. Lives on the UI thread.
class TRotinaDeBackup : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPrimeiroIntervaloMs = 1000;
    static constexpr int kIntervaloMs = 21'600'000;

    explicit TRotinaDeBackup(QObject* pai = nullptr);
    ~TRotinaDeBackup() override;

    // The preparation of the first activation: makes the backup folder, and answers the number of
    // days to show (the setting; 2 when it is unset, which also writes it, or not a whole number),
    // then starts the timer.
    int CarregarConfigBackup();

    // Save: the folder must exist and be writable, the number of days a whole number of 1 to 100.
    // Every outcome is told in a message box; true when saved.
    bool SalvarConfigBackup(const QString& ADiretorio, const QString& ACopias);

    // The copy in another place: the folder must exist, be writable and not be the backup folder
    // itself. Every outcome is told in a message box; true when saved. A tick follows soon, so
    // the day's archive reaches the new place without waiting hours.
    bool DefinirPastaDaCopia(const QString& APasta);
    void DesativarCopia();

    void TimerBackupTimer();

    // "Testar restauração": the restore test now, on a task of its own. False, with a message,
    // while a backup or a test is under way.
    bool TestarRestauracao();

    QTimer& TimerBackup() { return m_timer; }
    bool EmExecucao() const { return m_emExecucao; }
    bool TesteEmExecucao() const { return m_testeEmExecucao; }

    // Program end: a run under way stops at its next check (within about a second), so the task
    // pool can finish.
    static void InterromperExecucoes();

    // While one is alive no run starts, in any of these objects: the application folder is being
    // repaired. A tick meanwhile tries again a second later. UI thread.
    class TSuspensao
    {
    public:
        TSuspensao();
        ~TSuspensao();
        TSuspensao(const TSuspensao&) = delete;
        TSuspensao& operator=(const TSuspensao&) = delete;
    };
    static bool Suspensa();

signals:
    // A run starts; ExecucaoConcluida follows.
    void ExecucaoIniciada();
    void ExecucaoConcluida();
    // No backup succeeded for more than two days; raised at most once a day.
    void BackupAtrasado(const QString& texto);
    // Likewise for the copy in the second place.
    void CopiaAtrasada(const QString& texto);
    // A restore test ended: the weekly one after a tick, or the one the user asked for
    // (`solicitado`). `resumo` says what it found or why it did not run.
    void TesteConcluido(bool aprovado, const QString& resumo, bool solicitado);

private:
    void HabilitarTimer();
    void AoConcluir();
    void VerificarAtraso();
    void IniciarTeste(bool solicitado);

    QTimer m_timer;
    QFutureWatcher<void> m_observador;
    bool m_emExecucao = false;
    bool m_testeEmExecucao = false;
    bool m_testeSolicitado = false;
    // What the timer had left when the user's test stopped it.
    int m_restanteMs = -1;
};
