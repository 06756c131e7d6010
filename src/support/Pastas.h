#pragma once

#include <QString>

// The two folders everything else is placed in.
namespace TPastas {

// The folder of the running executable, with a trailing separator. The environment variable
// ORBITEL_DIRETORIO, when set, stands in for it (tests, demo).
QString Aplicacao();

// The user's private temporary folder, with a trailing separator: %TEMP% on Windows; on Linux
// $TMPDIR when set, else /tmp/orbitel-<uid>, made with mode 0700. The update and download
// folders below it hold files that get installed and run, so a folder that is a link or belongs
// to someone else is refused with EErro.
QString Temporaria();

// Makes `pasta`, a folder inside the temporary folder, private to this user wherever that folder
// is (a $TMPDIR all users share, C:\Windows\Temp for a task of SYSTEM); raises EErro saying what is
// wrong when it is a link, not a folder, someone else's or writable by others, and leaves it as
// it stands then.
void PrepararPastaPrivada(const QString& pasta);

#ifndef Q_OS_WIN
// The folder "orbitel-<uid>" in `base`, made with mode 0700 when missing; a link, a file or a
// folder of another user there is refused with EErro, a folder of ours open to others is closed.
QString PastaPrivada(const QString& base);
#endif

} // namespace TPastas
