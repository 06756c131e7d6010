#pragma once

#include "Elementos.h"
#include "instalacoes/Instalacoes.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;
class TModeloInstalacoes;
class TPaginaBackup;
class TPaginaHistorico;
class TPaginaInstalacoes;
class TPaginaMeusDados;
class TPaginaNovidades;

namespace TTextosPrincipal {
inline constexpr auto kTitulo = u"Orbitel";
inline constexpr auto kEmpresa = TMarca::kEmpresa;
inline constexpr auto kSigla = TMarca::kSigla;
} // namespace TTextosPrincipal

// The main window's frame: banner, "Sair", the drawn tab buttons and the stack of the five pages,
// each its own class that owns its controls and its load; and the order of the first activation.
// It never owns the customer record: the login window and this window share it.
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
    // The login window's tray shows a notice through this; false when there is no tray.
    std::function<bool(const QString&)> AoAvisarNaBandeja;

    // The show-yourself request of a second start.
    void MostrarJanela();

    void CarregarDadosEmThread();
    void BaixarAgora();
    void CarregarHistoricoEmThread();
    QStringList ModulosSelecionados() const;
    QStringList SistemasAtualizados() const;
    void SelecionarAba(QWidget* pagina);
    void SetarAbaNotificacao();

    TPaginaInstalacoes* PaginaInstalacoes() const { return m_paginaInstalacoes; }
    TPaginaHistorico* PaginaHistorico() const { return m_paginaHistorico; }
    TPaginaBackup* PaginaBackup() const { return m_paginaBackup; }
    const TTabelaInstalacoes& Tabela() const;
    TModeloInstalacoes* Modelo() const;
    bool Indisponivel() const;
    bool CarregandoDados() const;

    // For pictures of the window in a given state: its first activation loads nothing.
    void DispensarPrimeiraAtivacao() { m_ativada = true; }

    // While a download run is under way: shows the window, tells the user the program will end
    // when the run does, arranges that, and answers true. False when no run is under way.
    bool EncerrarAoConcluirExecucao();

    // Frees the window once no task or wait of it is running any more (a log-off).
    void Liberar();
    bool Ocupada() const { return m_ocupacao > 0; }

    void ConfigurarBackup();

    // The new-version notice: the table is read on a worker task, the window shown here.
    void MostrarNotificacoesDosSistemasEmThread();
    // The notice's button: the window shown on "Instalações".
    void AbrirInstalacoesPelaNotificacao();

    // "Validar": the confirmation, the repair of the installation folder on a worker task and
    // the closing box. Never alongside a load, a download run, a backup or a self-update.
    void ValidarAmbiente();
    bool Validando() const { return m_validando; }

    // The "Detalhes" link of a grid row: the module's release notes on "O que há de novo".
    void MostrarDetalhesVersao(int linha);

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
    void AplicarMarca();
    void CarregarVersaoDoSistema();
    void CriarAbas();
    void CriarBotaoAba(int indice, QWidget* pagina);
    void CriarRodapeAbas();
    void AbrirAbaDoBotao(const QString& nomeDoControle);
    void DestacarBotaoAba(const QString& nomeDoControle);
    void LimparDestaqueAbas();
    void AtivarPagina(QWidget* pagina, bool notificar);
    void AoMudarDePagina(int indice);
    void PrimeiraAtivacao();
    void Sair();
    void Aguardar(const QFuture<void>& tarefa);
    TJanelaDasPaginas Servicos();
    // "Validar" enabled exactly when nothing it must not run beside is under way.
    bool PodeValidar() const;
    void AtualizarValidar();

    std::shared_ptr<const TAutenticacaoRetorno> FDadosCliente;
    QString FSiglaEmpresa;

    TPaginaInstalacoes* m_paginaInstalacoes = nullptr;
    TPaginaNovidades* m_paginaNovidades = nullptr;
    TPaginaHistorico* m_paginaHistorico = nullptr;
    TPaginaMeusDados* m_paginaMeusDados = nullptr;
    TPaginaBackup* m_paginaBackup = nullptr;
    QStackedWidget* PC_ATUALIZACOES = nullptr;
    QWidget* PN_ABASINST = nullptr;
    QLabel* LB_VERSAO = nullptr;
    TBotaoDesenhado m_sair;
    std::vector<QWidget*> m_paginas;

    bool m_ativada = false;
    bool m_liberar = false;
    bool m_carregandoLista = false;
    bool m_validando = false;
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
