#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace TTextosInstalacao {
inline constexpr auto kSistemasAbertos = u"Você possui sistemas abertos.\r\nFeche todos os sistemas antes de iniciar a instalação.";
inline constexpr auto kErroSistemasAbertos = u"Erro de sistemas em aberto";
inline constexpr auto kPrefixoDaJanela = u"Vantora ";
inline constexpr auto kDiscoFixo = u"Disco fixo";
} // namespace TTextosInstalacao

// What the installation step asks of the machine; tests give their own.
struct TMaquinaDaInstalacao
{
    // Full paths of the executables of the maker's programs that are open in `pasta` (the
    // application folder, with its trailing separator): on Windows, those owning a resizable
    // window whose caption starts with the brand and a blank; elsewhere, the current user's
    // processes whose executable lies in that folder.
    std::function<QStringList(const QString& pasta)> ProgramasAbertos;
    // The database server installation, run on ordinary customer machines. It lives with the
    // database code, which builds on this library, so whoever composes a run hands it in.
    std::function<void()> InstalarBancoDeDados;

    static TMaquinaDaInstalacao Real(std::function<void()> instalarBancoDeDados);
};

// Puts a finished download in place: refuses while a program of the run is open, records the
// history, copies the downloaded tree over the application folder, runs the installers and
// deletes the download folder. Runs on the download task. Raises EErro; the run reports it.
class TEtapaDeInstalacao
{
public:
    TEtapaDeInstalacao(QString pastaTemp, QStringList modulos, TMaquinaDaInstalacao maquina);

    void Executar();

    void VerificarSistemasAbertos();
    void RegistrarHistorico();
    void CopiarArquivosBaixados();
    void ExecutarInstaladores();
    void ApagarPastaTemporaria();

    // The open programs that belong to the run: application folder + code + ".exe", case ignored.
    QStringList SistemasAbertosDaExecucao() const;

private:
    QString FPastaTemp;
    QStringList m_modulos;
    TMaquinaDaInstalacao m_maquina;
};
