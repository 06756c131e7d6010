#!/usr/bin/env bash
# The real OB.exe of the folder that ships, under Wine on a virtual display:
#   fumaca_ob.sh DIST CODT TRABALHO
# a copy of DIST in TRABALHO, with the codt.dll stand-in CODT beside it as the maker's own is in
# a customer's folder, starts and shows its login window, and a second start of the same
# copy quits without a window of its own while the first goes on. Called by ctest with
# WINEPREFIX set; prints how long the first start took to show its window (for the record,
# never compared with anything). A GUI program's log does not reach a terminal under Wine, so
# the display itself is what is watched.
set -euo pipefail
dist="$1"; codt="$2"; trabalho="$3"
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"

rm -rf "$trabalho"
mkdir -p "$trabalho"
cp -r "$dist" "$trabalho/OB"
cp "$codt" "$trabalho/OB/codt.dll"

# Each wait has its bound: Wine's first start in a prefix is slow, but never this slow.
cat > "$trabalho/roteiro.sh" <<'ROTEIRO'
set -euo pipefail
cd "$1"
janelas() { xwininfo -root -tree | grep -c '"Orbitel": ("ob.exe"' || true; }
visivel() { xwininfo -root -tree | grep '"Orbitel": ("ob.exe"' | grep -vq ' 1x1+'; }
inicio=$(date +%s.%N)
wine OB/OB.exe >primeira.txt 2>&1 &
primeira=$!
fim=$((SECONDS + 120))
until visivel; do
  if [ $SECONDS -ge $fim ]; then echo "no login window after 120 s:"; xwininfo -root -tree; cat primeira.txt; exit 1; fi
  sleep 0.2
done
awk -v a="$inicio" -v b="$(date +%s.%N)" 'BEGIN { printf "login window after %.1f s\n", b - a }'
antes=$(janelas)
estado=0
timeout 120 wine OB/OB.exe show >segunda.txt 2>&1 || estado=$?
if [ $estado -ne 0 ] || [ "$(janelas)" != "$antes" ]; then
  echo "the second start did not just hand over (exit $estado, windows $antes -> $(janelas)):"; cat segunda.txt; exit 1
fi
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
