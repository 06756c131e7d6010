#!/usr/bin/env bash
# Makes the test certificate authority, a server certificate it signs for localhost and
# 127.0.0.1, and a self-signed certificate nobody trusts. Valid for 30 years so the tests do not
# age; run again to replace them.
set -euo pipefail
cd "$(dirname "$0")"
dias=10950

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days $dias \
  -subj "/O=Orbitel Testes/CN=Orbitel Testes CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

openssl req -newkey rsa:2048 -nodes -keyout servidor.key -out servidor.csr \
  -subj "/O=Orbitel Testes/CN=localhost"
cat > servidor.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out servidor.pem \
  -days $dias -extfile servidor.ext
rm -f servidor.csr servidor.ext ca.srl

openssl req -x509 -newkey rsa:2048 -nodes -keyout estranho.key -out estranho.pem -days $dias \
  -subj "/O=Ninguem/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
