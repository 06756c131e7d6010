#include "PaginaBackup.h"

#include "support/Cores.h"
#include "support/Mensagens.h"

#include <QGroupBox>
#include <QLabel>

using namespace TElementosDaJanela;

TPaginaBackup::TPaginaBackup(QWidget* pai) : QWidget(pai)
{
    auto* grupo = new QGroupBox(QStringLiteral(" Meu ambiente: "), this);
    grupo->setObjectName(QStringLiteral("GB_MEUAMBIENTE"));
    grupo->setGeometry(16, 300, 762, 140);
    auto* explicacao = new QLabel(
        QStringLiteral("Esta função faz uma verificação completa na sua pasta de instalação, corrigindo arquivos corrompidos, "
                       "desatualizados ou que impedem a inicialização do sistema."),
        grupo);
    explicacao->setWordWrap(true);
    explicacao->setGeometry(14, 24, 560, 44);
    auto* nota = new QLabel(QStringLiteral("* A verificação não corrige ou atualiza os módulos (.exe) dos sistemas."), grupo);
    nota->setGeometry(14, 74, 560, 18);
    QFont italico = nota->font();
    italico.setItalic(true);
    nota->setFont(italico);
    m_validar = CriarBotao(grupo, QStringLiteral("Shape5"), QStringLiteral("LB_ValidarAmbiente"), QStringLiteral("Validar"),
                           QRect(600, 40, 140, 32));
    CorDoTexto(m_validar.rotulo, Qt::white);
    m_validar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_validar.Conectar(this, [this] {
        if (ShowMessageBox(QString::fromUtf16(TTextosBackup::kConfirmaValidar), QString::fromUtf16(kTituloPadrao),
                           TTipoMensagem::Confirmacao) == TResposta::Sim) {
            emit ValidarSolicitado();
        }
    }, [this](bool dentro) {
        if (m_validar.Habilitado()) {
            m_validar.forma->DefinirPreenchimento(dentro ? Cor(TCores::kDestaque) : TCores::Marca());
        }
    });
    HabilitarValidar();
    LD_PROGRESSAMBIENTE = new TIndicadorCarregando(grupo);
    LD_PROGRESSAMBIENTE->setObjectName(QStringLiteral("LD_PROGRESSAMBIENTE"));
    LD_PROGRESSAMBIENTE->setGeometry(580, 80, 180, 56);
}

void TPaginaBackup::DefinirCor(const QColor& cor)
{
    LD_PROGRESSAMBIENTE->DefinirCor(cor);
    m_validar.forma->DefinirPreenchimento(cor);
}

void TPaginaBackup::HabilitarValidar()
{
    m_validar.forma->DefinirPreenchimento(TCores::Marca());
    m_validar.Habilitar(true);
    m_validar.forma->setCursor(Qt::ArrowCursor);
    m_validar.rotulo->setCursor(Qt::ArrowCursor);
}

void TPaginaBackup::DesabilitarValidar()
{
    m_validar.forma->DefinirPreenchimento(Cor(TCores::kDesabilitado));
    m_validar.forma->DefinirContorno(Cor(TCores::kContorno));
    m_validar.Habilitar(false);
}
