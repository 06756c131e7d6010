/*
 * Builds the backup settings page at fixed coordinates and keeps its labels in step with the
 * backup routine. The page owns one TRotinaDeBackup: clicks call into it, and its signals come
 * back to refresh the status lines, the tray notice and the test button. AtualizarSituacao() loads
 * the backup state again on each call and rewrites the labels from it. The constructor only builds
 * the widgets, so CarregarConfigBackup() has to run before the fields show the stored settings.
 * Environment validation is only requested here, by emitting ValidarSolicitado; its progress and
 * button state are set from outside through the page's methods.
 */
#include "PaginaBackup.h"

#include "database/BackupBancoDeDados.h"
#include "database/CopiaEmOutroLocal.h"
#include "database/RotinaDeBackup.h"
#include "support/Cores.h"
#include "escrita/Excecoes.h"
#include "support/FormatosRegionais.h"
#include "support/Mensagens.h"
#include "support/Relogio.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace TElementosDaJanela;

namespace {
// fromUtf16() gets no length here, so it reads up to the terminating zero: the text passed must be
// null-terminated.
QString Texto(const char16_t* texto) { return QString::fromUtf16(texto); }
} // namespace

// Stacks an up and a down arrow that change the number in the associated line edit. The position
// starts at minimo, but the edit's text is left as it is until DefinirPosicao() or a click writes
// to it. The edit is used through a plain pointer and must stay alive as long as the arrows can be
// clicked.
TSetasAcimaAbaixo::TSetasAcimaAbaixo(QLineEdit* associado, int minimo, int maximo, QWidget* pai)
    : QWidget(pai), m_associado(associado), m_minimo(minimo), m_maximo(maximo), m_posicao(minimo)
{
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    for (const auto& [seta, passo] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
        auto* botao = new QToolButton(this);
        botao->setArrowType(seta);
        // Holding an arrow down emits clicked repeatedly, so the number keeps moving until the
        // button is released or the limit is reached.
        botao->setAutoRepeat(true);
        // Without focus on the arrows, a click leaves the keyboard cursor in the field being
        // edited.
        botao->setFocusPolicy(Qt::NoFocus);
        botao->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        botao->setObjectName(passo > 0 ? QStringLiteral("Acima") : QStringLiteral("Abaixo"));
        // The init capture gives each button its own copy of the step, +1 or -1; a structured
        // binding cannot be captured by plain name before C++20.
        connect(botao, &QToolButton::clicked, this, [this, passo = passo] { Passo(passo); });
        coluna->addWidget(botao);
    }
}

// Holds the position and the field's text to the same value. A number outside the range lands on
// the nearest limit, and minimo must not exceed maximo, as std::clamp requires.
void TSetasAcimaAbaixo::DefinirPosicao(int posicao)
{
    m_posicao = std::clamp(posicao, m_minimo, m_maximo);
    m_associado->setText(QString::number(m_posicao));
}

// Steps from what the field holds now, since the user may have typed there. Text that is empty,
// not a number or too large for an int falls back to the last position. The typed value is clamped
// before the step: with limits 1 and 10, a typed 50 counts as 10, so Down gives 9; stepping from
// 50 would give 49 and stop at 10.
void TSetasAcimaAbaixo::Passo(int passo)
{
    bool numero = false;
    const int atual = m_associado->text().trimmed().toInt(&numero);
    DefinirPosicao((numero ? std::clamp(atual, m_minimo, m_maximo) : m_posicao) + passo);
}

