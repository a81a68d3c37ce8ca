#!/usr/bin/env bash
# JPEG encode times of the native build against the Windows build under Wine,
# same sizes, same run (native, Wine, native again, to show the drift):
#   bench/jpeg/run.sh [--quick]
# Needs both builds (cmake --build --preset default / mingw).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
native="$root/build/default/bench/jpeg/kestova_jpeg_timing"
windows="$root/build/mingw/bench/jpeg/kestova_jpeg_timing.exe"
for f in "$native" "$windows"; do
  [ -x "$f" ] || { echo "run.sh: $f is not built" >&2; exit 1; }
done
echo "== native"
"$native" "$@"
echo "== Windows build under Wine"
"$root/scripts/with-wine" "$windows" "$@"
echo "== native again"
"$native" "$@"
