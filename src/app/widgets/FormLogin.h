#pragma once

#include "app/ArquivoIniLogin.h"
#include "platform/Plataforma.h"
#include "support/widgets/Desenhados.h"
#include "webservices/Mensagens.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QSystemTrayIcon;
class QTimer;
#include "mainwindow/widgets/FormPrincipal.h"

namespace TTextosLoginJanela {
inline constexpr auto kNumeroVazio = u"CPF/CNPJ não pode ser vazio. Verifique!";
inline constexpr auto kConfirmaLogoff = u"Confirma efetuar logoff da Orbitel?";
inline constexpr auto kFalhaInicioAutomatico = u"Não foi possível registrar o início automático do Orbitel.";
inline constexpr auto kValorInicioAutomatico = "VTOrbitel";
inline constexpr auto kNomeNoFirewall = u"Orbitel";
} // namespace TTextosLoginJanela

// The login window: the first window of the program, alive for the whole run. It owns the tray
// icon, signs the customer in, keeps the customer record of the last sign-in and creates the
// main window.
class TFORM_LOGIN : public QWidget
{
    Q_OBJECT

public:
    explicit TFORM_LOGIN(QWidget* pai = nullptr);
    ~TFORM_LOGIN() override;

    void EfetuarLogin(bool AAutomatico);
    void EfetuarLogoff();
    void AbrirJanela();
    void OcultarNaBandeja();
    void HabilitarControles(bool AHabilitar);

    // The self-update check. When it restarts the program, Encerrando() turns true and the
    // caller ends what it was doing; the event loop then takes the quit.
    void VerificarEAtualizar();

    TFORM_PRINCIPAL* FormPrincipal() const { return m_principal; }
    std::shared_ptr<const TAutenticacaoRetorno> DadosRetorno() const { return FDadosRetorno; }
    bool FinalizaAplicacao() const { return FFinalizaAplicacao; }
    bool Encerrando() const { return m_encerrando; }
    QSystemTrayIcon* Bandeja() const { return TrayIcon1; }
    QMenu* MenuDaBandeja() const { return PM_TRAY; }

protected:
    void closeEvent(QCloseEvent* evento) override;
    void changeEvent(QEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void showEvent(QShowEvent* evento) override;

private:
    void FormCreate();
    void MontarJanela();
    void CriarFormPrincipal();
    void AoPressionarLogin();
    void FormatarNumero();
    void AoDesativarAplicacao();
    void AtenderPedidoDeExibicao();
    bool AtenderPedidoDeTeste(Plataforma::OuvinteDeInstancia::PedidoDeTeste pedido);
    void Encerrar();

    std::shared_ptr<TAutenticacaoRetorno> FDadosRetorno;
    TArquivoIniLogin FArquivoLogin;
    bool FFinalizaAplicacao = false;

    QLineEdit* ED_NUMERO = nullptr;
    QLineEdit* ED_SENHA = nullptr;
    QCheckBox* CB_CONTINUARCONECTADO = nullptr;
    TRotulo* LB_CONTINUARCONECTADO = nullptr;
    TBotaoDesenhado m_login;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PM_TRAY = nullptr;
    QAction* MNI_ABRIR = nullptr;
    QAction* MNI_LOGOFF = nullptr;
    QAction* MNI_SAIR = nullptr;
    QTimer* TM_Atualizacao = nullptr;
    QPointer<TFORM_PRINCIPAL> m_principal;
    std::unique_ptr<Plataforma::OuvinteDeInstancia> m_ouvinte;
    bool m_ativadaUmaVez = false;
    bool m_entrando = false;
    bool m_encerrando = false;
    bool m_centralizada = false;
};
