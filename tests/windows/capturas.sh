#!/usr/bin/env bash
# The screenshot tool under Wine, on a virtual display:  capturas.sh PROGRAMA PASTA
# It must write the same pictures as on Linux and nothing else: every window state, each a PNG
# of the window's own size (the login window 406x611, the main window 794x621, the new-version
# notice 460x199). Called by ctest with WINEPREFIX set; prints how long the tool took (for the
# record, never compared with anything).
set -euo pipefail
programa="$1"; pasta="$2"
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
aqui="$(cd "$(dirname "$0")" && pwd)"
wine_sh="$aqui/../platform/win32/wine.sh"

# The faces a Windows machine has (fontes.sh says why).
"$aqui/fontes.sh"

rm -rf "$pasta"
inicio=$(date +%s.%N)
"$wine_sh" rodar-com-tela "$programa" "$pasta"
awk -v a="$inicio" -v b="$(date +%s.%N)" 'BEGIN { printf "the tool took %.1f s\n", b - a }'

tamanho() { # the width and height in a PNG's IHDR, big-endian at bytes 16 and 20
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", ($1*16777216)+($2*65536)+($3*256)+$4, ($5*16777216)+($6*65536)+($7*256)+$8 }'
}
falhas=0
esperadas=(login-vazio login-preenchido principal-carregando principal-disponivel principal-indisponivel
           principal-meus-dados principal-novidades principal-novidades-notas principal-backup
           principal-validando principal-historico notificacao)
for nome in "${esperadas[@]}"; do
  arquivo="$pasta/$nome.png"
  if [ "$(head -c 8 "$arquivo" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "$nome.png: missing or not a PNG"; falhas=$((falhas + 1)); continue
  fi
  case "$nome" in
    login-*) esperado=406x611 ;;
    principal-*) esperado=794x621 ;;
    notificacao) esperado=460x199 ;;
  esac
  t=$(tamanho "$arquivo")
  if [ "$t" != "$esperado" ]; then
    echo "$nome.png: $t, expected $esperado"; falhas=$((falhas + 1))
  fi
done
if [ -d "$pasta" ]; then
  for arquivo in "$pasta"/*; do
    nome=$(basename "$arquivo" .png)
    if [[ " ${esperadas[*]} " != *" $nome "* ]]; then
      echo "$(basename "$arquivo"): not written on Linux"; falhas=$((falhas + 1))
    fi
  done
fi
rm -rf "$pasta"
exit $falhas
