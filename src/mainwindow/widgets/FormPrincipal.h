#pragma once

#include "mainwindow/Instalacoes.h"
#include "support/widgets/Desenhados.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTableWidget;
class QTextBrowser;
class TGradeInstalacoes;
class TPaginaHistorico;
class TModeloInstalacoes;

namespace TTextosPrincipal {
inline constexpr auto kTitulo = u"Orbitel";
inline constexpr auto kDicaNovidades =
    u"Para ver as alterações da nova versão, selecione um sistema na aba 'Instalações' clicando em 'detalhes'.";
inline constexpr auto kConfirmaValidar = u"Confirma iniciar a verificação do seu ambiente?";
inline constexpr auto kEmpresa = u"Vantora";
inline constexpr auto kSigla = u"VT";
} // namespace TTextosPrincipal

// The main window: banner, five pages behind drawn tab buttons, the installations grid. It never
// owns the customer record: the login window and this window share it.
class TFORM_PRINCIPAL : public QWidget
{
    Q_OBJECT

public:
    TFORM_PRINCIPAL(QWidget* AOwner, std::shared_ptr<const TAutenticacaoRetorno> ADadosCliente);
    ~TFORM_PRINCIPAL() override;

    // Opens a file through the desktop; replaceable so tests can see what would be started.
    static std::function<bool(const QString&)> AbridorDeArquivos;

    // "Sair" asks the login window to log off through this.
    std::function<void()> AoSolicitarLogoff;

    // The show-yourself request of a second start.
    void MostrarJanela();

    void CarregarDadosEmThread();
    void CarregarHistoricoEmThread();
    TPaginaHistorico* PaginaHistorico() const { return m_paginaHistorico; }
    QStringList ModulosSelecionados() const { return MT_INSTALACOES.ModulosSelecionados(); }
    QStringList SistemasAtualizados() const { return MT_INSTALACOES.SistemasAtualizados(); }
    void MarcarDesmarcarModulo(int linha);
    void AbrirSistema(int linha);
    void SelecionarAba(QWidget* pagina);
    void SetarAbaNotificacao();

    const TTabelaInstalacoes& Tabela() const { return MT_INSTALACOES; }
    TModeloInstalacoes* Modelo() const { return m_modelo; }
    bool Indisponivel() const { return FIndisponivel; }
    bool CarregandoDados() const { return m_carregando; }

    // For pictures of the window in a given state: its first activation loads nothing.
    void DispensarPrimeiraAtivacao() { m_ativada = true; }

    // Frees the window once no task or wait of it is running any more (a log-off).
    void Liberar();
    bool Ocupada() const { return m_ocupacao > 0; }

    // Operations of subsystems that fill them in later; they do nothing yet.
    void ConfigurarBackup() {}
    void MostrarNotificacoesDosSistemasEmThread() {}
    void MostrarDetalhesVersao(int /*linha*/) {}
    void BaixarAgora() {}
    void ValidarAmbiente() {}

    void HabilitarBaixar();
    void DesabilitarBaixar();
    void HabilitarRecarregar();
    void DesabilitarRecarregar();
    void HabilitarValidar();
    void DesabilitarValidar();

signals:
    void PrimeiraAtivacaoConcluida();
    void CargaConcluida();

protected:
    void closeEvent(QCloseEvent* evento) override;
    void changeEvent(QEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void MontarJanela();
    void MontarPaginaInstalacoes(QWidget* pagina);
    void MontarPaginaNovo(QWidget* pagina);
    void MontarPaginaMeusDados(QWidget* pagina);
    void MontarPaginaBackup(QWidget* pagina);
    void AplicarMarca();
    void CarregarVersaoDoSistema();
    void CarregarDadosDoCliente();
    void CriarAbas();
    void CriarBotaoAba(int indice, QWidget* pagina);
    void CriarRodapeAbas();
    void AbrirAbaDoBotao(const QString& nomeDoControle);
    void DestacarBotaoAba(const QString& nomeDoControle);
    void LimparDestaqueAbas();
    void AtivarPagina(QWidget* pagina, bool notificar);
    void AoMudarDePagina(int indice);
    void PrimeiraAtivacao();
    void SelecionarTodos(bool marcado);
    void Sair();
    void Postar(std::function<void()> alteracao);
    void Aguardar(const QFuture<void>& tarefa);

    std::shared_ptr<const TAutenticacaoRetorno> FDadosCliente;
    bool FIndisponivel = false;
    std::shared_ptr<TRetornaVersoes> FVersoes;
    std::shared_ptr<TRetornaVersoes> FVersoesEspecificas;
    QString FSiglaEmpresa;
    TTabelaInstalacoes MT_INSTALACOES;

    TModeloInstalacoes* m_modelo = nullptr;
    TGradeInstalacoes* SGINSTALACOES = nullptr;
    TIndicadorCarregando* LD_PROGRESS = nullptr;
    TIndicadorCarregando* LD_PROGRESSAMBIENTE = nullptr;
    QStackedWidget* PC_ATUALIZACOES = nullptr;
    QWidget* PN_ABASINST = nullptr;
    QCheckBox* CHK_SELECIONARTODOS = nullptr;
    QLabel* LB_VERSAO = nullptr;
    QLabel* LB_SISTEMA = nullptr;
    QLabel* LB_DATALIBERACAO = nullptr;
    QTextBrowser* RE_DETALHESVERSAO = nullptr;
    TPaginaHistorico* m_paginaHistorico = nullptr;
    TBotaoDesenhado m_baixar;
    TBotaoDesenhado m_recarregar;
    TBotaoDesenhado m_validar;
    TBotaoDesenhado m_sair;
    std::vector<QWidget*> m_paginas;

    bool m_ativada = false;
    bool m_carregando = false;
    bool m_liberar = false;
    int m_ocupacao = 0;
};

// Whether a window must be created anew (TCriaJanela.Criar): neither the main window nor the
// notice window is kept in a registry, so the caller always creates a new one.
class TCriaJanela
{
public:
    TCriaJanela() = delete;
    static bool Criar(QWidget* Janela, const QString& Classe);
};
