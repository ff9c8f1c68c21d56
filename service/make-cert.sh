#!/usr/bin/env bash
# Makes a local CA and a server certificate for 127.0.0.1/localhost signed by it, in OUTDIR.
# Files that already exist are kept, so running it again changes nothing; a server
# certificate is only (re)made when it or its key is missing. server.pem is written last, so
# its presence means the set is complete.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$1
mkdir -p "$out"
cd "$out"

# Test suites running in parallel may all call this at once: one makes, the others wait.
exec 9>.make-cert.lock
flock 9

# The CA stays long-lived so clients configured with ca.pem keep working across runs.
if [[ ! -f ca.pem || ! -f ca.key ]]; then
    rm -f ca.pem ca.key server.pem server.key
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
        -keyout ca.key.tmp -out ca.pem.tmp \
        -subj "/CN=Tovi Local Service CA" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    chmod 600 ca.key.tmp
    mv ca.key.tmp ca.key
    mv ca.pem.tmp ca.pem
fi

if [[ ! -f server.pem || ! -f server.key ]]; then
    ext=$(mktemp)
    csr=$(mktemp)
    trap 'rm -f "$ext" "$csr"' EXIT
    cat > "$ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
    openssl req -newkey rsa:2048 -nodes -sha256 \
        -keyout server.key.tmp -out "$csr" -subj "/CN=127.0.0.1" 2>/dev/null
    # 825 days: the longest validity that strict TLS clients accept for a leaf certificate.
    openssl x509 -req -in "$csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
        -days 825 -sha256 -extfile "$ext" -out server.pem.tmp 2>/dev/null
    rm -f ca.srl
    chmod 600 server.key.tmp
    mv server.key.tmp server.key
    mv server.pem.tmp server.pem
fi
