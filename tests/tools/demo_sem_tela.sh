#!/usr/bin/env bash
# scripts/demo on an existing build, without a display, in bounded time: it must tell its story,
# write its pictures, and leave none of its servers behind.
#   demo_sem_tela.sh <raiz do repositório> <pasta de build> [--windows]
# With --windows the build is a win-x86_64 one and the story runs under Wine: nothing of its Wine
# prefix may outlive it either.
set -uo pipefail
raiz="$1" build="$2" modo="${3:---sem-tela}"
saida="$(mktemp -d "${TMPDIR:-/tmp}/orbitel-demo-teste.XXXXXX")"
trap 'rm -rf "$saida"' EXIT

# Under the sanitizers: libxkbcommon-x11 copies X atom names with strndup, bounded by their length
# and not terminated, which strict_string_checks reports as an overflow; only this test runs the
# programs on a real X server (xcb), the others use the offscreen platform.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

# Under Wine the story takes about twice as long, and much longer on a busy machine.
limite=240
[ "$modo" = --windows ] && limite=420
env -u DISPLAY -u WAYLAND_DISPLAY timeout --kill-after=10 "$limite" \
  "$raiz/scripts/demo" --compilado "$build" "$modo" --capturas "$saida/capturas" >"$saida/log" 2>&1
codigo=$?
cat "$saida/log"
falhou=0
falha() { echo "FALHA: $*"; falhou=1; }

[ "$codigo" = 0 ] || falha "scripts/demo terminou com $codigo"
for imagem in 01-orbitel 02-instalacoes 03-atualizado 04-historico; do
  [ -s "$saida/capturas/$imagem.png" ] || falha "sem $imagem.png"
done
grep -q '|VE|Atualização|5.3|5.42' "$saida/log" || falha "o histórico não mostra a atualização de VE"
grep -q 'Atualizado' "$saida/log" || falha "a tabela não ficou atualizada"
# Where the demo made a database, the program's backup saved it.
if grep -q '^banco: ' "$saida/log"; then
  grep -q '^Backup do dia: Tabelas/Backups/.*_BD_AUTO_BACKUP.zip' "$saida/log" || falha "sem o backup do banco"
fi

# The servers it named are gone: nothing answers on their ports, no process of its folder lives.
for host in $(sed -n 's#^\(Web API\|Repositório\): *https://\([^/]*\)/.*#\2#p' "$saida/log"); do
  porta="${host##*:}"
  if (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null; then falha "a porta $porta ainda responde"; fi
done
pasta="$(sed -n 's#.*(log: \(.*\)/fabricante.log).*#\1#p' "$saida/log" | head -1)"
[ -n "$pasta" ] || falha "a demonstração não disse onde trabalhava"
if [ -n "$pasta" ]; then
  restantes="$(pgrep -af -- "$pasta" || true)"
  [ -z "$restantes" ] || falha "processos restantes: $restantes"
  [ ! -e "$pasta" ] || falha "a pasta $pasta ficou"
  # Wine's own processes (its server, its services) name no folder: their environment does.
  for ambiente in /proc/[0-9]*/environ; do
    if tr '\0' '\n' 2>/dev/null <"$ambiente" | grep -qx "WINEPREFIX=$pasta/wine"; then
      processo="${ambiente#/proc/}"
      falha "processo do Wine restante: $(tr '\0' ' ' 2>/dev/null <"/proc/${processo%/environ}/cmdline")"
    fi
  done
fi
exit "$falhou"
