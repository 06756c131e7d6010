#include "ProcessosEXE.h"

#include "Aplicacao.h"
#include "download/AmbienteZentraWeb.h"
#include "platform/Plataforma.h"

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

bool TExistemVariosProcessosEXEs::Verificar(const QString& ProcessName, bool ANameParcial, bool ACheckAllUsers)
{
    const QString usuarioAtual = ACheckAllUsers ? QString() : TFindProcess::GetCurrentUserNameWindows().trimmed();
    const QString procurado = ProcessName.toUpper();
    int encontrados = 0;
    for (const Plataforma::Processo& processo : Plataforma::ListarProcessos()) {
        const QString nome = QString::fromStdString(processo.arquivo).toUpper();
        const bool nomeConfere = ANameParcial ? nome.contains(procurado) : nome == procurado;
        if (!nomeConfere) {
            continue;
        }
        if (!ACheckAllUsers) {
            QString dono;
            if (!TFindProcess::GetProcessUserName(processo.id, dono) ||
                dono.compare(usuarioAtual, Qt::CaseInsensitive) != 0) {
                continue;
            }
        }
        ++encontrados;
    }
    qCDebug(lcInstancia) << "processos" << ProcessName << "encontrados:" << encontrados;
    return encontrados > 1;
}

bool TVarreduraDeInstancias::Executar()
{
    if (TAmbienteZentraWeb::Validar() &&
        (!TExistemVariosProcessosEXEs::Verificar(QString::fromUtf16(TAplicacao::kNomeDoPrograma), false, false) ||
         Plataforma::JanelaDeLoginDeInstanciaVisivel())) {
        return false;
    }
    const bool encontrada = Plataforma::PedirExibicaoAOutraInstancia(TAplicacao::Diretorio().toStdString());
    qCDebug(lcInstancia) << "outra instância da mesma pasta:" << encontrada;
    return encontrada;
}
