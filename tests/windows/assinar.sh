#!/usr/bin/env bash
# The signed copies of a program for the self-update's signing test, made afresh for each run:
#   assinar.sh PASTA PROGRAMA.exe ORBITEL_CA_DE_TESTE.exe COMANDO [ARGS...]
# makes a code-signing CA and two certificates it issued ("Orbitel Teste" and "Outro Assinante"),
# writes into PASTA the program signed by each, unsigned, and signed and then changed in one byte
# of its code, makes the Wine prefix trust the CA (the CA's key is deleted first), and runs the
# command with ORBITEL_PROGRAMAS_ASSINADOS naming PASTA.
set -euo pipefail
pasta=$(realpath -m "$1"); programa=$(realpath "$2"); ferramenta=$(realpath "$3"); shift 3
rm -rf "$pasta"
mkdir -p "$pasta"
cd "$pasta"

cat >ca.cnf <<'FIM'
[req]
distinguished_name = nome
[nome]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[assinante]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
FIM
openssl req -x509 -new -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -sha256 \
  -subj "/CN=Orbitel CA de Assinatura de Teste" -config ca.cnf -extensions ca 2>/dev/null
for nome in "Orbitel Teste" "Outro Assinante"; do
  arquivo=${nome// /_}
  openssl req -new -newkey rsa:2048 -nodes -keyout "$arquivo.key" -out "$arquivo.csr" \
    -subj "/CN=$nome" -config ca.cnf 2>/dev/null
  openssl x509 -req -in "$arquivo.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$arquivo.pem" \
    -days 2 -sha256 -extfile ca.cnf -extensions assinante 2>/dev/null
done
rm -f ca.key

assinar() {
  osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -n "Orbitel" -in "$programa" -out "$2" >/dev/null
}
cp "$programa" sem_assinatura.exe
assinar Orbitel_Teste assinado.exe
assinar Outro_Assinante outro_assinante.exe
# One byte of the code changed after signing: the signature itself stays as it was.
cp assinado.exe alterado.exe
pe=$(od -An -tu4 -j60 -N4 assinado.exe)
opcional=$(od -An -tu2 -j$(( pe + 20 )) -N2 assinado.exe)
codigo=$(od -An -tu4 -j$(( pe + 24 + opcional + 20 )) -N4 assinado.exe) # the first section's data
byte=$(od -An -tu1 -j$(( codigo + 16 )) -N1 assinado.exe)
printf "\\$(printf '%03o' $(( (byte ^ 0xFF) & 0xFF )))" | dd of=alterado.exe bs=1 seek=$(( codigo + 16 )) conv=notrunc 2>/dev/null
cmp -s assinado.exe alterado.exe && { echo "assinar.sh: the changed copy is the same"; exit 1; }
osslsigncode verify -CAfile ca.pem -in assinado.exe >/dev/null

env -u DISPLAY wine "$ferramenta" "$pasta/ca.pem"
cd - >/dev/null
ORBITEL_PROGRAMAS_ASSINADOS="$pasta" "$@"
