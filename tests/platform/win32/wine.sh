#!/usr/bin/env bash
# The Wine side of the Windows tests, called by ctest with WINEPREFIX set:
#   wine.sh criar [programa [args]]    a fresh prefix (the setup fixture), then runs the program
#                                      given, if any, to prepare it
#   wine.sh remover                    stops Wine and deletes the prefix (the cleanup fixture)
#   wine.sh rodar <programa> [args]    runs a console program, without a display
#   wine.sh rodar-com-tela <programa> [args]
#                                      runs a program on a virtual display
set -euo pipefail

: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# Their installers would need the network.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine names the Unix files in the locale's character set: under the POSIX locale (a container,
# a CI job, a root shell without LANG) a name with an accent cannot be made at all, and the
# suites' folders have accents. A UTF-8 locale is left as the user has it.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi

case "${1:-}" in
  criar)
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    env -u DISPLAY wineboot --init
    # The virtual displays have no window manager, and Wine waits up to 2 s for one each time
    # a window it leaves to the manager is hidden or destroyed (a closed message box, the
    # program's windows and tray icon at exit): here it manages every window itself.
    env -u DISPLAY wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
    # wineboot returns before everything it started has settled.
    wineserver -w
    shift
    if [ $# -gt 0 ]; then
      env -u DISPLAY wine "$@"
    fi
    ;;
  remover)
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    ;;
  rodar)
    shift
    # No display: these programs create no windows, and a desktop started without a display
    # stays without one for as long as Wine runs. The output goes through a file because the
    # Wine processes that outlive the program would hold a pipe open, and ctest waits for it;
    # it is followed as it grows, so a run that ctest ends at its time-out still shows how far
    # it got.
    saida=$(mktemp)
    trap 'rm -f "$saida"' EXIT
    env -u DISPLAY wine "$@" >"$saida" 2>&1 &
    programa=$!
    tail -n +1 -s 0.2 -f --pid=$programa "$saida"
    estado=0
    wait $programa || estado=$?
    exit $estado
    ;;
  rodar-com-tela)
    shift
    # Wine's desktop takes the display of the program that starts it, so this one starts Wine
    # afresh on its own display and stops it before the display goes away.
    wineserver -k >/dev/null 2>&1 || true
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      wine "$@"
      estado=$?
      wineserver -k >/dev/null 2>&1 || true
      exit $estado' wine.sh "$@"
    ;;
  *)
    echo "uso: $0 criar|remover|rodar|rodar-com-tela ..." >&2
    exit 2
    ;;
esac