// The routine is created before the body runs, because MontarBackup() connects to its signals; as
// a child of the page it is destroyed with it.
TPaginaBackup::TPaginaBackup(QWidget* pai) : QWidget(pai), m_rotina(new TRotinaDeBackup(this))
{
    MontarBackup();

    auto* grupo = new QGroupBox(QStringLiteral(" Meu ambiente: "), this);
    grupo->setObjectName(QStringLiteral("GB_MEUAMBIENTE"));
    grupo->setGeometry(16, 342, 762, 114);
    auto* explicacao = new QLabel(
        QStringLiteral("Esta função faz uma verificação completa na sua pasta de instalação, corrigindo arquivos corrompidos, "
                       "desatualizados ou que impedem a inicialização do sistema."),
        grupo);
    explicacao->setWordWrap(true);
    explicacao->setGeometry(14, 18, 560, 40);
    auto* nota = new QLabel(QStringLiteral("* A verificação não corrige ou atualiza os módulos (.exe) dos sistemas."), grupo);
    nota->setGeometry(14, 60, 560, 18);
    QFont italico = nota->font();
    italico.setItalic(true);
    nota->setFont(italico);
    m_validar = CriarBotao(grupo, QStringLiteral("Shape5"), QStringLiteral("LB_ValidarAmbiente"), QStringLiteral("Validar"),
                           QRect(600, 34, 140, 32));
    CorDoTexto(m_validar.rotulo, Qt::white);
    m_validar.forma->DefinirContorno(Cor(TCores::kContorno));
    // The hover change is skipped while the button is disabled, so moving the pointer over it does
    // not bring back the active colour.
    m_validar.Conectar(this, [this] { emit ValidarSolicitado(); }, [this](bool dentro) {
        if (m_validar.Habilitado()) {
            m_validar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaque) : TCores::Marca());
        }
    });
    HabilitarValidar();
    LD_PROGRESSAMBIENTE = new TIndicadorCarregando(grupo);
    LD_PROGRESSAMBIENTE->setObjectName(QStringLiteral("LD_PROGRESSAMBIENTE"));
    // Over the button's place: the circle where the button was, its caption below.
    LD_PROGRESSAMBIENTE->setGeometry(580, 8, 180, 100);
}

// The button is two widgets, shape and caption, so both are hidden while the indicator runs. A
// call with true needs a later one with false, or the button stays hidden. Visibility is all that
// changes: whether the button is enabled is left as it was.
void TPaginaBackup::MostrarValidacao(bool emAndamento)
{
    m_validar.forma->setVisible(!emAndamento);
    m_validar.rotulo->setVisible(!emAndamento);
    if (emAndamento) {
        LD_PROGRESSAMBIENTE->Iniciar();
    } else {
        LD_PROGRESSAMBIENTE->Parar();
    }
}

