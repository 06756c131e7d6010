#!/usr/bin/env bash
# The installer's tests, in a Wine prefix of their own (other suites' prefix is never touched):
#   instalador.sh CONFIGURACAO COMANDO [ARGS...]
# CONFIGURACAO (written by CMake) names the prefix, the work folder, the dist folder, the tools
# and the version. This makes the prefix (trusting the test web API's CA), the code-signing CA of
# assinar.sh, which the prefix then trusts, and two Setup.exe signed with it: this version, and a newer one built from a
# copy of the dist folder whose OB.exe differs (bytes after its image) with the version passed
# as another number. Then it runs the command with ORBITEL_INSTALADOR, ORBITEL_INSTALADOR_NOVO,
# ORBITEL_DIST, ORBITEL_DIST_NOVO, ORBITEL_VERSAO, ORBITEL_VERSAO_NOVA and ORBITEL_ENCERRAR
# set, and removes the prefix and the work folder whatever happened.
set -euo pipefail
# shellcheck source=/dev/null
configuracao=$(realpath "$1"); shift
source "$configuracao"
: "${PREFIXO:?}" "${TRABALHO:?}" "${DIST:?}" "${VERSAO:?}" "${WINE_SH:?}" "${CA_DE_TESTE:?}" "${CA_TLS:?}"
export WINEPREFIX="$PREFIXO"
aqui=$(cd "$(dirname "$0")" && pwd)

if [ -z "${ORBITEL_PROGRAMAS_ASSINADOS:-}" ]; then
  limpar() { bash "$WINE_SH" remover; rm -rf "$TRABALHO"; }
  trap limpar EXIT
  rm -rf "$TRABALHO"
  mkdir -p "$TRABALHO"
  bash "$WINE_SH" criar "$CA_DE_TESTE" "$CA_TLS"
  # The code-signing CA and its certificate "Orbitel Teste" of the self-update's tests, trusted
  # by the prefix; this script runs again inside with ORBITEL_PROGRAMAS_ASSINADOS set.
  estado=0
  bash "$aqui/assinar.sh" "$TRABALHO/assinatura" "$ENCERRAR" "$CA_DE_TESTE" bash "$0" "$configuracao" "$@" || estado=$?
  exit $estado
fi
assinatura="$ORBITEL_PROGRAMAS_ASSINADOS"
assinar="bash $aqui/assinar_no_lugar.sh $assinatura/Orbitel_Teste.pem $assinatura/Orbitel_Teste.key"

# The newer version: the last number one up.
versao_nova="${VERSAO%.*}.$(( ${VERSAO##*.} + 1 ))"
cp -r "$DIST" "$TRABALHO/dist-nova"
printf 'versao %s\n' "$versao_nova" >>"$TRABALHO/dist-nova/OB.exe"
construir() { # dist versão saída
  "$CMAKE" "${ARGUMENTOS_DO_INSTALADOR[@]}" "-DDIST=$1" "-DVERSAO=$2" "-DSAIDA=$3" "-DLISTA=$3.nsh" \
    "-DASSINAR=$assinar" -P "$INSTALADOR_CMAKE" >"$3.txt" 2>&1 || { cat "$3.txt"; exit 1; }
}
construir "$DIST" "$VERSAO" "$TRABALHO/Orbitel-Setup-$VERSAO.exe"
construir "$TRABALHO/dist-nova" "$versao_nova" "$TRABALHO/Orbitel-Setup-$versao_nova.exe"
for programa in "$TRABALHO"/Orbitel-Setup-*.exe; do
  osslsigncode verify -CAfile "$assinatura/ca.pem" -in "$programa" >/dev/null
done

estado=0
ORBITEL_INSTALADOR="$TRABALHO/Orbitel-Setup-$VERSAO.exe" ORBITEL_INSTALADOR_NOVO="$TRABALHO/Orbitel-Setup-$versao_nova.exe" \
  ORBITEL_DIST="$DIST" ORBITEL_DIST_NOVO="$TRABALHO/dist-nova" ORBITEL_VERSAO="$VERSAO" ORBITEL_VERSAO_NOVA="$versao_nova" \
  ORBITEL_ENCERRAR="$ENCERRAR" "$@" || estado=$?
exit $estado
