#!/usr/bin/env bash
# A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
# for tests, benchmarks and the demo: writes ca.pem, ca.key, server.pem and server.key into
# FOLDER (created when missing). EC P-256 keys (quick to make), valid for DAYS (default 2).
# Usage: testca.sh FOLDER [CA-NAME [DAYS]]
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 3 ] || { echo "usage: testca.sh FOLDER [CA-NAME [DAYS]]" >&2; exit 2; }
folder=$1
name=${2:-Pelmora test CA}
days=${3:-2}
mkdir -p "$folder"
cd "$folder"
umask 077
key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days "$days" -subj "/CN=$name" 2>/dev/null
openssl req "${key[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days "$days" \
    -extfile server.ext 2>/dev/null
rm -f server.csr server.ext ca.srl
chmod 644 ca.pem server.pem
