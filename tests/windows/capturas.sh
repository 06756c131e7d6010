#!/usr/bin/env bash
# The screenshot tool under Wine, on a virtual display:  capturas.sh PROGRAMA PASTA
# It must write the same pictures as on Linux: every window state, each a PNG of the window's
# own size (the login window is 406x611, every main window state the same size).
set -euo pipefail
programa="$1"; pasta="$2"
aqui="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$pasta"
"$aqui/../platform/win32/wine.sh" rodar-com-tela "$programa" "$pasta"

tamanho() { # the width and height in a PNG's IHDR, big-endian at bytes 16 and 20
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", ($1*16777216)+($2*65536)+($3*256)+$4, ($5*16777216)+($6*65536)+($7*256)+$8 }'
}
falhas=0
principal=""
for nome in login-vazio login-preenchido principal-carregando principal-disponivel principal-indisponivel \
            principal-meus-dados principal-novidades principal-backup principal-historico; do
  arquivo="$pasta/$nome.png"
  if [ "$(head -c 8 "$arquivo" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "$nome.png: missing or not a PNG"; falhas=$((falhas + 1)); continue
  fi
  t=$(tamanho "$arquivo")
  case "$nome" in
    login-*) esperado=406x611 ;;
    *) esperado="${principal:-$t}"; principal="$esperado" ;;
  esac
  if [ "$t" != "$esperado" ]; then
    echo "$nome.png: $t, expected $esperado"; falhas=$((falhas + 1))
  fi
done
rm -rf "$pasta"
exit $falhas
