#!/usr/bin/env bash
# Configures and builds Kelvora. Usage: scripts/build.sh BUILD_DIR BUILD_TYPE [extra cmake args...]
# KELVORA_BUILD_TARGETS (space-separated) builds only those targets instead of everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; type="$2"; shift 2
# ccache, where installed, turns the three builds of CI and every rebuild after a small change into cache
# look-ups for the files that did not change.
launcher=()
if command -v ccache >/dev/null; then
  # The tests' precompiled header is cacheable only when ccache may ignore its timestamps.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
# shellcheck disable=SC2086  # the target list is meant to split
ninja -C "$dir" ${KELVORA_BUILD_TARGETS:-}
