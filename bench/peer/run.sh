#!/usr/bin/env bash
# The agent against x11vnc and x0vncserver (peer_bench.mjs), in a private
# network namespace; each server gets its own X display there.
#   bench/peer/run.sh [--brief] [--rounds N] [--seconds S] [--keys N]
# The executables default to the build/default tree (set KESTOVA_AGENT,
# KESTOVA_PAINTER, KESTOVA_RFB_CLIENT, KESTOVA_BARE_WEBENGINE,
# KESTOVA_MAP_WATCH, KESTOVA_XPROBE to use others).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="$repo/build/default"
export KESTOVA_AGENT="${KESTOVA_AGENT:-$build/src/kestova-agent}"
export KESTOVA_PAINTER="${KESTOVA_PAINTER:-$build/bench/e2e/kestova-bench-painter}"
export KESTOVA_RFB_CLIENT="${KESTOVA_RFB_CLIENT:-$build/bench/peer/kestova-bench-rfb}"
export KESTOVA_BARE_WEBENGINE="${KESTOVA_BARE_WEBENGINE:-$build/bench/e2e/startup/kestova-bare-webengine}"
export KESTOVA_MAP_WATCH="${KESTOVA_MAP_WATCH:-$build/bench/e2e/startup/kestova-map-watch}"
export KESTOVA_XPROBE="${KESTOVA_XPROBE:-$build/tools/e2e/kestova-xprobe}"
exec "$repo/tools/e2e/in-netns.sh" "${NODE:-node}" "$here/peer_bench.mjs" "$@"
