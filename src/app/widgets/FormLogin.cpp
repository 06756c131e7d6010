/*
 * Builds the login window and its notification area icon, and from there runs the program's life
 * from start-up to exit. The constructor lays out the controls first, then takes the folder's
 * listener, gives way if another instance must run, and signs in with stored credentials when both
 * are present. Manual and automatic sign-ins go through the same method, which stores the reply in
 * FDadosRetorno; that record, together with the two text fields, decides whether opening the
 * window means the login form or the main window. Network waits and downloads let events through,
 * so m_entrando, m_encerrando and the enabled state of the controls guard against re-entry. Exit
 * requests from the tray, the window and the installer meet in one method, which lets a run in
 * progress finish first.
 */
#include "FormLogin.h"

#include "app/Aplicacao.h"
#include "app/Atualizacao.h"
#include "app/Inicializacao.h"
#include "download/AmbienteZentraWeb.h"
#include "mainwindow/ModeloInstalacoes.h"
#include "mainwindow/widgets/FormPrincipal.h"
#include "support/Arquivo.h"
#include "support/Cores.h"
#include "support/Encerramento.h"
#include "escrita/Excecoes.h"
#include "support/FormatosRegionais.h"
#include "support/InformacoesDoWindows.h"
#include "support/Mensagens.h"
#include "support/Sessao.h"
#include "support/TrabalhosEmAndamento.h"
#include "support/widgets/Imagens.h"
#include "webservices/Mascaras.h"
#include "webservices/Servicos.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLogin, "orbitel.instancia.login", QtInfoMsg)

namespace {

QFont Tahoma(int pontos, bool negrito = false)
{
    QFont fonte(QStringLiteral("Tahoma"));
    fonte.setPointSize(pontos);
    fonte.setBold(negrito);
    return fonte;
}

// The parent owns the label, so most callers drop the pointer; code that needs it later finds it
// by object name, which must therefore stay in step with the findChild calls.
QLabel* Rotulo(QWidget* pai, const QString& nome, const QString& texto, const QRect& area, const QFont& fonte)
{
    auto* rotulo = new QLabel(texto, pai);
    rotulo->setObjectName(nome);
    rotulo->setGeometry(area);
    rotulo->setFont(fonte);
    // Lets the background figure show through behind the text.
    rotulo->setAttribute(Qt::WA_TranslucentBackground);
    return rotulo;
}

// Tells whether the user still has some other window to work with. Minimized windows do not count,
// and neither do menus, because an open tray menu is a top-level widget too and would pass for a
// window.
bool OutraJanelaVisivel(const QWidget* exceto)
{
    const auto janelas = QApplication::topLevelWidgets();
    return std::any_of(janelas.begin(), janelas.end(), [exceto](const QWidget* w) {
        return w != exceto && w->isVisible() && !w->isMinimized() && w->isWindow() && qobject_cast<const QMenu*>(w) == nullptr;
    });
}

} // namespace

TFORM_LOGIN::TFORM_LOGIN(QWidget* pai) : QWidget(pai)
{
    // Set only when empty, so a test of the tray installed earlier stays in force. It has to be in
    // place before MontarJanela asks TemBandeja.
    if (!TSessao::BandejaDisponivel) {
        TSessao::BandejaDisponivel = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }
    setObjectName(QStringLiteral("FORM_LOGIN"));
    setWindowTitle(QStringLiteral("Orbitel"));
    setWindowIcon(TImagens::IconeDaBandeja());
    // CustomizeWindowHint drops the default buttons, leaving just the title and the close button;
    // closing is handled in closeEvent.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(406, 611);
    setFont(Tahoma(8));
    // The controls, the menu actions and the timer must exist before FormCreate, which fills the
    // fields, hands MNI_SAIR to the listener and may sign in before the constructor returns.
    MontarJanela();
    FormCreate();
}

