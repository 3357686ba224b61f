#!/usr/bin/env bash
# with-system-ca.sh CA_PEM COMMAND...
# Runs COMMAND in a mount namespace of its own whose system certificate folder
# (/etc/ssl/certs, where TLS looks up the roots it trusts) also holds CA_PEM,
# as if the system trusted it; ZAMTU_TEST_SYSTEM_CA then names it. Nothing
# outside the namespace changes. Where user namespaces are not allowed the
# command runs as it is, without ZAMTU_TEST_SYSTEM_CA.
set -euo pipefail
ca="$(realpath "$1")"
shift
if ! unshare -rm true 2>/dev/null; then
    echo "with-system-ca.sh: no user namespace here; $ca is not among the system's certificates" >&2
    exec "$@"
fi
exec unshare -rm bash -c '
    set -euo pipefail
    ca="$1"
    shift
    certs="$(mktemp -d)"
    cp -a /etc/ssl/certs/. "$certs/"
    # As update-ca-certificates leaves it: a link by name (read when the
    # whole list is loaded) and one by subject hash (looked up in a handshake).
    ln -s "$ca" "$certs/zamtu-test-system-ca.pem"
    ln -s "$ca" "$certs/$(openssl x509 -hash -noout -in "$ca").0"
    mount --bind "$certs" /etc/ssl/certs
    status=0
    ZAMTU_TEST_SYSTEM_CA="$ca" "$@" || status=$?
    umount /etc/ssl/certs
    rm -rf "$certs"
    exit "$status"' with-system-ca "$ca" "$@"
