#!/usr/bin/env bash
# A Windows test whose HTTPS servers run beside it as a Linux program:
#   servidor.sh RETRANSMISSOR COMANDO [ARGS...]
# starts the relay, tells the test where it listens (ORBITEL_SERVIDOR_DE_TESTE) and stops it when
# the test ends; the relay's own messages follow the test's output when the test fails.
set -euo pipefail
retransmissor="$1"; shift
registro=$(mktemp)
"$retransmissor" >"$registro" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -f "$registro"' EXIT

porta=""
for _ in $(seq 200); do
  porta=$(sed -n 's/^porta \([0-9][0-9]*\)$/\1/p' "$registro")
  [ -n "$porta" ] && break
  if ! kill -0 $pid 2>/dev/null; then echo "the test server relay ended:"; cat "$registro"; exit 1; fi
  sleep 0.05
done
if [ -z "$porta" ]; then echo "the test server relay did not start in 10 s"; exit 1; fi

estado=0
ORBITEL_SERVIDOR_DE_TESTE="127.0.0.1:$porta" "$@" || estado=$?
if [ $estado -ne 0 ] && [ "$(wc -l <"$registro")" -gt 1 ]; then
  echo "== the test server relay said:"; sed 1d "$registro"
fi
exit $estado
