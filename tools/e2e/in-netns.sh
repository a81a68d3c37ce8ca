#!/usr/bin/env bash
# Runs a command inside a private network namespace made for it: loopback up,
# and a veth pair whose first end carries 192.0.2.1/24 with the default route
# into it. WebRTC peers inside then meet on 192.0.2.1 (browsers gather no
# loopback candidates) and no packet can leave the namespace: it has no link
# to any other namespace. As a normal user a user namespace is made as well.
#   in-netns.sh CMD [ARGS...]
set -euo pipefail
if [ "${KESTOVA_IN_NETNS:-}" != "1" ]; then
  flags=(-n)
  [ "$(id -u)" -eq 0 ] || flags=(-r -n)
  exec env KESTOVA_IN_NETNS=1 unshare "${flags[@]}" -- "$0" "$@"
fi
ip link set lo up
ip link add kv0 type veth peer name kv1
ip addr add 192.0.2.1/24 dev kv0
ip link set kv0 up
ip link set kv1 up
ip route add default via 192.0.2.1 dev kv0 onlink 2>/dev/null || ip route add default dev kv0
exec "$@"
