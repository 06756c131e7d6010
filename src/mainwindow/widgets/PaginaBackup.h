#pragma once

#include "Elementos.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class TIndicadorCarregando;
class TRotinaDeBackup;

namespace TTextosBackup {
inline constexpr auto kConfirmaValidar = u"Confirma iniciar a verificação do seu ambiente?";
inline constexpr auto kVerificacaoConcluida = u"Verificação concluída!";
inline constexpr auto kTituloDaPagina = u"Backup do banco de dados";
inline constexpr auto kUltimoBackup = u"Último backup concluído: %1";
inline constexpr auto kNenhumBackup = u"Último backup concluído: nenhum";
inline constexpr auto kUltimaFalha = u"Última falha em %1: %2";
inline constexpr auto kGrupoDaCopia = u" Cópia em outro local: ";
inline constexpr auto kEscolherPastaDaCopia = u"Pasta da cópia em outro local";
inline constexpr auto kUltimaCopia = u"Última cópia em outro local: %1";
inline constexpr auto kNenhumaCopia = u"Última cópia em outro local: nenhuma";
inline constexpr auto kFalhaDaCopia = u"Última falha da cópia em outro local em %1: %2";
inline constexpr auto kNenhumTeste = u"Último teste de restauração: nenhum";
inline constexpr auto kTesteAprovadoEm = u"Último teste de restauração em %1: aprovado. %2";
inline constexpr auto kTesteReprovadoEm = u"Último teste de restauração em %1: falhou. %2";
} // namespace TTextosBackup

// Up and down arrows beside an edit that accepts any text: they step the number in it within
// their limits, starting from their own position when the text is not a number.
class TSetasAcimaAbaixo : public QWidget
{
    Q_OBJECT

public:
    TSetasAcimaAbaixo(QLineEdit* associado, int minimo, int maximo, QWidget* pai);

    int Posicao() const { return m_posicao; }
    // Shows the position, within the limits, in the edit.
    void DefinirPosicao(int posicao);
    void Passo(int passo);

private:
    QLineEdit* m_associado;
    int m_minimo;
    int m_maximo;
    int m_posicao;
};

// The "Backup" page: the backup settings, the state of the last backups, and the group
// " Meu ambiente: " with "Validar". The schedule itself lives in TRotinaDeBackup.
class TPaginaBackup : public QWidget
{
    Q_OBJECT

public:
    explicit TPaginaBackup(QWidget* pai);

    void DefinirCor(const QColor& cor);
    void HabilitarValidar();
    void DesabilitarValidar();
    // While the environment is checked the busy indicator stands where "Validar" was.
    void MostrarValidacao(bool emAndamento);

    // The first activation: folder, number of days, timer.
    void CarregarConfigBackup();
    void LB_SalvarConfigBackupClick();
    // Fills the lines of the last success and the last failure from the state file.
    void AtualizarSituacao();
    TRotinaDeBackup& Rotina() const { return *m_rotina; }

    // Given by the window: puts a notice in the tray; false when there is no tray.
    std::function<bool(const QString&)> AvisarNaBandeja;
    // The folder dialog of "Escolher..." (tests answer in its place); empty when cancelled.
    std::function<QString(const QString& atual)> EscolherPasta;

    void EscolherPastaDaCopia();
    void DesativarCopia();
    void TestarRestauracao();

signals:
    // "Validar" was pressed; the window asks for the confirmation.
    void ValidarSolicitado();

private:
    void MontarBackup();
    void MontarCopiaETeste(const QFont& negrito);
    void AtualizarBotaoTestar();

    TBotaoDesenhado m_validar;
    TBotaoDesenhado m_salvar;
    TBotaoDesenhado m_escolherCopia;
    TBotaoDesenhado m_desativarCopia;
    TBotaoDesenhado m_testar;
    QLineEdit* ED_CAMINHOCOPIA = nullptr;
    QLabel* LB_COPIABACKUP = nullptr;
    QLabel* LB_TESTEBACKUP = nullptr;
    TIndicadorCarregando* LD_PROGRESSAMBIENTE = nullptr;
    QLineEdit* ED_CAMINHOBACKUP = nullptr;
    QLineEdit* E_QTDE_COPIAS_BACKUP = nullptr;
    TSetasAcimaAbaixo* UpDown1 = nullptr;
    QLabel* LB_ULTIMOBACKUP = nullptr;
    QLabel* LB_FALHABACKUP = nullptr;
    QLabel* LB_ATRASOBACKUP = nullptr;
    TRotinaDeBackup* m_rotina = nullptr;
};
