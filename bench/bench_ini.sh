#!/usr/bin/env bash
# The INI reader on 10 MB of line breaks and on a million keys: time (median, same run) and peak
# memory (/usr/bin/time -v), each as a ratio against readAll + split of the same file.
#   cmake --preset release -DORBITEL_BENCH=ON && cmake --build --preset release --target bench_ini
#   bench/bench_ini.sh [build/release/bin/bench_ini] [repetições]
set -euo pipefail
programa=${1:-build/release/bin/bench_ini}
repeticoes=${2:-3}
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT
"$programa" gerar "$pasta"

pico() { # peak resident memory in kB of one read
  /usr/bin/time -v "$programa" "$1" "$2" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
segundos() { # wall time of one read
  /usr/bin/time -f '%e' "$programa" "$1" "$2" 2>&1 >/dev/null | tail -1
}

for arquivo in quebras.ini chaves.ini; do
  f="$pasta/$arquivo"
  tamanho=$(stat -c %s "$f")
  ref_kb=$(pico referencia "$f")
  ini_kb=$(pico ini "$f")
  ref_s=$(segundos referencia "$f")
  ini_s=$(segundos ini "$f")
  echo "$arquivo ($tamanho bytes): INI ${ini_s} s, pico ${ini_kb} kB; readAll+split ${ref_s} s, pico ${ref_kb} kB;" \
       "memória INI/referência $(awk -v a="$ini_kb" -v b="$ref_kb" 'BEGIN {printf "%.1f", a/b}')"
  "$programa" comparar "$f" "$repeticoes"
done
