#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on the player's own sources, with the compile commands of an
# existing build. Usage: scripts/tidy.sh BUILD_DIR. Exits non-zero on any finding.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
cd "$root"
# The folders are CMake's list (KELVORA_SOURCE_FOLDERS), so a new folder cannot escape the checks; the
# header filter follows the same list.
read -r -a folders < <(sed -n 's/^set(KELVORA_SOURCE_FOLDERS \(.*\))$/\1/p' CMakeLists.txt)
[ ${#folders[@]} -gt 0 ] || { echo "no KELVORA_SOURCE_FOLDERS in CMakeLists.txt" >&2; exit 1; }
mapfile -t sources < <(find "${folders[@]}" -maxdepth 1 -name '*.cpp' | sort)
header_filter="^.*/($(IFS='|'; echo "${folders[*]}"))/[^/]+\.h$"
# Two files at a time: clang-tidy is single-threaded and CI machines have two cores.
printf '%s\n' "${sources[@]}" | xargs -P2 -n4 clang-tidy -p "$dir" --quiet --header-filter="$header_filter" 2>&1 \
  | grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
      -e '^Use -header-filter' -e '^[0-9]* warnings\? treated as errors' > "$dir/clang-tidy.log" || true
if grep -q -E '(warning|error): ' "$dir/clang-tidy.log"; then
  cat "$dir/clang-tidy.log"
  echo "clang-tidy found the problems above" >&2
  exit 1
fi
echo "clang-tidy: no findings in ${#sources[@]} files"
