#pragma once

#include "Elementos.h"
#include "instalacoes/Instalacoes.h"

#include <QFuture>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class TGradeInstalacoes;
class TProgressoCoalescido;
class TIndicadorCarregando;
class TModeloInstalacoes;

// The "Instalações" page: the grid SGINSTALACOES over its busy indicator, and the bottom bar
// with the download progress, "Selecionar todos", "Recarregar lista" and "Baixar agora". It owns
// the installations table and the two version lists it was built from.
class TPaginaInstalacoes : public QWidget
{
    Q_OBJECT

public:
    TPaginaInstalacoes(QWidget* pai, TJanelaDasPaginas janela, std::shared_ptr<const TAutenticacaoRetorno> cliente);

    void CarregarDadosEmThread();

    // "Baixar agora": the slow-update question, then the run.
    void BaixarAgora();
    // False when the user declined the question about slow updates.
    bool ConfirmarAtualizacaoDemorada();
    void BaixarArquivosEmThread();
    bool Baixando() const { return m_baixando; }
    // The program ends when the run under way does; the user is told so once.
    void EncerrarAoConcluir();
    QStringList ModulosSelecionados() const { return MT_INSTALACOES.ModulosSelecionados(); }
    QStringList SistemasAtualizados() const { return MT_INSTALACOES.SistemasAtualizados(); }
    void MarcarDesmarcarModulo(int linha);
    void AbrirSistema(int linha);

    const TTabelaInstalacoes& Tabela() const { return MT_INSTALACOES; }
    // For pictures of the window: the grid as a load would leave it with this table.
    void MostrarTabela(const TTabelaInstalacoes& tabela);
    TModeloInstalacoes* Modelo() const { return m_modelo; }
    bool Indisponivel() const { return FIndisponivel; }
    bool CarregandoDados() const { return m_carregando; }

    void DefinirCor(const QColor& cor);
    void HabilitarBaixar();
    void DesabilitarBaixar();
    void HabilitarRecarregar();
    void DesabilitarRecarregar();
    bool BaixarHabilitado() const { return m_baixar.Habilitado(); }
    bool RecarregarHabilitado() const { return m_recarregar.Habilitado(); }

signals:
    // A load starts (true) or ends (false); the window keeps its other actions in step.
    void Carregando(bool carregando);
    // The load reached the point where the grids get their columns.
    void ColunasConfiguradas();
    void CargaConcluida();
    void RecarregarSolicitado();
    void DetalhesSolicitados(int linha);
    // A run starts (true) or ends (false).
    void ExecucaoAlterada(bool baixando);
    // The run asks for the history to be read again.
    void HistoricoAlterado();

private:
    void SelecionarTodos(bool marcado);
    void Postar(std::function<void()> alteracao);
    void Aguardar(const QFuture<void>& tarefa);

    TJanelaDasPaginas m_janela;
    std::shared_ptr<const TAutenticacaoRetorno> FDadosCliente;
    bool FIndisponivel = false;
    std::shared_ptr<TRetornaVersoes> FVersoes;
    std::shared_ptr<TRetornaVersoes> FVersoesEspecificas;
    TTabelaInstalacoes MT_INSTALACOES;

    TModeloInstalacoes* m_modelo = nullptr;
    TGradeInstalacoes* SGINSTALACOES = nullptr;
    TIndicadorCarregando* LD_PROGRESS = nullptr;
    QCheckBox* CHK_SELECIONARTODOS = nullptr;
    QLabel* LB_PRDOWNLOAD = nullptr;
    QProgressBar* PG_BAIXAARQUIVO = nullptr;
    QLabel* LB_CONTADOR = nullptr;
    QLabel* LB_NOMEARQUIVO = nullptr;
    TProgressoCoalescido* m_progresso = nullptr;
    TBotaoDesenhado m_baixar;
    TBotaoDesenhado m_recarregar;
    bool m_carregando = false;
    bool m_baixando = false;
    bool m_encerrarAoConcluir = false;
};
