#!/usr/bin/env bash
# Makes the development server's TLS material in DIR (never committed):
#   ca.pem / ca-key.pem       a local certificate authority, made once per DIR
#   server.pem / server-key.pem  the server's certificate, signed by it, for
#                             localhost, 127.0.0.1 and 192.0.2.1
#   cert.pem                  the certificate to trust (= ca.pem)
# With --nss HOME it also creates HOME/.pki/nssdb and trusts cert.pem there,
# so a web engine started with that HOME accepts the server. HOME must be a
# directory made for the run, never a user's real home.
#   make-cert.sh DIR [--nss HOME] [--name DNS]...
set -euo pipefail
dir=${1:?usage: make-cert.sh DIR [--nss HOME] [--name DNS]...}
shift
nss_home=""
names=(localhost)
while [ $# -gt 0 ]; do
  case "$1" in
    --nss) nss_home=${2:?}; shift 2 ;;
    --name) names+=("${2:?}"); shift 2 ;;
    *) echo "make-cert.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"

if [ ! -s server.pem ] || [ ! -s server-key.pem ] || [ ! -s ca.pem ]; then
  san="IP:127.0.0.1,IP:192.0.2.1"
  for n in "${names[@]}"; do san="DNS:$n,$san"; done
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 \
    -keyout ca-key.pem -out ca.pem -subj "/CN=Kestova development CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout server-key.pem -out server.csr \
    -subj "/CN=localhost" 2>/dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$san" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial \
    -out server.pem -days 30 -sha256 -extfile server.ext 2>/dev/null
  rm -f server.csr server.ext ca.srl
  chmod 600 ca-key.pem server-key.pem
fi
cp ca.pem cert.pem

if [ -n "$nss_home" ]; then
  db="$nss_home/.pki/nssdb"
  mkdir -p "$db"
  [ -f "$db/cert9.db" ] || certutil -d "sql:$db" -N --empty-password
  certutil -d "sql:$db" -D -n kestova-dev >/dev/null 2>&1 || true
  certutil -d "sql:$db" -A -t "C,," -n kestova-dev -i cert.pem
fi