// Positions are absolute and stack down the page with 4 pixels between groups: 44 + 50 = 94, next
// at 98; 98 + 78 = 176, next at 180; 180 + 50 = 230, next at 234; 234 + 104 = 338, and the
// constructor's group starts at 342. Making one group taller means moving all those below it.
void TPaginaBackup::MontarBackup()
{
    auto* titulo = new QLabel(Texto(TTextosBackup::kTituloDaPagina), this);
    titulo->setObjectName(QStringLiteral("Label1"));
    QFont fonteDoTitulo = titulo->font();
    fonteDoTitulo.setPixelSize(16);
    fonteDoTitulo.setBold(true);
    titulo->setFont(fonteDoTitulo);
    titulo->setGeometry(16, 8, 500, 24);
    auto* linha = new QFrame(this);
    linha->setObjectName(QStringLiteral("SH_LINHABACKUP"));
    linha->setGeometry(16, 36, 762, 1);
    // The line is a frame one pixel high that shows only through its background, so it must be
    // told to fill itself with the palette's Window colour.
    linha->setAutoFillBackground(true);
    QPalette preta = linha->palette();
    preta.setColor(QPalette::Window, Qt::black);
    linha->setPalette(preta);

    auto* local = new QGroupBox(QStringLiteral(" Local padrão de gravação: "), this);
    local->setObjectName(QStringLiteral("GroupBox5"));
    local->setGeometry(16, 44, 762, 50);
    auto* caminho = new QLabel(QStringLiteral("Caminho:"), local);
    caminho->setObjectName(QStringLiteral("Label2"));
    QFont negrito = caminho->font();
    negrito.setBold(true);
    caminho->setFont(negrito);
    caminho->setGeometry(14, 20, 64, 22);
    ED_CAMINHOBACKUP = new QLineEdit(local);
    ED_CAMINHOBACKUP->setObjectName(QStringLiteral("ED_CAMINHOBACKUP"));
    ED_CAMINHOBACKUP->setReadOnly(true);
    ED_CAMINHOBACKUP->setGeometry(80, 20, 666, 22);
    QPalette verde = ED_CAMINHOBACKUP->palette();
    verde.setColor(QPalette::Base, Cor(u"C0DCC0"));
    ED_CAMINHOBACKUP->setPalette(verde);

    auto* outras = new QGroupBox(QStringLiteral(" Outras definições: "), this);
    outras->setObjectName(QStringLiteral("GroupBox6"));
    outras->setGeometry(16, 98, 762, 78);
    auto* quantidade = new QLabel(QStringLiteral("Quantidade mínima de cópias a manter:"), outras);
    quantidade->setObjectName(QStringLiteral("Label16"));
    quantidade->setGeometry(14, 20, 236, 22);
    // The 1 is only a starting text; CarregarConfigBackup() replaces it with the stored count.
    E_QTDE_COPIAS_BACKUP = new QLineEdit(QStringLiteral("1"), outras);
    E_QTDE_COPIAS_BACKUP->setObjectName(QStringLiteral("E_QTDE_COPIAS_BACKUP"));
    E_QTDE_COPIAS_BACKUP->setGeometry(252, 20, 48, 22);
    UpDown1 = new TSetasAcimaAbaixo(E_QTDE_COPIAS_BACKUP, TBackupBancoDeDados::kMinimoDeCopias, TBackupBancoDeDados::kMaximoDeCopias, outras);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setGeometry(300, 20, 16, 22);
    auto* todosOsDias =
        new QLabel(QStringLiteral("* Todos os dias serão gerados, automaticamente, uma cópia de segurança do banco de dados."), outras);
    todosOsDias->setObjectName(QStringLiteral("Label17"));
    todosOsDias->setFont(negrito);
    todosOsDias->setGeometry(14, 48, 590, 22);
    m_salvar = CriarBotao(outras, QStringLiteral("Shape2"), QStringLiteral("LB_SalvarConfigBackup"), QStringLiteral("Salvar"),
                          QRect(620, 40, 126, 30));
    CorDoTexto(m_salvar.rotulo, Qt::white);
    m_salvar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_salvar.forma->DefinirPreenchimento(TCores::Marca());
    m_salvar.forma->setCursor(Qt::PointingHandCursor);
    m_salvar.rotulo->setCursor(Qt::PointingHandCursor);
    m_salvar.Conectar(this, [this] { LB_SalvarConfigBackupClick(); },
                      [this](bool dentro) { m_salvar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaque) : TCores::Marca()); });

    auto* situacao = new QGroupBox(QStringLiteral(" Situação: "), this);
    situacao->setObjectName(QStringLiteral("GB_SITUACAOBACKUP"));
    situacao->setGeometry(16, 234, 762, 104);
    LB_ULTIMOBACKUP = new QLabel(Texto(TTextosBackup::kNenhumBackup), situacao);
    LB_ULTIMOBACKUP->setObjectName(QStringLiteral("LB_ULTIMOBACKUP"));
    LB_ULTIMOBACKUP->setGeometry(14, 18, 580, 16);
    LB_FALHABACKUP = new QLabel(situacao);
    LB_FALHABACKUP->setObjectName(QStringLiteral("LB_FALHABACKUP"));
    LB_FALHABACKUP->setGeometry(14, 34, 580, 16);
    LB_ATRASOBACKUP = new QLabel(Texto(TTextosBackup::kAtrasado), situacao);
    LB_ATRASOBACKUP->setObjectName(QStringLiteral("LB_ATRASOBACKUP"));
    LB_ATRASOBACKUP->setFont(negrito);
    LB_ATRASOBACKUP->setGeometry(14, 50, 580, 16);
    CorDoTexto(LB_ATRASOBACKUP, Qt::red);
    // Hidden until AtualizarSituacao() finds the backup overdue.
    LB_ATRASOBACKUP->hide();

    // Has to come after the status group is built, because it looks that group up by name to add
    // its own labels and button.
    MontarCopiaETeste(negrito);

    connect(m_rotina, &TRotinaDeBackup::ExecucaoConcluida, this, &TPaginaBackup::AtualizarSituacao);
    connect(m_rotina, &TRotinaDeBackup::BackupAtrasado, this, [this](const QString& texto) {
        // The tray callback is optional: when none is set, the notice is skipped and the labels
        // are still refreshed.
        if (AvisarNaBandeja) {
            AvisarNaBandeja(texto);
        }
        AtualizarSituacao();
    });
}

