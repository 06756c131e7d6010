/*
 * Builds and updates the table of a customer's modules. CarregarSistemasDoCliente fills it from
 * the contract and the installed versions; AplicarVersoes then adds the published versions and
 * marks the outdated modules, and the queries derive their lists from those same records. Each
 * AplicarVersoes call overwrites the modules it names, so where two lists share a module the one
 * applied last wins.
 */
#include "Instalacoes.h"

#include "formatos/ListaDoModulo.h"
#include "support/FormatosRegionais.h"

QString TTabelaInstalacoes::Cortar(const QString& texto, int tamanho) { return texto.left(tamanho); }

// Texts are cut on entry, so LocalizarSigla and LocalizarNome compare against the cut form: a
// 25-character code is stored as its first 20 and no longer matches its full text.
void TTabelaInstalacoes::Adicionar(TRegistroInstalacao r)
{
    r.SiglaSistema = Cortar(r.SiglaSistema);
    r.NomeSistema = Cortar(r.NomeSistema);
    r.DataLiberacao = Cortar(r.DataLiberacao);
    r.VersaoCliente = Cortar(r.VersaoCliente);
    r.VersaoServidor = Cortar(r.VersaoServidor);
    r.VersaoEspecifica = Cortar(r.VersaoEspecifica, 1);
    m_registros.push_back(std::move(r));
}

// The pointer leads into the vector: a later Adicionar may reallocate it and Limpar destroys the
// record, so use it before either. With duplicate codes the first record answers.
TRegistroInstalacao* TTabelaInstalacoes::LocalizarSigla(const QString& sigla)
{
    for (auto& r : m_registros) {
        if (r.SiglaSistema == sigla) {
            return &r;
        }
    }
    return nullptr;
}

TRegistroInstalacao* TTabelaInstalacoes::LocalizarNome(const QString& nome)
{
    for (auto& r : m_registros) {
        if (r.NomeSistema == nome) {
            return &r;
        }
    }
    return nullptr;
}

static QString SemBrancos(QString texto)
{
    texto.remove(QLatin1Char(' '));
    return texto;
}

void TTabelaInstalacoes::AplicarVersoes(const TRetornaVersoes& versoes, bool especifica)
{
    for (const RetornaVersoes::TDados& item : versoes.Dados()) {
        // A list may name modules outside the contract; those are skipped, and no record is
        // created for them.
        TRegistroInstalacao* r = LocalizarSigla(item.Modulo);
        if (r == nullptr) {
            continue;
        }
        r->VersaoServidor = Cortar(item.Versao);
        // The date travels as UTC and is shown as it came, not moved to the local zone; the zero
        // date is what an empty "datapub" reads as.
        r->DataLiberacao = Cortar(TFormatosRegionais::DataHora(item.Datapub.isValid() ? item.Datapub
                                                                                      : QDateTime(QDate(1899, 12, 30), QTime(0, 0))));
        // Runs after VersaoServidor is set, since it compares against the new value. An installed
        // version of "-", even with spaces around it, leaves the module unmarked whatever is
        // published. The result replaces an earlier choice, including one the user made.
        r->Baixar = SemBrancos(r->VersaoCliente) != QStringLiteral("-") &&
                    TComparacaoDeVersoes::Menor(r->VersaoCliente, r->VersaoServidor);
        r->VersaoEspecifica = especifica ? QStringLiteral("S") : QStringLiteral("N");
    }
}

QHash<QString, QString> TTabelaInstalacoes::VersoesPublicadas() const
{
    QHash<QString, QString> versoes;
    for (const auto& r : m_registros) {
        // The first non-empty version of a repeated code is kept; without the contains check,
        // insert would replace it with a later one.
        if (!r.VersaoServidor.isEmpty() && !versoes.contains(r.SiglaSistema)) {
            versoes.insert(r.SiglaSistema, r.VersaoServidor);
        }
    }
    return versoes;
}

QStringList TTabelaInstalacoes::ModulosSelecionados() const
{
    QStringList linhas;
    for (const auto& r : m_registros) {
        if (r.Marcado()) {
            // A marked "ABC" from the customer's own list gives "ABC=S"; one marked before any
            // list was applied gives "ABC=".
            linhas << r.SiglaSistema + QLatin1Char('=') + r.VersaoEspecifica;
        }
    }
    return linhas;
}

QStringList TTabelaInstalacoes::SistemasAtualizados() const
{
    QStringList siglas;
    for (const auto& r : m_registros) {
        // Compares the texts, not the numbers: "1.2" and "1.2.0" differ here.
        if (r.VersaoCliente == r.VersaoServidor) {
            siglas << r.SiglaSistema;
        }
    }
    return siglas;
}

TTabelaInstalacoes CarregarSistemasDoCliente(const AutenticacaoRetornoJson::TDados& cliente, bool ambienteZentra,
                                             const std::function<QString(const QString&)>& versaoInstalada)
{
    TTabelaInstalacoes tabela;
    for (const AutenticacaoRetornoJson::TProdutos& produto : cliente.Produtos()) {
        if (ambienteZentra && produto.Codigo.contains(QStringLiteral("BX"))) {
            continue;
        }
        // The code becomes part of file names in the application folder.
        if (!TListaDoModulo::NomeSimples(produto.Codigo)) {
            continue;
        }
        TRegistroInstalacao registro;
        registro.SiglaSistema = produto.Codigo;
        registro.NomeSistema = produto.Descricao;
        // Asked after the name check above, so the callback receives no code that was refused as
        // part of a file name.
        registro.VersaoCliente = versaoInstalada(produto.Codigo);
        tabela.Adicionar(std::move(registro));
    }
    return tabela;
}
