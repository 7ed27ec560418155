#!/usr/bin/env bash
# Configures and builds Kelvora. Usage: scripts/build.sh BUILD_DIR BUILD_TYPE [extra cmake args...]
# KELVORA_BUILD_TARGETS (space-separated) builds only those targets instead of everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; type="$2"; shift 2
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
# shellcheck disable=SC2086  # the target list is meant to split
ninja -C "$dir" ${KELVORA_BUILD_TARGETS:-}