// Adds the external copy group, the last two status lines and the restore test button, then
// connects the signals that concern them. The status lines are 16 pixels high and start at 18, 34,
// 50, 66 and 82, so the last ends at 98 inside a group 104 high.
void TPaginaBackup::MontarCopiaETeste(const QFont& negrito)
{
    auto* copia = new QGroupBox(Texto(TTextosBackup::kGrupoDaCopia), this);
    copia->setObjectName(QStringLiteral("GB_COPIAEXTERNA"));
    copia->setGeometry(16, 180, 762, 50);
    auto* rotulo = new QLabel(QStringLiteral("Pasta:"), copia);
    rotulo->setObjectName(QStringLiteral("LB_PASTACOPIA"));
    rotulo->setFont(negrito);
    rotulo->setGeometry(14, 20, 64, 22);
    ED_CAMINHOCOPIA = new QLineEdit(copia);
    ED_CAMINHOCOPIA->setObjectName(QStringLiteral("ED_CAMINHOCOPIA"));
    ED_CAMINHOCOPIA->setReadOnly(true);
    ED_CAMINHOCOPIA->setPlaceholderText(QStringLiteral("(desativada)"));
    ED_CAMINHOCOPIA->setGeometry(80, 20, 410, 22);
    // Creates and styles a button in one of the page's own fields. The target must outlive the
    // button's callbacks, which is why a field is passed and not a local.
    const auto botao = [this](QWidget* pai, const char* forma, const char* nome, const QString& texto, const QRect& area,
                              TBotaoDesenhado& destino, const std::function<void()>& acao) {
        destino = CriarBotao(pai, QString::fromLatin1(forma), QString::fromLatin1(nome), texto, area);
        CorDoTexto(destino.rotulo, Qt::white);
        destino.forma->DefinirContorno(Cor(TCores::kContorno));
        destino.forma->DefinirPreenchimento(TCores::Marca());
        destino.forma->setCursor(Qt::PointingHandCursor);
        destino.rotulo->setCursor(Qt::PointingHandCursor);
        // The hover callback keeps a pointer so that it works on the field itself; capturing
        // destino by value would copy the structure.
        TBotaoDesenhado* b = &destino;
        destino.Conectar(this, acao, [b](bool dentro) {
            if (b->Habilitado()) {
                b->forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaque) : TCores::Marca());
            }
        });
    };
    botao(copia, "SH_ESCOLHERCOPIA", "LB_ESCOLHERCOPIA", QStringLiteral("Escolher..."), QRect(500, 16, 120, 28), m_escolherCopia,
          [this] { EscolherPastaDaCopia(); });
    botao(copia, "SH_DESATIVARCOPIA", "LB_DESATIVARCOPIA", QStringLiteral("Desativar"), QRect(626, 16, 120, 28), m_desativarCopia,
          [this] { DesativarCopia(); });

    // The name must match the one set in MontarBackup(); findChild() returns null when no such
    // group exists yet.
    auto* situacao = findChild<QGroupBox*>(QStringLiteral("GB_SITUACAOBACKUP"));
    LB_COPIABACKUP = new QLabel(situacao);
    LB_COPIABACKUP->setObjectName(QStringLiteral("LB_COPIABACKUP"));
    LB_COPIABACKUP->setGeometry(14, 66, 580, 16);
    LB_TESTEBACKUP = new QLabel(Texto(TTextosBackup::kNenhumTeste), situacao);
    LB_TESTEBACKUP->setObjectName(QStringLiteral("LB_TESTEBACKUP"));
    LB_TESTEBACKUP->setGeometry(14, 82, 580, 16);
    botao(situacao, "SH_TESTARRESTAURACAO", "LB_TESTARRESTAURACAO", QStringLiteral("Testar restauração"), QRect(604, 36, 142, 30),
          m_testar, [this] { TestarRestauracao(); });

    // The folder chooser is a replaceable function, with Qt's dialog as the default. The dialog
    // returns an empty string when cancelled, which EscolherPastaDaCopia() takes as no choice.
    EscolherPasta = [this](const QString& atual) {
        return QFileDialog::getExistingDirectory(this, Texto(TTextosBackup::kEscolherPastaDaCopia), atual);
    };
    // Start and end share one slot, since AtualizarBotaoTestar() asks the routine whether it is
    // busy instead of relying on which signal came.
    connect(m_rotina, &TRotinaDeBackup::ExecucaoIniciada, this, &TPaginaBackup::AtualizarBotaoTestar);
    connect(m_rotina, &TRotinaDeBackup::ExecucaoConcluida, this, &TPaginaBackup::AtualizarBotaoTestar);
    connect(m_rotina, &TRotinaDeBackup::CopiaAtrasada, this, [this](const QString& texto) {
        if (AvisarNaBandeja) {
            AvisarNaBandeja(texto);
        }
        AtualizarSituacao();
    });
    connect(m_rotina, &TRotinaDeBackup::TesteConcluido, this, [this](bool aprovado, const QString& resumo, bool solicitado) {
        AtualizarSituacao();
        // A failed test is told as a failed backup is: in the tray, whoever started it.
        if (!aprovado && AvisarNaBandeja && !resumo.isEmpty()) {
            AvisarNaBandeja(Texto(TTextosBackup::kTesteFalhou).arg(resumo));
        }
        // The message box appears only for a requested test. A failed requested test can therefore
        // give both a tray notice and a box, while an approved one that nobody requested changes
        // only the labels.
        if (solicitado) {
            ShowMessageBox(resumo, QString::fromUtf16(kTituloPadrao), aprovado ? TTipoMensagem::Informacao : TTipoMensagem::Aviso);
        }
    });
}

