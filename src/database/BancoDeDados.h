#pragma once

#include <QString>

#include <cstdint>
#include <functional>

enum class TTipoSuportadoBancoDeDados : std::uint8_t { tsFirebird, tsSQLServer };

namespace TTextosBancoDeDados {
inline constexpr auto kChaveInstancias = u"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
inline constexpr auto kChaveInstancias32 = u"SOFTWARE\\WOW6432Node\\Firebird Project\\Firebird Server\\Instances";
inline constexpr auto kValorInstancia = u"DefaultInstance";
inline constexpr auto kInstaladorPadrao = u"Ferramentas\\3.0.4.33054_0_Win32.exe";
inline constexpr auto kControleDoServico = u"instsvc.exe";
inline constexpr auto kVersao30 = u"3_0";
} // namespace TTextosBancoDeDados

// What installing the database server asks of the machine. The real one reads the registry
// through the platform layer; tests give the registry values of the cases they need.
struct TMaquinaDoBancoDeDados
{
    // The "DefaultInstance" text of a key under the local machine; empty when absent.
    std::function<QString(const QString& chave)> LerInstanciaPadrao;
    std::function<bool()> IsWindows64;

    static TMaquinaDoBancoDeDados Real();
};

class TBancoDeDados
{
public:
    TBancoDeDados() = delete;
    // Makes sure the local server is Firebird 3.0 and started. False for SQL Server, and on any
    // error; the caller ignores the result.
    static bool Instalar(TTipoSuportadoBancoDeDados ATipoDeBancoDeDados, const QString& AInstalador);

    // The machine the operation works on; tests replace it.
    static TMaquinaDoBancoDeDados& Maquina();
};

class TBancoDeDadosFirebird
{
public:
    explicit TBancoDeDadosFirebird(TMaquinaDoBancoDeDados maquina = TBancoDeDados::Maquina());

    bool Processar(const QString& ACaminhoDoInstalador, const QString& AVersao);
    void InstalarFirebird30();
    void IniciarExecucao();
    void PararExecucao();
    QString DiretorioInstalacao();
    QString ObtemCaminhoDoInstaladorVersao30() const;

    // The installer's switches for an administrator password, as the installer expects them.
    static QString ArgumentosDoInstalador(const QString& senha);

private:
    QString LerChave(const QString& chave) const;
    void ExecutarServico(const QString& comando);

    TMaquinaDoBancoDeDados m_maquina;
    QString FCaminhoDoInstalador;
};
