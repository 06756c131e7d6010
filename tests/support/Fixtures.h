#pragma once

// Shared test fixtures: a temporary application folder, a fixed clock, a scripted message
// presenter, and helpers to wait for work on other threads while the event loop runs.

#include "support/Mensagens.h"

#include <QDateTime>
#include <QFuture>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <vector>

// Writes a whole file of a test, with its folders; a test cannot go on without it.
void Gravar(const QString& caminho, const QByteArray& conteudo);
// The bytes of a module's executable whose product version is maior.menor.
QByteArray Modulo(int maior, int menor);
// A file repository (the folder given, with its trailing separator) publishing VE 3.2 (its
// executable) and FI 1.0 (its executable and a 70,000-byte FI.dll), lists included.
void GravarRepositorioDeDoisModulos(const QString& repositorio);
// A symbolic link at `link` to the file `alvo`. On Windows QFile::link makes a shell shortcut,
// an ordinary file that opens as itself, so a real link is made there; it fails where the user
// may not make links (no privilege and no developer mode).
bool CriarLinkSimbolico(const QString& alvo, const QString& link);
// Replays a fuzzer's committed corpus (every file of `pasta`) through `verificar`, the fuzzer's
// own checks: the names of the files rejected or unreadable, or a note when the folder holds none.
QStringList RejeitadosDoCorpus(const QString& pasta, const std::function<bool(const QByteArray&)>& verificar);

// What a program a test ran left behind. A program that never started, did not end in time or
// crashed has the code -1, and `erro` then says which, so it is never read as an exit code 0.
struct TResultadoDoProcesso
{
    int codigo = -1;
    QString saida;
    QString erro;
};
// Starts `processo` as set up, and waits until it runs. A start the system refuses is tried again
// a few times: the program under test has not run then, and under Wine a start may fail now and
// then while the machine is busy. False when it never started.
bool IniciarProcesso(QProcess& processo);
// Waits up to `prazoMs` for a process started by IniciarProcesso to end, ends it past that, and
// gives what it left behind.
TResultadoDoProcesso ConcluirProcesso(QProcess& processo, int prazoMs);

// A fresh application folder for the duration of a test (ORBITEL_DIRETORIO points at it).
class TPastaDeAplicacaoDeTeste
{
public:
    TPastaDeAplicacaoDeTeste();
    ~TPastaDeAplicacaoDeTeste();

    // With a trailing separator, as TAplicacao::Diretorio answers.
    QString Caminho() const;
    QString Arquivo(const QString& relativo) const { return Caminho() + relativo; }
    void Escrever(const QString& relativo, const QByteArray& conteudo) const;
    QByteArray Ler(const QString& relativo) const;

private:
    QTemporaryDir m_pasta;
    QByteArray m_anterior;
    bool m_tinhaAnterior = false;
};

// Puts a copy of the codt library built beside the test (codt.dll, libcodt.so on Linux) into
// an application folder; false when it could not.
bool CopiarCodt(const TPastaDeAplicacaoDeTeste& pasta);

// A real program of the maker's suite, open from a folder under a module's name until Fechar or
// the end of the test. On Linux a copy of sleep (the caption and border mean nothing there); on
// Windows the stand-in module of tests/windows/modulo_aberto.cpp, owning a top-level window
// captioned `titulo`, with a sizing border unless told otherwise, and holding its executable open.
class TProgramaAberto
{
public:
    TProgramaAberto(const QString& pasta, const QString& nome, const QString& titulo = QStringLiteral("Vantora Teste"),
                    bool bordaRedimensionavel = true);
    ~TProgramaAberto() { Fechar(); }
    TProgramaAberto(const TProgramaAberto&) = delete;
    TProgramaAberto& operator=(const TProgramaAberto&) = delete;

    bool Aberto() const { return m_processo.state() == QProcess::Running; }
    void Fechar();

private:
    QProcess m_processo;
};

// Fixes TRelogio::Agora at a moment (local time) while alive.
class TRelogioFixo
{
public:
    explicit TRelogioFixo(const QDateTime& momento);
    ~TRelogioFixo();
    void Definir(const QDateTime& momento);

private:
    std::shared_ptr<QDateTime> m_momento;
};

// Records every box and answers from a queue; with the queue empty it declines.
class TApresentadorRoteirizado final : public IApresentadorDeMensagens
{
public:
    struct Chamada
    {
        QString texto;
        QString titulo;
        TTipoMensagem tipo;
    };

    int Apresentar(const QString& texto, const QString& titulo, TTipoMensagem tipo) override;
    void Responder(int resposta);
    std::vector<Chamada> Chamadas() const;

private:
    mutable QMutex m_trava;
    std::deque<int> m_respostas;
    std::vector<Chamada> m_chamadas;
};

// Installs a presenter for the lifetime of the object and puts the previous one back.
class TApresentadorInstalado
{
public:
    explicit TApresentadorInstalado(std::shared_ptr<IApresentadorDeMensagens> apresentador);
    ~TApresentadorInstalado();

private:
    std::shared_ptr<IApresentadorDeMensagens> m_anterior;
};

// Waits for a future while the calling (UI) thread keeps handling events.
template <typename T>
void AguardarProcessandoEventos(const QFuture<T>& futuro);
void AguardarProcessandoEventosImpl(const std::function<bool()>& pronto);

template <typename T>
void AguardarProcessandoEventos(const QFuture<T>& futuro)
{
    AguardarProcessandoEventosImpl([futuro] { return futuro.isFinished(); });
}

// Full path of a helper program built beside the tests.
QString ProgramaAuxiliar();