// Disables the test button while the routine is running, for whatever reason it runs, and fills it
// with the matching colour.
void TPaginaBackup::AtualizarBotaoTestar()
{
    const bool livre = !m_rotina->EmExecucao();
    m_testar.Habilitar(livre);
    m_testar.forma->DefinirPreenchimento(livre ? TCores::Marca() : Cor(TCores::kDesabilitado));
}

// An empty choice changes nothing. If the routine returns false the field keeps its old text
// without a message; if it throws EErro, the message is shown and the field is kept too.
void TPaginaBackup::EscolherPastaDaCopia()
{
    const QString escolhida = EscolherPasta ? EscolherPasta(ED_CAMINHOCOPIA->text()) : QString();
    if (escolhida.isEmpty()) {
        return;
    }
    try {
        if (m_rotina->DefinirPastaDaCopia(escolhida)) {
            // The field is filled from Pasta() and not from the chosen text, so it shows the
            // folder the copy code itself reports.
            ED_CAMINHOCOPIA->setText(QDir::toNativeSeparators(TCopiaEmOutroLocal::Pasta()));
            AtualizarSituacao();
        }
    } catch (const EErro& erro) {
        ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
    }
}

void TPaginaBackup::DesativarCopia()
{
    try {
        m_rotina->DesativarCopia();
    } catch (const EErro& erro) {
        ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
    }
    ED_CAMINHOCOPIA->clear();
    AtualizarSituacao();
}

// The outcome does not come back from this call but through the TesteConcluido signal. A true
// return only refreshes the button, so that it reflects the routine's state at once.
void TPaginaBackup::TestarRestauracao()
{
    if (m_rotina->TestarRestauracao()) {
        AtualizarBotaoTestar();
    }
}

// Fills the fields from the stored settings and then the status lines. The count passes through
// DefinirPosicao(), so a stored value outside the limits is shown as the nearest one.
void TPaginaBackup::CarregarConfigBackup()
{
    UpDown1->DefinirPosicao(m_rotina->CarregarConfigBackup());
    ED_CAMINHOBACKUP->setText(QDir::toNativeSeparators(TBackupBancoDeDados::PastaDeBackup()));
    ED_CAMINHOCOPIA->setText(TCopiaEmOutroLocal::Pasta());
    AtualizarSituacao();
}

void TPaginaBackup::LB_SalvarConfigBackupClick()
{
    try {
        // Sends the text as typed, not the arrows' position, so a number entered by hand counts.
        // It has not been clamped here; an EErro from the routine is shown as a warning. The path
        // goes back to forward slashes, undoing the conversion made for display: on Windows,
        // C:\Dados becomes C:/Dados.
        m_rotina->SalvarConfigBackup(QDir::fromNativeSeparators(ED_CAMINHOBACKUP->text()), E_QTDE_COPIAS_BACKUP->text());
    } catch (const EErro& erro) {
        ShowMessageBox(erro.Mensagem(), QString::fromUtf16(kTituloPadrao), TTipoMensagem::Aviso);
    }
}

