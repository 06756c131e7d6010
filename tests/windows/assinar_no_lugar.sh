#!/usr/bin/env bash
# Signs a program in place with a certificate and its key (what the installer's build runs on
# Setup.exe and on its uninstaller; a release names its own signing command instead):
#   assinar_no_lugar.sh CERTIFICADO.pem CHAVE.key PROGRAMA.exe
set -euo pipefail
osslsigncode sign -certs "$1" -key "$2" -h sha256 -n "Orbitel" -in "$3" -out "$3.assinado" >/dev/null
mv "$3.assinado" "$3"
