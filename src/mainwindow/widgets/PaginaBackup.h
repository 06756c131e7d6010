#pragma once

#include "Elementos.h"

#include <QWidget>

class TIndicadorCarregando;

namespace TTextosBackup {
inline constexpr auto kConfirmaValidar = u"Confirma iniciar a verificação do seu ambiente?";
} // namespace TTextosBackup

// The "Backup" page: the backup settings and the group " Meu ambiente: " with "Validar".
class TPaginaBackup : public QWidget
{
    Q_OBJECT

public:
    explicit TPaginaBackup(QWidget* pai);

    void DefinirCor(const QColor& cor);
    void HabilitarValidar();
    void DesabilitarValidar();

signals:
    // The user confirmed the environment check.
    void ValidarSolicitado();

private:
    TBotaoDesenhado m_validar;
    TIndicadorCarregando* LD_PROGRESSAMBIENTE = nullptr;
};
