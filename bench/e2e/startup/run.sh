#!/usr/bin/env bash
# The agent's start-up and memory against a bare Qt WebEngine program, in a
# private network namespace and X display (the streaming part runs a session
# with the development server and the viewer there).
#   bench/e2e/startup/run.sh [--runs N] [--idle-ms MS] [--stream-ms MS] [--no-streaming]
# Needs KESTOVA_AGENT, KESTOVA_BARE_WEBENGINE, KESTOVA_MAP_WATCH and
# KESTOVA_XPROBE (CTest sets them; by hand: build/default/src/kestova-agent,
# build/default/bench/e2e/startup/kestova-bare-webengine,
# build/default/bench/e2e/startup/kestova-map-watch,
# build/default/tools/e2e/kestova-xprobe).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
exec "$repo/tools/e2e/in-netns.sh" "$repo/scripts/with-xvfb" "${NODE:-node}" "$here/run.mjs" "$@"
