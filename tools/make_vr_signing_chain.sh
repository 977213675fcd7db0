#!/bin/sh
# Makes a signing chain for headset runtime libraries in DIR with the openssl tool: a root, an
# intermediate and a publisher certificate under it, and for checks that must fail a publisher
# issued by the root itself, a second publisher, a self-signed publisher and a revocation list that
# revokes the publisher. Names: root.pem, intermediate.pem, publisher.pem (with .key), direct.pem,
# other.pem, self.pem, revoked.crl, anchors.pem (the root alone).
# Sign a library:   openssl cms -sign -binary -outform DER -in LIB -signer DIR/publisher.pem \
#                     -inkey DIR/publisher.key -certfile DIR/intermediate.pem -out LIB.sig
set -eu
dir="$1"
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > ca.ext
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n' > leaf.ext
# issue NAME CN ISSUER EXT
issue() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 -extfile "$4" \
    -out "$1.pem" 2>/dev/null
}
key root
openssl req -x509 -new -key root.key -subj "/CN=Test Runtime Root" -days 30 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem 2>/dev/null
issue intermediate "Test Runtime Signing CA" root ca.ext
issue publisher "Test Runtime Publisher" intermediate leaf.ext
issue other "Other Publisher" intermediate leaf.ext
issue direct "Test Runtime Publisher" root leaf.ext
key self
openssl req -x509 -new -key self.key -subj "/CN=Test Runtime Publisher" -days 30 -out self.pem 2>/dev/null
cp root.pem anchors.pem
# A revocation list of the intermediate that names the publisher.
mkdir -p ca
: > ca/index.txt
printf '1000\n' > ca/crlnumber
cat > ca.cnf <<CONF
[ca]
default_ca = intermediate
[intermediate]
database = ca/index.txt
crlnumber = ca/crlnumber
certificate = intermediate.pem
private_key = intermediate.key
default_md = sha256
default_crl_days = 30
CONF
openssl ca -config ca.cnf -revoke publisher.pem 2>/dev/null
openssl ca -config ca.cnf -gencrl -out revoked.crl 2>/dev/null
