#!/bin/sh
# Makes the loopback certificate authority and server certificate, plus the
# certificates the tests use to check that foreign or misnamed servers are refused.
# Usage: make-certs.sh <openssl> <output folder>
set -eu
openssl="$1"
out="$2"
mkdir -p "$out/test"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
umask 077

key() { "$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }

# authority <key> <cert> <name>
authority() {
  key "$1"
  "$openssl" req -x509 -new -key "$1" -out "$2" -days 3650 -subj "/O=Corvane/CN=$3" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

# server <ca key> <ca cert> <key> <cert> <common name> <subjectAltName>
server() {
  key "$3"
  "$openssl" req -new -key "$3" -out "$work/req.csr" -subj "/O=Corvane/CN=$5"
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$6" >"$work/ext.cnf"
  "$openssl" x509 -req -in "$work/req.csr" -CA "$2" -CAkey "$1" -set_serial "0x$("$openssl" rand -hex 8)" \
    -days 825 -extfile "$work/ext.cnf" -out "$4" 2>/dev/null
}

authority "$out/ca.key" "$out/ca.pem" "Corvane Local Authority"
server "$out/ca.key" "$out/ca.pem" "$out/server.key" "$out/server.pem" localhost "DNS:localhost,IP:127.0.0.1"
# Signed by the right authority, but for another host.
server "$out/ca.key" "$out/ca.pem" "$out/test/misnamed.key" "$out/test/misnamed.pem" elsewhere.example "DNS:elsewhere.example"
# Right host, foreign authority.
authority "$work/foreign-ca.key" "$out/test/foreign-ca.pem" "Foreign Authority"
server "$work/foreign-ca.key" "$out/test/foreign-ca.pem" "$out/test/foreign.key" "$out/test/foreign.pem" localhost "DNS:localhost,IP:127.0.0.1"
# The CA and certificates are public; only the keys stay private to the user.
chmod 644 "$out/ca.pem" "$out/server.pem" "$out/test/"*.pem
