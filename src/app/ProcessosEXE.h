#pragma once

#include <QString>

class TFindProcess
{
public:
    TFindProcess() = delete;

    static QString GetCurrentUserNameWindows();
    // The owner account of a process; false with an empty name when it cannot be read.
    static bool GetProcessUserName(quint32 ProcessID, QString& UserName);
};

class TExistemVariosProcessosEXEs
{
public:
    TExistemVariosProcessosEXEs() = delete;

    // True when more than one running process matches the name (and, unless ACheckAllUsers,
    // belongs to the current user). With APastaPropria, other processes whose executable lies in
    // that folder are not counted: the instance holding the folder's lock never gives way to
    // another start of its own folder, which cannot hold it.
    static bool Verificar(const QString& ProcessName, bool ANameParcial, bool ACheckAllUsers,
                          const QString& APastaPropria = QString());
};

// The window scan: asks another instance of this installation to show itself. True when one
// was found, which means this instance must give way.
class TVarreduraDeInstancias
{
public:
    TVarreduraDeInstancias() = delete;

    static bool Executar();
};
