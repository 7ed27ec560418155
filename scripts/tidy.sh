#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on the player's own sources and headers, the folders listed in
# source-folders.txt, with the compile commands of an existing build. Usage: scripts/tidy.sh BUILD_DIR.
# Exits non-zero on any finding.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
cd "$root"
folders=()
while read -r folder; do
  [ -d "$folder" ] && folders+=("$folder")
done < <(grep -v -e '^#' -e '^[[:space:]]*$' source-folders.txt)
mapfile -t sources < <(find "${folders[@]}" -name '*.cpp' | sort)
# The headers of the same folders and no others (third-party headers come in as system includes anyway).
root_pattern="$(printf '%s' "$root" | sed 's/[][\\.*^$+?(){}|]/\\&/g')"
header_filter="^$root_pattern/($(IFS='|'; echo "${folders[*]}"))/.*\\.h\$"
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
