/*
 * Gets a local Firebird server installed when the registry does not show the wanted version, then
 * starts its service. Instalar builds a TBancoDeDadosFirebird and hands over to Processar, which
 * compares the registered instance folder with the version text, stops an existing server before
 * running the installer, and ends with a start. Registry and Windows checks go through the
 * functions in TMaquinaDoBancoDeDados, while the installer and service commands run through
 * RunAndWait.
 */
#include "BancoDeDados.h"

#include "database/SenhaDoBancoDeDadosFirebird.h"
#include "platform/Plataforma.h"
#include "support/InformacoesDoWindows.h"
#include "support/Pastas.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

constexpr quint16 kJanelaOculta = 0; // SW_HIDE

QString T(const char16_t* texto) { return QString::fromUtf16(texto); }

} // namespace

TMaquinaDoBancoDeDados TMaquinaDoBancoDeDados::Real()
{
    TMaquinaDoBancoDeDados maquina;
    maquina.LerInstanciaPadrao = [](const QString& chave) {
        std::string texto;
        Plataforma::LerTextoDoRegistroLocal(chave.toStdString(), QString::fromUtf16(TTextosBancoDeDados::kValorInstancia).toStdString(),
                                            texto);
        return QString::fromStdString(texto);
    };
    maquina.IsWindows64 = [] { return TInformacoesDoWindows::IsWindows64(); };
    return maquina;
}

// Returned by reference so that a replacement is seen by servers constructed afterwards; one
// already constructed keeps the copy it took.
TMaquinaDoBancoDeDados& TBancoDeDados::Maquina()
{
    static TMaquinaDoBancoDeDados maquina = TMaquinaDoBancoDeDados::Real();
    return maquina;
}

bool TBancoDeDados::Instalar(TTipoSuportadoBancoDeDados ATipoDeBancoDeDados, const QString& AInstalador)
{
    if (ATipoDeBancoDeDados != TTipoSuportadoBancoDeDados::tsFirebird) {
        return false;
    }
    TBancoDeDadosFirebird firebird;
    return firebird.Processar(AInstalador, T(TTextosBancoDeDados::kVersao30));
}

TBancoDeDadosFirebird::TBancoDeDadosFirebird(TMaquinaDoBancoDeDados maquina) : m_maquina(std::move(maquina)) {}

QString TBancoDeDadosFirebird::LerChave(const QString& chave) const
{
    QString texto = m_maquina.LerInstanciaPadrao(chave);
    // A value read while the installer is still registering the instance can come back empty
    // once; a second read settles it.
    if (texto.isEmpty()) {
        texto = m_maquina.LerInstanciaPadrao(chave);
    }
    return texto;
}

// The plain key wins over the WOW6432Node one. A value of blanks alone counts as absent, but an
// accepted value is returned untrimmed.
QString TBancoDeDadosFirebird::DiretorioInstalacao()
{
    const QString principal = LerChave(T(TTextosBancoDeDados::kChaveInstancias));
    if (!principal.trimmed().isEmpty()) {
        return principal;
    }
    return LerChave(T(TTextosBancoDeDados::kChaveInstancias32));
}

QString TBancoDeDadosFirebird::ObtemCaminhoDoInstaladorVersao30() const
{
    if (!FCaminhoDoInstalador.isEmpty()) {
        return FCaminhoDoInstalador;
    }
    // Qt takes "/" on every system; the text keeps the maker's "\".
    return TPastas::Aplicacao() + T(TTextosBancoDeDados::kInstaladorPadrao).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString TBancoDeDadosFirebird::ArgumentosDoInstalador(const QString& senha)
{
    return QStringLiteral("/VERYSILENT /FORCE /COPYFBCLIENT /NORESTART /SUPPRESSMSGBOXES /SYSDBANAME=\"SYSDBA\" "
                          "/SYSDBAPASSWORD=\"%1\" ")
        .arg(senha);
}

void TBancoDeDadosFirebird::InstalarFirebird30()
{
    // The password travels on the installer's command line because that is the only way the
    // installer takes it; it is never logged.
    RunAndWait(ObtemCaminhoDoInstaladorVersao30(), ArgumentosDoInstalador(TSenhaDoBancoDeDadosFirebird::Obter()), kJanelaOculta);
}

void TBancoDeDadosFirebird::ExecutarServico(const QString& comando)
{
    // An empty instance folder leaves the bare name, which is never started.
    RunAndWait(DiretorioInstalacao() + T(TTextosBancoDeDados::kControleDoServico), comando, kJanelaOculta);
}

void TBancoDeDadosFirebird::IniciarExecucao() { ExecutarServico(QStringLiteral("start")); }

void TBancoDeDadosFirebird::PararExecucao() { ExecutarServico(QStringLiteral("stop")); }

bool TBancoDeDadosFirebird::Processar(const QString& ACaminhoDoInstalador, const QString& AVersao)
{
    // Must be set before InstalarFirebird30, which reads it back; an empty path selects the
    // default installer.
    FCaminhoDoInstalador = ACaminhoDoInstalador;
    try {
        // A 32-bit installer registers under WOW6432Node on 64-bit Windows, so only that key is
        // compared there.
        const QString instalada = LerChave(m_maquina.IsWindows64() ? T(TTextosBancoDeDados::kChaveInstancias32)
                                                                    : T(TTextosBancoDeDados::kChaveInstancias));
        // The version is sought in the folder's name: "Firebird_3_0" contains "3_0" and skips the
        // installer, while an empty value does not and runs it.
        if (!instalada.contains(AVersao)) {
            const QString diretorio = DiretorioInstalacao();
            // The stop command lives in the instance folder, so it is tried only when that folder
            // exists.
            if (!diretorio.isEmpty() && QFileInfo(diretorio).isDir()) {
                PararExecucao();
            }
            InstalarFirebird30();
        }
        // Runs on both paths, and looks the folder up again, so a fresh installation is started
        // from its newly registered place.
        IniciarExecucao();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