// Each label gets its text, tooltip and visibility anew, so nothing from an earlier state lingers.
// The failure and copy lines are hidden when they do not apply; the last backup and test lines
// always have a text.
void TPaginaBackup::AtualizarSituacao()
{
    const TEstadoDoBackup estado = TEstadoDoBackup::Carregar();
    LB_ULTIMOBACKUP->setText(estado.UltimoSucesso.isValid()
                                 ? Texto(TTextosBackup::kUltimoBackup).arg(TFormatosRegionais::DataHora(estado.UltimoSucesso))
                                 : Texto(TTextosBackup::kNenhumBackup));
    const bool falhou = estado.FalhouPorUltimo();
    // Date and reason go in through a single arg() call, so a percent sign inside the reason is
    // not taken for a place marker.
    const QString falha =
        falhou ? Texto(TTextosBackup::kUltimaFalha).arg(TFormatosRegionais::DataHora(estado.UltimaFalha), estado.MotivoDaFalha) : QString();
    // A long reason is cut with an ellipsis to the label's width; the tooltip keeps it whole.
    LB_FALHABACKUP->setText(LB_FALHABACKUP->fontMetrics().elidedText(falha, Qt::ElideRight, LB_FALHABACKUP->width()));
    LB_FALHABACKUP->setToolTip(falha);
    LB_FALHABACKUP->setVisible(falhou);
    LB_ATRASOBACKUP->setVisible(estado.Atrasado(TRelogio::Agora()));

    const bool comCopia = !TCopiaEmOutroLocal::Pasta().isEmpty();
    QString copia;
    QString detalheDaCopia;
    const bool copiaAtrasada = comCopia && estado.CopiaAtrasada(TRelogio::Agora());
    // The order sets the priority: an overdue copy hides a failed one, and a failed one hides the
    // date of the last good copy. The overdue text carries only a date, so the reason goes to the
    // tooltip; in the normal case the tooltip is left empty.
    if (copiaAtrasada) {
        copia = Texto(TTextosBackup::kCopiaAtrasada).arg(TFormatosRegionais::DataCurta(estado.CopiaDesde().date()));
        detalheDaCopia = estado.MotivoDaFalhaDaCopia;
    } else if (comCopia && estado.CopiaFalhouPorUltimo()) {
        copia = Texto(TTextosBackup::kFalhaDaCopia).arg(TFormatosRegionais::DataHora(estado.UltimaFalhaDaCopia), estado.MotivoDaFalhaDaCopia);
        detalheDaCopia = copia;
    } else if (comCopia) {
        copia = estado.UltimaCopia.isValid() ? Texto(TTextosBackup::kUltimaCopia).arg(TFormatosRegionais::DataHora(estado.UltimaCopia))
                                             : Texto(TTextosBackup::kNenhumaCopia);
    }
    LB_COPIABACKUP->setText(LB_COPIABACKUP->fontMetrics().elidedText(copia, Qt::ElideRight, LB_COPIABACKUP->width()));
    LB_COPIABACKUP->setToolTip(detalheDaCopia);
    LB_COPIABACKUP->setVisible(comCopia);
    QFont fonte = LB_COPIABACKUP->font();
    fonte.setBold(copiaAtrasada);
    LB_COPIABACKUP->setFont(fonte);
    // The normal colour comes from the page's palette, not the label's, which may still be red
    // from an earlier call.
    CorDoTexto(LB_COPIABACKUP, copiaAtrasada ? QColor(Qt::red) : palette().color(QPalette::WindowText));

    QString teste = Texto(TTextosBackup::kNenhumTeste);
    if (estado.UltimoTeste.isValid()) {
        teste = Texto(estado.TesteAprovado ? TTextosBackup::kTesteAprovadoEm : TTextosBackup::kTesteReprovadoEm)
                    .arg(TFormatosRegionais::DataHora(estado.UltimoTeste), estado.ResultadoDoTeste);
    }
    LB_TESTEBACKUP->setText(LB_TESTEBACKUP->fontMetrics().elidedText(teste, Qt::ElideRight, LB_TESTEBACKUP->width()));
    LB_TESTEBACKUP->setToolTip(teste);
    // The date is checked first so that "no test yet" is not painted red merely because nothing
    // was approved.
    CorDoTexto(LB_TESTEBACKUP, estado.UltimoTeste.isValid() && !estado.TesteAprovado ? QColor(Qt::red)
                                                                                      : palette().color(QPalette::WindowText));
}

// Once the pointer enters or leaves an enabled button, its hover callback repaints it from TCores,
// so cor lasts there only if it equals TCores::Marca().
void TPaginaBackup::DefinirCor(const QColor& cor)
{
    LD_PROGRESSAMBIENTE->DefinirCor(cor);
    m_validar.forma->DefinirPreenchimento(cor);
    m_salvar.forma->DefinirPreenchimento(cor);
}

// Also called by the constructor to give the button its starting look. The cursors are set after
// Habilitar(), so the arrow is what remains.
void TPaginaBackup::HabilitarValidar()
{
    m_validar.forma->DefinirPreenchimento(TCores::Marca());
    m_validar.Habilitar(true);
    m_validar.forma->setCursor(Qt::ArrowCursor);
    m_validar.rotulo->setCursor(Qt::ArrowCursor);
}

// The disabled fill stays in place because the hover callback checks Habilitado() before painting;
// HabilitarValidar() restores the active one.
void TPaginaBackup::DesabilitarValidar()
{
    m_validar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_validar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_validar.Habilitar(false);
}
