#!/usr/bin/env bash
# Formats the C++ sources with clang-format (the style in .clang-format). Usage: scripts/format.sh [--check]
# With --check nothing is changed; the files that differ from the style are listed and the exit code is 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  differing=()
  for f in "${files[@]}"; do
    clang-format --style=file "$f" | cmp -s - "$f" || differing+=("$f")
  done
  if [ ${#differing[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${differing[@]}" >&2
    echo "run scripts/format.sh to format them" >&2
    exit 1
  fi
  echo "clang-format: ${#files[@]} files follow the style"
else
  clang-format --style=file -i "${files[@]}"
fi
