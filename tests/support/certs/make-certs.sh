#!/usr/bin/env bash
# Makes the test certificates in this folder (checked in; run again only to
# replace them): a test CA, and certificates it signed for the loopback
# stand-ins: a good one (100 years), an expired one and one for another host;
# and a second CA, which tests/support/with-system-ca.sh puts among the
# system's certificates, with a good certificate it signed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
HOSTS="subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1,DNS:www.zamtu.test,DNS:img.zamtu.test,DNS:zamtu.oss.zamtu.test"
DAYS=36500

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days "$DAYS" \
    -subj "/CN=Zamtu Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"

sign() { # name days extension-text [start]
    printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$1.ext"
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
        -days "$2" -extfile "$1.ext" -out "$1.pem"
    rm "$1.ext"
}
sign server "$DAYS" "$HOSTS"
sign wronghost "$DAYS" "subjectAltName=DNS:other.test"
# Expired: valid for one day from a start long past (openssl ca sets the dates).
mkdir -p expired.ca && touch expired.ca/index.txt && echo 01 >expired.ca/serial
cat >expired.ca/ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = expired.ca/index.txt
serial = expired.ca/serial
new_certs_dir = expired.ca
default_md = sha256
policy = anything
copy_extensions = none
x509_extensions = leaf
[anything]
commonName = supplied
[leaf]
$HOSTS
basicConstraints=CA:FALSE
extendedKeyUsage=serverAuth
CNF
openssl ca -batch -config expired.ca/ca.cnf -cert ca.pem -keyfile ca.key -in server.csr \
    -startdate 20200101000000Z -enddate 20200102000000Z -notext -out expired.pem

openssl req -x509 -newkey rsa:2048 -nodes -keyout system-ca.key -out system-ca.pem -days "$DAYS" \
    -subj "/CN=Zamtu Test System CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$HOSTS" >bysystemca.ext
openssl x509 -req -in server.csr -CA system-ca.pem -CAkey system-ca.key -set_serial "0x$(openssl rand -hex 8)" \
    -days "$DAYS" -extfile bysystemca.ext -out bysystemca.pem
rm -r expired.ca server.csr ca.key system-ca.key bysystemca.ext
