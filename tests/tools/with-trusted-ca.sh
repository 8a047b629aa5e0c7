#!/bin/sh
# Runs a command that trusts one more certificate authority, the way the program has to see a test
# mail relay: the program verifies certificates against the system store only and has no switch for
# tests, so the command runs in a private mount namespace where BUNDLE (the system's certificates
# plus the test CA) is bind-mounted over the system bundle. Nothing outside the namespace sees it.
#
#   with-trusted-ca.sh [--private-network] BUNDLE COMMAND [ARGUMENT...]
#
# --private-network gives the command a network namespace of its own as well, with only loopback up
# (a relay must then run inside it, as the C++ relay tests do); without it the command shares the
# host's network, so it can reach a relay and a WebDriver client that run outside. The command
# replaces this script's process (same pid), so whoever started it can stop it with a signal.
# Needs the right to make namespaces (root in CI); exits 2 on wrong use.
set -eu

system_bundle=/etc/ssl/certs/ca-certificates.crt
network=
if [ "${1-}" = "--private-network" ]; then
  network=-n
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: with-trusted-ca.sh [--private-network] BUNDLE COMMAND [ARGUMENT...]" >&2
  exit 2
fi
bundle=$1
shift
if [ ! -f "$bundle" ] || [ ! -r "$bundle" ]; then
  echo "with-trusted-ca.sh: no readable bundle at $bundle" >&2
  exit 2
fi

# shellcheck disable=SC2016 # "$1" and "$@" belong to the inner shell.
setup='mount --bind "$1" '"$system_bundle"
if [ -n "$network" ]; then
  setup="ip link set lo up && $setup"
fi
# shellcheck disable=SC2016,SC2086 # the inner shell's "$@"; $network is one word or none.
exec unshare -m $network sh -c "$setup"' && shift && exec "$@"' with-trusted-ca "$bundle" "$@"
