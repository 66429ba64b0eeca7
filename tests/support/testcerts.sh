#!/usr/bin/env bash
# Throwaway TLS material for the tests, made with openssl:
#   testcerts.sh DIR   writes into DIR
#     ca.crt, ca.key           a site's certificate authority
#     server.crt, server.key   the database server's certificate, for the name "localhost" only,
#                              signed by that authority
#     other-ca.crt             another authority, which signed nothing of the server's
# Keys are P-256 (quick to make) and valid for two days.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
for ca in ca other-ca; do
  key "$ca.key"
  openssl req -x509 -new -key "$ca.key" -out "$ca.crt" -days 2 -subj "/CN=quarn test $ca" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
done
key server.key
openssl req -new -key server.key -out server.csr -subj "/CN=localhost"
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 \
  -extfile server.ext 2>/dev/null
rm -f server.csr server.ext ca.srl
chmod 600 ./*.key
