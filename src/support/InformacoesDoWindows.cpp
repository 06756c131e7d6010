#include "InformacoesDoWindows.h"

#include "escrita/Excecoes.h"
#include "Pastas.h"
#include "platform/Plataforma.h"

#include <QFile>

QString TInformacoesDoWindows::TipoDrive(const QString& Drive)
{
    using namespace TTextosDoWindows;
    // Code 3, for example, gives "Disco fixo"; a code outside 0 to 6 gives "Erro" instead of
    // raising.
    switch (Plataforma::TipoDoDrive(Drive.toStdString())) {
    case 0: return QString::fromUtf16(kIndeterminado);
    case 1: return QString::fromUtf16(kNaoExiste);
    case 2: return QString::fromUtf16(kRemovivel);
    case 3: return QString::fromUtf16(kFixo);
    case 4: return QString::fromUtf16(kRede);
    case 5: return QString::fromUtf16(kCdRom);
    case 6: return QString::fromUtf16(kRamDisk);
    default: return QString::fromUtf16(kErro);
    }
}

bool TInformacoesDoWindows::IsWindows64() { return Plataforma::IsWindows64(); }

void TInformacoesDoWindows::AddApplicationToFirewall(const QString& EntryName, const QString& ApplicationPathAndExe)
{
    std::string erro;
    // The platform call reports failure by returning false and leaving its text in `erro`, which
    // becomes the exception's message.
    if (!Plataforma::AdicionarAoFirewall(EntryName.toStdString(), ApplicationPathAndExe.toStdString(), erro)) {
        throw EErro(QString::fromStdString(erro));
    }
}

bool RunAndWait(const QString& APrograma, const QString& AParametros, quint16 AMostrarJanela)
{
    return Plataforma::IniciarEAguardar(APrograma.toStdString(), AParametros.toStdString(), AMostrarJanela);
}

void InstalarCapicom()
{
    const QString pasta = TPastas::Aplicacao();
    // The folder already ends in a slash, so the script name is appended directly.
    const QString script = pasta + QString::fromUtf16(TInformacoesDoWindows::IsWindows64() ? TTextosDoWindows::kScriptCapicom64
                                                                                           : TTextosDoWindows::kScriptCapicom);
    if (!QFile::exists(script)) {
        return;
    }
    RunAndWait(script, QString(), 0);
}

QString TRetornaNomeComputador::Retornar() { return QString::fromStdString(Plataforma::NomeDoComputador()); }
