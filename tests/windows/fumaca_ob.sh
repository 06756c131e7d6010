#!/usr/bin/env bash
# The real OB.exe of the folder that ships, under Wine on a virtual display:
#   fumaca_ob.sh DIST TRABALHO
# a copy of DIST in TRABALHO starts, shows its login window, and a second start of the same
# copy asks the first to show itself and quits. Called by ctest with WINEPREFIX set; prints how
# long the first start took to be ready (for the record, never compared with anything).
set -euo pipefail
dist="$1"; trabalho="$2"
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"

rm -rf "$trabalho"
mkdir -p "$trabalho"
cp -r "$dist" "$trabalho/OB"

# Each wait has its bound: Wine's first start in a prefix is slow, but never this slow.
cat > "$trabalho/roteiro.sh" <<'ROTEIRO'
set -euo pipefail
cd "$1"
export QT_FORCE_STDERR_LOGGING=1 QT_LOGGING_RULES='orbitel.instancia*.debug=true'
aguardar() { # TEXTO ARQUIVO SEGUNDOS
  local fim=$((SECONDS + $3))
  until grep -q "$1" "$2" 2>/dev/null; do
    if [ $SECONDS -ge $fim ]; then echo "no '$1' in $2 after $3 s:"; cat "$2"; return 1; fi
    sleep 0.2
  done
}
inicio=$(date +%s.%N)
wine OB/OB.exe >primeira.txt 2>&1 &
primeira=$!
aguardar pronto primeira.txt 120
awk -v a="$inicio" -v b="$(date +%s.%N)" 'BEGIN { printf "ready after %.1f s\n", b - a }'
if ! xwininfo -root -tree | grep -q '"Orbitel"'; then
  echo "no window titled Orbitel on the display:"; xwininfo -root -tree; exit 1
fi
estado=0
timeout 120 wine OB/OB.exe show >segunda.txt 2>&1 || estado=$?
if [ $estado -ne 0 ] || grep -q pronto segunda.txt; then
  echo "the second start did not just hand over (exit $estado):"; cat segunda.txt; exit 1
fi
aguardar 'pedido de exibi' primeira.txt 30
kill -0 $primeira || { echo "the first instance is gone:"; cat primeira.txt; exit 1; }
echo "second start handed over and quit"
ROTEIRO

wineserver -k >/dev/null 2>&1 || true
estado=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  estado=0
  bash "$1/roteiro.sh" "$1" || estado=$?
  wineserver -k >/dev/null 2>&1 || true
  exit $estado' fumaca "$trabalho" || estado=$?
rm -rf "$trabalho"
exit $estado
