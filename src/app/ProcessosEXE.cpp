/*
 * Finds other running instances in two ways: by counting processes with the same name and owner,
 * and by asking an instance of the same folder to show itself. Verificar filters the process list
 * by name, then folder, then owner, and reports true from the second match on. Executar uses that
 * count only in the Zentra web environment, to decide whether asking is worthwhile.
 */
#include "ProcessosEXE.h"

#include "Aplicacao.h"
#include "download/AmbienteZentraWeb.h"
#include "platform/Plataforma.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstancia, "orbitel.instancia", QtInfoMsg)

QString TFindProcess::GetCurrentUserNameWindows() { return QString::fromStdString(Plataforma::UsuarioAtual()); }

bool TFindProcess::GetProcessUserName(quint32 ProcessID, QString& UserName)
{
    std::string usuario;
    const bool ok = Plataforma::DonoDoProcesso(ProcessID, usuario);
    UserName = ok ? QString::fromStdString(usuario) : QString();
    return ok;
}

namespace {

// Folders compared as the window scan compares them: ignoring case, the kind of separator and a
// trailing one.
QString FormaDaPasta(const QString& pasta)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(pasta)).toLower();
}

bool ExecutavelNaPasta(quint32 processo, const QString& pasta)
{
    // `pasta` must already have gone through FormaDaPasta. A process with an empty executable path
    // is taken as outside the folder, so Verificar does not leave it out on this ground.
    const QString executavel = QString::fromStdString(Plataforma::CaminhoDoExecutavel(processo));
    return !executavel.isEmpty() && FormaDaPasta(QFileInfo(QDir::fromNativeSeparators(executavel)).path()) == pasta;
}

} // namespace

bool TExistemVariosProcessosEXEs::Verificar(const QString& ProcessName, bool ANameParcial, bool ACheckAllUsers,
                                            const QString& APastaPropria)
{
    const QString usuarioAtual = ACheckAllUsers ? QString() : TFindProcess::GetCurrentUserNameWindows().trimmed();
    const QString procurado = ProcessName.toUpper();
    const QString pastaPropria = APastaPropria.isEmpty() ? QString() : FormaDaPasta(APastaPropria);
    const quint32 proprio = Plataforma::IdDoProcessoAtual();
    int encontrados = 0;
    for (const Plataforma::Processo& processo : Plataforma::ListarProcessos()) {
        const QString nome = QString::fromStdString(processo.arquivo).toUpper();
        const bool nomeConfere = ANameParcial ? nome.contains(procurado) : nome == procurado;
        if (!nomeConfere) {
            continue;
        }
        // This process is exempt from the folder filter: its own executable may lie in that
        // folder, yet it still has to count as one.
        if (!pastaPropria.isEmpty() && processo.id != proprio && ExecutavelNaPasta(processo.id, pastaPropria)) {
            continue;
        }
        if (!ACheckAllUsers) {
            QString dono;
            // A process whose owner cannot be read is not counted as the current user's.
            if (!TFindProcess::GetProcessUserName(processo.id, dono) ||
                dono.compare(usuarioAtual, Qt::CaseInsensitive) != 0) {
                continue;
            }
        }
        ++encontrados;
    }
    qCDebug(lcInstancia) << "processos" << ProcessName << "encontrados:" << encontrados;
    // This process is normally one of the matches, so a count of 1 means it is alone and 2 means
    // another instance exists.
    return encontrados > 1;
}

bool TVarreduraDeInstancias::Executar()
{
    // In the web environment nothing is asked when no second process runs or when an instance's
    // login window is already visible; this start then goes on.
    if (TAmbienteZentraWeb::Validar() &&
        (!TExistemVariosProcessosEXEs::Verificar(QString::fromUtf16(TAplicacao::kNomeDoPrograma), false, false) ||
         Plataforma::JanelaDeLoginDeInstanciaVisivel())) {
        return false;
    }
    const bool encontrada = Plataforma::PedirExibicaoAOutraInstancia(TAplicacao::Diretorio().toStdString());
    qCDebug(lcInstancia) << "outra instância da mesma pasta:" << encontrada;
    return encontrada;
}
