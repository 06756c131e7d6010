#pragma once

#include "support/ComparacaoDeVersoes.h"
#include "webservices/Mensagens.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The product line the program works as: the maker's name for the version lists, the brand code
// for the sign-in and the repository's file lists.
namespace TMarca {
inline constexpr auto kEmpresa = u"Vantora";
inline constexpr auto kSigla = u"VT";
} // namespace TMarca

// One module of the customer's contract, as the installations table keeps it.
struct TRegistroInstalacao
{
    static constexpr int kTamanho = 20;

    QString SiglaSistema;
    QString NomeSistema;
    QString DataLiberacao;
    QString VersaoCliente;
    QString VersaoServidor;
    std::optional<bool> Baixar; // null until a version list sets it; reads as false
    QString VersaoEspecifica;   // "N", "S" or empty

    bool Marcado() const { return Baixar.value_or(false); }
};


// MT_INSTALACOES: the records in insertion order; texts longer than their field are cut.
class TTabelaInstalacoes
{
public:
    static QString Cortar(const QString& texto, int tamanho = TRegistroInstalacao::kTamanho);

    void Limpar() { m_registros.clear(); }
    void Adicionar(TRegistroInstalacao registro);
    std::vector<TRegistroInstalacao>& Registros() { return m_registros; }
    const std::vector<TRegistroInstalacao>& Registros() const { return m_registros; }
    TRegistroInstalacao* LocalizarSigla(const QString& sigla);
    TRegistroInstalacao* LocalizarNome(const QString& nome);

    // Applies a version list: the published version, its date, the automatic pre-selection
    // and where the version came from ("N" general list, "S" the customer's own).
    void AplicarVersoes(const TRetornaVersoes& versoes, bool especifica);

    // code=flag lines of the marked modules, in table order.
    QStringList ModulosSelecionados() const;
    // The codes whose installed version equals the published one exactly.
    QStringList SistemasAtualizados() const;
    // Code -> published version, for the codes that have one: what a run must install.
    QHash<QString, QString> VersoesPublicadas() const;

private:
    std::vector<TRegistroInstalacao> m_registros;
};

// One record per product of the customer, with the installed version of its executable.
// Inside the Zentra web environment, products whose code contains "BX" are left out.
TTabelaInstalacoes CarregarSistemasDoCliente(const AutenticacaoRetornoJson::TDados& cliente, bool ambienteZentra,
                                             const std::function<QString(const QString&)>& versaoInstalada);
