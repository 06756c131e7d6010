#pragma once

#include <QString>

#include <memory>

// Every message put in front of the user is a modal box of one of five kinds. The box itself is
// drawn by a replaceable presenter, so logic code never touches a widget: the program installs
// one that shows a real dialog, tests install one that answers from a script.

enum class TTipoMensagem {
    Informacao,            // OK
    Aviso,                 // OK
    AvisoRepetir,          // Retry (default), Cancel
    Confirmacao,           // Yes (default), No
    ConfirmacaoNaoPrimeiro // Yes, No (default)
};

// The button that closed the box, numbered as the Windows message box numbers them.
namespace TResposta {
inline constexpr int Ok = 1;
inline constexpr int Cancelar = 2;
inline constexpr int Repetir = 4;
inline constexpr int Sim = 6;
inline constexpr int Nao = 7;
} // namespace TResposta

inline constexpr auto kTituloPadrao = u"Orbitel";

class IApresentadorDeMensagens
{
public:
    virtual ~IApresentadorDeMensagens() = default;
    virtual int Apresentar(const QString& texto, const QString& titulo, TTipoMensagem tipo) = 0;
};

// Installs the presenter used by ShowMessageBox and returns the one it replaces. With none
// installed, boxes are not shown and answer as if the user had declined.
std::shared_ptr<IApresentadorDeMensagens> DefinirApresentadorDeMensagens(std::shared_ptr<IApresentadorDeMensagens> apresentador);

// The answer of a box that could not be shown or was abandoned: OK where OK is the only
// button, else Cancel or No.
int RespostaNegativa(TTipoMensagem tipo);

// Callable from any thread; from a worker task it blocks only that task.
int ShowMessageBox(const QString& AText, const QString& ATitle, TTipoMensagem AKind);