TFORM_LOGIN::~TFORM_LOGIN()
{
    // The main window holds callbacks that capture this object. Deleting it here, while the
    // members are still alive, keeps those callbacks from reaching a half-destroyed login window.
    if (m_principal) {
        delete m_principal.data();
    }
}

void TFORM_LOGIN::MontarJanela()
{
    // All the backgrounds share the window's full 406 by 611 area. FormCreate looks one up by its
    // object name, shows it and lowers it beneath the controls.
    for (const auto& [nome, arquivo] : {std::pair{"IM_KALFIN", "fundo_login_kf.svg"}, std::pair{"IM_ZENTRA", "fundo_login_zt.svg"},
                                        std::pair{"IM_VANTORA", "fundo_login_vt.svg"}}) {
        TImagens::FiguraOculta(this, QLatin1String(nome), QLatin1String(arquivo), QRect(0, 0, 406, 611));
    }
    Rotulo(this, QStringLiteral("LB_NUMERO"), QStringLiteral("CPF ou CNPJ do contrato:"), QRect(112, 320, 180, 16), Tahoma(10));
    ED_NUMERO = new QLineEdit(this);
    ED_NUMERO->setObjectName(QStringLiteral("ED_NUMERO"));
    ED_NUMERO->setGeometry(110, 337, 187, 26);
    ED_NUMERO->setAlignment(Qt::AlignCenter);
    ED_NUMERO->setFont(Tahoma(11));
    // The filter applies the document mask when focus leaves and turns Enter into a sign-in; the
    // password field shares it for Enter alone.
    ED_NUMERO->installEventFilter(this);
    Rotulo(this, QStringLiteral("LB_SENHA"), QStringLiteral("Senha:"), QRect(112, 377, 60, 16), Tahoma(10));
    ED_SENHA = new QLineEdit(this);
    ED_SENHA->setObjectName(QStringLiteral("ED_SENHA"));
    ED_SENHA->setGeometry(110, 394, 187, 26);
    ED_SENHA->setAlignment(Qt::AlignCenter);
    ED_SENHA->setFont(Tahoma(11));
    ED_SENHA->setEchoMode(QLineEdit::Password);
    // Character 42 is the asterisk, used in place of the style's own password dot.
    ED_SENHA->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    ED_SENHA->installEventFilter(this);

    LB_CONTINUARCONECTADO = new TRotulo(QStringLiteral("Continuar conectado?"), this);
    LB_CONTINUARCONECTADO->setObjectName(QStringLiteral("LB_CONTINUARCONECTADO"));
    LB_CONTINUARCONECTADO->setGeometry(146, 431, 134, 13);
    LB_CONTINUARCONECTADO->setFont(Tahoma(8, true));
    LB_CONTINUARCONECTADO->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CB_CONTINUARCONECTADO = new QCheckBox(this);
    CB_CONTINUARCONECTADO->setObjectName(QStringLiteral("CB_CONTINUARCONECTADO"));
    CB_CONTINUARCONECTADO->setGeometry(284, 430, 16, 17);
    connect(LB_CONTINUARCONECTADO, &TRotulo::Clicado, this, [this] { CB_CONTINUARCONECTADO->toggle(); });

    m_login.forma = new TForma(this);
    m_login.forma->setObjectName(QStringLiteral("SH_LOGIN"));
    m_login.forma->setGeometry(109, 464, 187, 32);
    m_login.rotulo = new TRotulo(QStringLiteral("Acessar"), this);
    m_login.rotulo->setObjectName(QStringLiteral("LB_LOGIN"));
    m_login.rotulo->setGeometry(109, 464, 187, 32);
    m_login.rotulo->setAlignment(Qt::AlignCenter);
    m_login.rotulo->setFont(Tahoma(12, true));
    QPalette branco = m_login.rotulo->palette();
    branco.setColor(QPalette::WindowText, Qt::white);
    branco.setColor(QPalette::Disabled, QPalette::WindowText, Qt::white);
    m_login.rotulo->setPalette(branco);
    // The hover colour changes only while the button is enabled; otherwise moving the pointer over
    // it would paint over the disabled colour set by HabilitarControles.
    m_login.Conectar(this, [this] { AoPressionarLogin(); }, [this](bool dentro) {
        if (m_login.Habilitado()) {
            m_login.forma->DefinirPreenchimento(dentro ? TCores::De(TCores::kDestaque) : TCores::Marca());
        }
    }, true);

    auto* versao = Rotulo(this, QStringLiteral("LB_VERSAO"), QString(), QRect(300, 592, 97, 16), Tahoma(8));
    versao->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette paleta = versao->palette();
    paleta.setColor(QPalette::WindowText, Qt::white);
    versao->setPalette(paleta);

    PM_TRAY = new QMenu(this);
    PM_TRAY->setObjectName(QStringLiteral("PM_TRAY"));
    MNI_ABRIR = PM_TRAY->addAction(QStringLiteral("Abrir"), this, &TFORM_LOGIN::AbrirJanela);
    PM_TRAY->addSeparator();
    MNI_LOGOFF = PM_TRAY->addAction(QStringLiteral("Efetuar LogOff"), this, &TFORM_LOGIN::EfetuarLogoff);
    MNI_LOGOFF->setEnabled(false);
    PM_TRAY->addSeparator();
    MNI_SAIR = PM_TRAY->addAction(QStringLiteral("Sair"), this, &TFORM_LOGIN::Encerrar);
    TrayIcon1 = new QSystemTrayIcon(TImagens::IconeDaBandeja(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Orbitel"));
    TrayIcon1->setContextMenu(PM_TRAY);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason motivo) {
        if (motivo == QSystemTrayIcon::DoubleClick) {
            AbrirJanela();
        }
    });
    // The icon and its menu are created even without a tray, because the listener triggers
    // MNI_SAIR and the sign-in enables MNI_LOGOFF in either case. Only showing the icon depends on
    // the tray.
    if (TSessao::TemBandeja()) {
        TrayIcon1->show();
    }

    TM_Atualizacao = new QTimer(this);
    TM_Atualizacao->setObjectName(QStringLiteral("TM_Atualizacao"));
    // 86400000 ms is 24 hours.
    TM_Atualizacao->setInterval(86400000);
    connect(TM_Atualizacao, &QTimer::timeout, this, [this] {
        // Stopped during the check, since a download processes events and a further timeout could
        // start a second check inside the first. The restart below counts a full day from the end
        // of the check, and also happens after an exception.
        TM_Atualizacao->stop();
        try {
            if (!TAmbienteZentraWeb::Validar()) {
                VerificarEAtualizar();
            }
        } catch (...) {
        }
        TM_Atualizacao->start();
    });
    TM_Atualizacao->start();

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState estado) {
        if (estado == Qt::ApplicationInactive) {
            AoDesativarAplicacao();
        }
    });
}

