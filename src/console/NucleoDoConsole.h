#pragma once

#include "Console.h"

#include "app/ExecucaoNaPasta.h"
#include "instalacoes/Instalacoes.h"
#include "escrita/Excecoes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// What the console's commands share: the exit of a command, the watched run and its interruption,
// the folder's lock, the sign-in, the installations table and the printing of tables and sizes.
namespace TNucleoDoConsole {

inline QString T(const char16_t* texto) { return QString::fromUtf16(texto); }

// Set from a signal handler: lock-free, and nothing else happens there.
extern std::atomic<bool> g_interrompido;

// A command's end with its exit code and what to tell the user.
struct TFimDoComando
{
    int codigo;
    QString mensagem;
};

void Registrar(const QString& texto);

// Runs `trabalho` on the shared task pool while this thread watches for Ctrl-C, which calls
// `interromper` once (and asks every web request to end). The work's exception reaches the caller.
void ExecutarVigiando(const std::function<void()>& trabalho, const std::function<void()>& interromper = {});

// The kind of failure, never its wording, decides: a disk that fills up during a download is not
// the server's fault.
int CodigoDaFalha(TTipoDeFalha tipo);

void VerificarInterrupcao();

// The folder's run lock for the whole command; refused while the window or another console runs.
void ObterPasta(TExecucaoNaPasta& execucao);
// With the folder's lock held: an installation that died midway is finished or undone before
// anything is judged; one that can be neither fails the command.
void RecuperarInstalacao();

// The sign-in with the saved login, or the number and password given. The password is never
// printed or logged, nor saved: the console leaves the window's saved login as it found it.
std::shared_ptr<TAutenticacaoRetorno> Entrar(const TOpcoesDoConsole& opcoes);

struct TTabelaCarregada
{
    TTabelaInstalacoes tabela;
    std::shared_ptr<TRetornaVersoes> gerais;
};

// The installations table as the window loads it: the customer's products with their installed
// versions, then the general and the customer's own version lists.
TTabelaCarregada CarregarTabela(const TAutenticacaoRetorno& cliente);

bool Desatualizado(const TRegistroInstalacao& registro);

// Columns padded to their widest cell; the last one is not padded.
QStringList Tabela(const QStringList& cabecalho, const std::vector<QStringList>& linhas);

QString Tamanho(qint64 bytes);

} // namespace TNucleoDoConsole
