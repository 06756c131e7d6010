#!/usr/bin/env bash
# Gives the run's Wine prefix the faces a Windows machine has, then runs what follows, if
# anything:  fontes.sh [comando [argumentos]]   (WINEPREFIX set by ctest)
# A fresh prefix has neither Tahoma, Arial nor Times New Roman, and Qt would draw their texts in
# whatever family comes first. Wine's own Tahoma goes where Windows keeps its fonts, and the
# metric twins the Linux build uses stand in for the other two.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
wine_sh="$(cd "$(dirname "$0")" && pwd)/../platform/win32/wine.sh"
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
for par in "Arial=Liberation Sans" "Times New Roman=Liberation Serif"; do
  "$wine_sh" rodar reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${par%%=*}" /d "${par#*=}" /f >/dev/null
done
# The registry reaches the disk when Wine stops, before the run on the display starts it afresh.
wineserver -w
if [ $# -gt 0 ]; then
  exec "$@"
fi