// Start-up in a fixed order: listener, single-instance test, appearance, stored credentials, then
// the choice of window. Every early return leaves the later steps undone, so anything placed
// further down cannot count on running.
void TFORM_LOGIN::FormCreate()
{
    // Armed until a sign-in succeeds: in the web environment, losing activation before that ends
    // the program through AoDesativarAplicacao.
    TSessao::EncerrarAoDesativar = true;
    FFinalizaAplicacao = false;
    // The folder's lock first: it settles two starts at the same moment before either counts
    // the other.
    Plataforma::OuvinteDeInstancia::Retornos retornos{[this] { AtenderPedidoDeExibicao(); }, [this] { return isVisible(); }, {}};
    // The installer's request to end before it replaces the files: the tray's own "Sair", so a
    // run or a backup under way stops at its safe point, and a login window left open ends too.
    retornos.encerrar = [this] { QMetaObject::invokeMethod(MNI_SAIR, &QAction::trigger, Qt::QueuedConnection); };
    // Without this variable the test callback stays empty.
    if (qEnvironmentVariableIsSet("ORBITEL_TESTE_PEDIDOS_PELO_OUVINTE")) {
        // The exit tests choose "Sair", "Baixar agora" and "Validar" as a user would, without a
        // tray or a mouse to click with.
        retornos.pedidoDeTeste = [this](Plataforma::OuvinteDeInstancia::PedidoDeTeste pedido) {
            return AtenderPedidoDeTeste(pedido);
        };
    }
    // The callbacks are moved into the listener, so each of them must be set before this call.
    m_ouvinte = Plataforma::CriarOuvinteDeInstancia(TAplicacao::Diretorio().toStdString(), std::move(retornos));
    const auto inicio = m_ouvinte->Iniciar();
    if (inicio == Plataforma::OuvinteDeInstancia::Inicio::Falha) {
        qCWarning(lcLogin) << "não foi possível atender pedidos de outras instâncias";
    }
    // Called after a failed start of the listener as well, because the other instance checks do
    // not need the lock; the result tells them whether this instance holds it.
    m_encerrando = TInicializacao::TestesDeInstanciaUnica(inicio);
    if (m_encerrando) {
        // This instance gives way: it must not migrate files, sign in or show anything on the
        // way out, nor keep the folder from the next start.
        FFinalizaAplicacao = true;
        m_ouvinte.reset();
        return;
    }
    // Only the instance that got the folder exclusively keeps a listener. Any other start that was
    // not told to give way carries on without one and so answers no display requests.
    if (inicio != Plataforma::OuvinteDeInstancia::Inicio::Exclusivo) {
        m_ouvinte.reset();
    }

    findChild<QLabel*>(QStringLiteral("IM_VANTORA"))->show();
    findChild<QLabel*>(QStringLiteral("IM_VANTORA"))->lower();
    m_login.forma->DefinirPreenchimento(TCores::Marca());
    m_login.forma->DefinirContorno(TCores::De(TCores::kContorno));
    m_login.Habilitar(true);
    const QString versao = TArquivo::VersaoDoPrograma();
    findChild<QLabel*>(QStringLiteral("LB_VERSAO"))->setText(QStringLiteral("Versão: ") + (versao.isEmpty() ? QStringLiteral("-") : versao));

    if (QFile::exists(TAplicacao::Diretorio() + QString::fromUtf16(TTextosLogin::kArquivoAntigo))) {
        // Both strings go in by reference and come back with the migrated values. The box is
        // ticked before the sign-in because EfetuarLogin(false) passes its state to Salvar, which
        // writes the credentials to the current login file.
        QString numero = ED_NUMERO->text();
        QString senha = ED_SENHA->text();
        MigrarArquivoDeLoginAntigo(numero, senha);
        ED_NUMERO->setText(numero);
        ED_SENHA->setText(senha);
        CB_CONTINUARCONECTADO->setChecked(true);
        EfetuarLogin(false);
        // A quit asked during the sign-in: nothing more is shown on the way out.
        if (TEncerramento::Solicitado()) {
            return;
        }
        // A sign-in may end with this window hidden and no main window shown; without a tray the
        // user would then have no way to reach the program.
        if (!TSessao::TemBandeja() && !OutraJanelaVisivel(this) && !isVisible()) {
            AbrirJanela();
        }
        qCDebug(lcLogin) << "pronto";
        return;
    }
    FArquivoLogin.CarregarLogin();
    ED_NUMERO->setText(FArquivoLogin.Login().Numero);
    ED_SENHA->setText(FArquivoLogin.Login().Senha);
    // The update check comes before the sign-in, so a program about to be replaced does not sign
    // in first. When the update asks to end, m_encerrando is set and start-up stops here.
    if (!ED_NUMERO->text().trimmed().isEmpty() && !ED_SENHA->text().trimmed().isEmpty()) {
        if (!TAmbienteZentraWeb::Validar()) {
            VerificarEAtualizar();
            if (m_encerrando) {
                return;
            }
        }
        EfetuarLogin(true);
    }
    if (TEncerramento::Solicitado()) {
        return;
    }
    const bool mostrar = TAplicacao::Mostrar();
    // AbrirJanela shows the main window if the sign-in worked, the login form otherwise. With both
    // fields filled, a tray present and Mostrar false, the program starts hidden. A failed
    // automatic sign-in clears the password, so the empty-field test brings the form up.
    if (TAmbienteZentraWeb::Validar()) {
        AbrirJanela();
    } else if (ED_NUMERO->text().trimmed().isEmpty() || ED_SENHA->text().trimmed().isEmpty() || mostrar ||
               !TSessao::TemBandeja()) {
        AbrirJanela();
    } else {
        OcultarNaBandeja();
    }
    qCDebug(lcLogin) << "pronto";
}

