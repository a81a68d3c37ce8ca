#!/usr/bin/env bash
# Bridge benchmark: bench/bridge/run.sh BENCH_EXECUTABLE [--brief]
# Runs inside a private network namespace (loopback plus a veth address
# 192.0.2.1 for the WebRTC peers), under a private Xvfb. Prints the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=$(readlink -f "$1"); shift
if [ -z "${KESTOVA_BENCH_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  exec "${ns[@]}" env KESTOVA_BENCH_NETNS=1 "$0" "$exe" "$@"
fi
ip link set lo up
ip link add kb0 type veth peer name kb1
ip addr add 192.0.2.1/24 dev kb0
ip link set kb0 up
ip link set kb1 up
ip route add default dev kb0
exec scripts/with-xvfb node bench/bridge/bridge.mjs "$exe" "$@"
