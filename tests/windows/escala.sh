#!/usr/bin/env bash
# Runs a command with the run's Wine prefix set to another display scale, as Windows' display
# settings set it, and puts the default back afterwards:  escala.sh DPI comando [argumentos]
# (144 is 150 %). Wine hands no QT_* variable of the environment to a Windows program, so
# QT_SCALE_FACTOR cannot stand in for it there. WINEPREFIX set by ctest.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
dpi="$1"; shift
wine_sh="$(cd "$(dirname "$0")" && pwd)/../platform/win32/wine.sh"
chave='HKCU\Control Panel\Desktop'
restaurar() {
  "$wine_sh" rodar reg delete "$chave" /v LogPixels /f >/dev/null 2>&1 || true
  wineserver -w
}
trap restaurar EXIT
"$wine_sh" rodar reg add "$chave" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
# The registry reaches the disk when Wine stops, before the run on the display starts it afresh.
wineserver -w
"$@"
