#!/usr/bin/env bash
# The congested soak: the real agent, the development server and the viewer in
# a private network namespace, with the viewer behind a shaped link (a second
# namespace joined by kestova-link), under a private X display.
#   tools/soak/run.sh [--duration S] [--sample S] [--delay MS] [--jitter MS]
#                     [--loss PERCENT] [--rate KBIT] [--rss-growth MIB]
# Needs KESTOVA_AGENT, KESTOVA_XPROBE and KESTOVA_LINK (CTest sets them; by
# hand, e.g. build/default/src/kestova-agent, build/default/tools/e2e/kestova-xprobe
# and build/default/tools/soak/kestova-link). Prints the figures every sample
# and fails on memory growth beyond the bound, a stuck stream or a lost input.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
exec "$repo/tools/e2e/in-netns.sh" "$repo/scripts/with-xvfb" "${NODE:-node}" "$here/soak.mjs" "$@"