// Signs in with the contents of the fields. AAutomatico marks credentials read from the login
// file: they are not saved again, and the main window stays hidden if there is a tray. Errors are
// reported to the user here and do not reach the caller; EAbortoSilencioso ends the attempt
// without a message.
void TFORM_LOGIN::EfetuarLogin(bool AAutomatico)
{
    // The request's wait holds back user input, but not everything: a second sign-in must not
    // start underneath the first.
    if (m_entrando) {
        return;
    }
    m_entrando = true;
    try {
        if (ED_NUMERO->text().trimmed().isEmpty()) {
            throw EErro(QString::fromUtf16(TTextosLoginJanela::kNumeroVazio));
        }
        std::unique_ptr<TAutenticacaoRetorno> retorno;
        {
            // The inner scope destroys the request, which holds the password, as soon as the reply
            // arrives.
            TAutenticacaoEnvio envio;
            envio.Dados().Empresa = QStringLiteral("VT");
            envio.Dados().Login = ED_NUMERO->text();
            envio.Dados().Senha = ED_SENHA->text().trimmed();
            retorno = TWebServiceAutenticacao().Login(envio.ToString());
        }
        // Assigned only after the service has returned, so a failed request leaves the previous
        // record untouched. Shared ownership lets the main window hold the same record.
        FDadosRetorno = std::shared_ptr<TAutenticacaoRetorno>(retorno.release());
        MNI_LOGOFF->setEnabled(true);
        TSessao::EncerrarAoDesativar = false;

        const QString programa = QCoreApplication::applicationFilePath();
        if (!AAutomatico) {
            const auto& dados = FDadosRetorno->Dados();
            TLogin& login = FArquivoLogin.Login();
            // The number saved is the one in the service's reply, not the text typed in the field.
            login.Numero = dados.Numero;
            login.Senha = ED_SENHA->text().trimmed();
            login.Cadastro = dados.Tipocliente;
            login.Razsoc = dados.Razsoc;
            login.Cidade = dados.CId;
            // An invalid date is replaced by midnight on 30 December 1899, so DataHora receives a
            // valid value even when the reply brings no date.
            login.ClienteDesde = TFormatosRegionais::DataHora(dados.Dtcad.isValid() ? dados.Dtcad
                                                                                     : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
            login.Email = dados.Email;
            FArquivoLogin.Salvar(CB_CONTINUARCONECTADO->isChecked());
            if (!TAmbienteZentraWeb::Validar()) {
                // The firewall entry is optional: a failure to add it must not undo a sign-in that
                // worked.
                try {
                    TInformacoesDoWindows::AddApplicationToFirewall(QString::fromUtf16(TTextosLoginJanela::kNomeNoFirewall), programa);
                } catch (...) {
                }
            }
        }
        // Checked on automatic sign-ins too, so a missing start-up entry is restored. Unlike the
        // firewall, a failure here throws and is handled as a failed sign-in.
        if (!TAmbienteZentraWeb::Validar() &&
            !Plataforma::GarantirInicioAoEntrar(TTextosLoginJanela::kValorInicioAutomatico, programa.toStdString())) {
            throw EErro(QString::fromUtf16(TTextosLoginJanela::kFalhaInicioAutomatico));
        }
        OcultarNaBandeja();

        // Copied before CriarFormPrincipal overwrites m_principal, which would otherwise lose the
        // only pointer to the earlier window. The copy turns null by itself if that window is
        // destroyed meanwhile.
        QPointer<TFORM_PRINCIPAL> anterior = m_principal;
        if (TCriaJanela::Criar(m_principal, QStringLiteral("TFORM_PRINCIPAL"))) {
            CriarFormPrincipal();
        }
        // One live main window: the earlier one goes once its loads have ended.
        if (anterior && anterior != m_principal) {
            anterior->Liberar();
        }
        // A manual sign-in always shows the main window. An automatic one shows it only without a
        // tray, where the user could not open it later.
        if (!AAutomatico || !TSessao::TemBandeja()) {
            m_principal->MostrarJanela();
        }
    } catch (const std::exception& erro) {
        ED_SENHA->clear();
        CB_CONTINUARCONECTADO->setChecked(false);
        HabilitarControles(true);
        // Lowered before the message box, which runs its own event loop, so the flag does not stay
        // up for as long as the box is open.
        m_entrando = false;
        if (TAmbienteZentraWeb::Validar()) {
            AbrirJanela();
        } else {
            // EErro carries its text as a QString; any other exception offers only what(), read as
            // UTF-8.
            const auto* proprio = dynamic_cast<const EErro*>(&erro);
            ShowMessageBox(proprio != nullptr ? proprio->Mensagem() : QString::fromUtf8(erro.what()),
                           QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
        }
    } catch (const EAbortoSilencioso&) {
    }
    m_entrando = false;
}

// Runs the update check with the sign-in controls disabled. An EAbortoSilencioso means the program
// is ending: it sets m_encerrando and the controls stay disabled. Other errors are dropped, since
// a failed check must not keep the customer from signing in.
void TFORM_LOGIN::VerificarEAtualizar()
{
    // The download lets window events flow: no sign-in may start under it.
    const bool habilitados = ED_NUMERO->isEnabled();
    // Controls found disabled belong to a caller already using that state, so they are neither
    // touched here nor enabled at the end.
    if (habilitados) {
        HabilitarControles(false);
    }
    try {
        TAtualizacao::VerificarEAtualizar();
    } catch (const EAbortoSilencioso&) {
        m_encerrando = true;
    } catch (...) {
    }
    if (habilitados && !m_encerrando) {
        HabilitarControles(true);
    }
}

void TFORM_LOGIN::AbrirJanela()
{
    // The main window needs a customer record: only a signed-in session opens it; typed but
    // unsubmitted fields, or a log-off, give the login window.
    if (FDadosRetorno && !ED_NUMERO->text().trimmed().isEmpty() && !ED_SENHA->text().trimmed().isEmpty()) {
        hide();
        // The main window may be gone while the session lives on; it is rebuilt from the record
        // without a new sign-in.
        if (!m_principal) {
            CriarFormPrincipal();
        }
        m_principal->MostrarJanela();
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

// Replaces m_principal without releasing the window it pointed to; a caller that may have one must
// keep its own pointer, as EfetuarLogin does.
void TFORM_LOGIN::CriarFormPrincipal()
{
    m_principal = new TFORM_PRINCIPAL(this, FDadosRetorno);
    m_principal->AoSolicitarLogoff = [this] { EfetuarLogoff(); };
    m_principal->AoAvisarNaBandeja = [this](const QString& texto) {
        // False tells the main window that no balloon was shown.
        if (!TSessao::TemBandeja() || !TrayIcon1->isVisible()) {
            return false;
        }
        TrayIcon1->showMessage(QStringLiteral("Orbitel"), texto, QSystemTrayIcon::Warning);
        return true;
    };
}

void TFORM_LOGIN::OcultarNaBandeja()
{
    // A signed-in session may hide this window even without a tray, because the main window takes
    // its place.
    if (!TSessao::TemBandeja() && !FDadosRetorno) {
        return; // nowhere to hide into
    }
    hide();
}

void TFORM_LOGIN::HabilitarControles(bool AHabilitar)
{
    for (QWidget* controle : std::initializer_list<QWidget*>{ED_NUMERO, ED_SENHA, CB_CONTINUARCONECTADO, LB_CONTINUARCONECTADO}) {
        controle->setEnabled(AHabilitar);
    }
    m_login.Habilitar(AHabilitar);
    // The fill is set here together with the enabled state, since the hover callback leaves a
    // disabled button alone.
    m_login.forma->DefinirPreenchimento(AHabilitar ? TCores::Marca() : TCores::De(TCores::kDesabilitado));
    m_login.forma->DefinirContorno(TCores::De(TCores::kContorno));
}

void TFORM_LOGIN::EfetuarLogoff()
{
    // Any answer other than Sim, including closing the box, keeps the session.
    if (ShowMessageBox(QString::fromUtf16(TTextosLoginJanela::kConfirmaLogoff), QString::fromUtf16(kTituloPadrao),
                       TTipoMensagem::Confirmacao) != TResposta::Sim) {
        return;
    }
    if (m_principal) {
        // This method can be called from the main window's own AoSolicitarLogoff, with that window
        // still on the call stack, so it is closed and released through Liberar instead of deleted
        // on the spot.
        m_principal->close();
        m_principal->Liberar();
        m_principal = nullptr;
    }
    // Nobody signing in next may see this customer's data.
    FDadosRetorno.reset();
    // Both the file and the copy in memory go; otherwise the next start, or a later save, could
    // bring the old credentials back. The cleared fields and record also make AbrirJanela below
    // choose the login form.
    FArquivoLogin.DeletarArquivoLogin();
    FArquivoLogin.Login() = TLogin();
    ED_NUMERO->clear();
    ED_SENHA->clear();
    MNI_LOGOFF->setEnabled(false);
    HabilitarControles(true);
    AbrirJanela();
}

void TFORM_LOGIN::AoPressionarLogin()
{
    // Tested before the controls are touched: a second click would otherwise enable them again at
    // the end, in the middle of the first sign-in.
    if (m_entrando) {
        return;
    }
    HabilitarControles(false);
    // Lets the disabled look be painted before the request, while user input stays queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    EfetuarLogin(false);
    HabilitarControles(true);
}

void TFORM_LOGIN::FormatarNumero()
{
    if (!ED_NUMERO->text().trimmed().isEmpty()) {
        ED_NUMERO->setText(SetaMascaraCPFCNPJ(ED_NUMERO->text()));
    }
}

bool TFORM_LOGIN::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == ED_NUMERO && evento->type() == QEvent::FocusOut) {
        FormatarNumero();
    }
    if ((objeto == ED_NUMERO || objeto == ED_SENHA) && evento->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<QKeyEvent*>(evento);
        // Enter is consumed even with an empty password or a sign-in under way, so it never
        // reaches the field. The number is formatted here because focus has not left it yet.
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            if (!ED_SENHA->text().trimmed().isEmpty() && !m_entrando) {
                FormatarNumero();
                HabilitarControles(false);
                EfetuarLogin(false);
            }
            return true;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}

void TFORM_LOGIN::showEvent(QShowEvent* evento)
{
    // Centred on the first showing only, so a position chosen by the user survives hiding and
    // reopening. On an available area of 1920 by 1040 at the origin, the centre (959, 519) minus
    // this window's (202, 305) gives (757, 214).
    if (!m_centralizada) {
        m_centralizada = true;
        if (const QScreen* tela = screen()) {
            move(tela->availableGeometry().center() - rect().center());
        }
    }
    QWidget::showEvent(evento);
}

void TFORM_LOGIN::closeEvent(QCloseEvent* evento)
{
    if (TAmbienteZentraWeb::Validar()) {
        evento->accept();
        Encerrar();
        return;
    }
    // Outside the web environment closing only hides the window and the program goes on in the
    // tray.
    evento->ignore();
    hide();
    // Without a notification area nothing would be left to bring the program back.
    if (!TSessao::TemBandeja() && !OutraJanelaVisivel(this)) {
        Encerrar();
    }
}

void TFORM_LOGIN::changeEvent(QEvent* evento)
{
    QWidget::changeEvent(evento);
    if (evento->type() == QEvent::ActivationChange && isActiveWindow() && !m_ativadaUmaVez) {
        // Set before the check, because the download processes events and another activation could
        // otherwise start a second check inside this one.
        m_ativadaUmaVez = true;
        if (!TAmbienteZentraWeb::Validar()) {
            VerificarEAtualizar();
        }
    }
}

void TFORM_LOGIN::AoDesativarAplicacao()
{
    // In the web environment a sign-in clears the flag, so the first loss of activation
    // afterwards, such as the main window's opening may cause, only arms it again; the next one
    // ends the program. Elsewhere the flag becomes false and nothing ends.
    if (TAmbienteZentraWeb::Validar() && TSessao::EncerrarAoDesativar) {
        Encerrar();
    }
    TSessao::EncerrarAoDesativar = TAmbienteZentraWeb::Validar();
}

void TFORM_LOGIN::AtenderPedidoDeExibicao()
{
    qCDebug(lcLogin) << "pedido de exibição recebido";
    if (m_principal) {
        m_principal->MostrarJanela();
    } else if (!TSessao::TemBandeja()) {
        AbrirJanela();
    }
}

bool TFORM_LOGIN::AtenderPedidoDeTeste(Plataforma::OuvinteDeInstancia::PedidoDeTeste pedido)
{
    using TPedido = Plataforma::OuvinteDeInstancia::PedidoDeTeste;
    // Accepted at any moment, even during a run, since Encerrar itself waits for the run to end.
    if (pedido == TPedido::Sair) {
        QMetaObject::invokeMethod(MNI_SAIR, &QAction::trigger, Qt::QueuedConnection);
        return true;
    }
    // A user clicks once the window shows its table and nothing else is under way; a click
    // before that would be ignored, so the test is told to ask again.
    if (!m_principal || m_principal->Ocupada() || m_principal->CarregandoDados() || m_principal->Modelo()->rowCount() == 0 ||
        TTrabalhosEmAndamento::Quantidade() > 0 || TAtualizacao::EmAndamento()) {
        return false;
    }
    // The action is queued so that the answer returns before a long run begins. The window may be
    // destroyed in between, hence the guarded pointer and the test inside the call.
    QPointer<TFORM_PRINCIPAL> principal = m_principal;
    QMetaObject::invokeMethod(
        this,
        [principal, pedido] {
            if (!principal) {
                return;
            }
            if (pedido == TPedido::BaixarAgora) {
                principal->BaixarAgora();
            } else {
                principal->ValidarAmbiente();
            }
        },
        Qt::QueuedConnection);
    return true;
}

// The common way out for the tray, the close button, the loss of activation and the installer's
// request. When EncerrarAoConcluirExecucao returns true, the main window has taken over the exit
// and nothing more is requested here.
void TFORM_LOGIN::Encerrar()
{
    // A run cut off midway would leave the customer with half an update: the program ends as
    // soon as the run does, and says so.
    if (m_principal && m_principal->EncerrarAoConcluirExecucao()) {
        return;
    }
    TAplicacao::SolicitarEncerramento();
}
