#!/usr/bin/env bash
# Writes tests/ctest-costs.txt, the test times a fresh build folder starts from (scripts/test.sh copies it
# in), from the times ctest recorded in a build folder that ran every test. The live tests are put ahead of
# all others: they run one at a time and set the suite's length, so the next one must start as soon as the
# last ends rather than wait behind a long test of another kind. Usage: scripts/test-costs.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-test}"
recorded="$dir/Testing/Temporary/CTestCostData.txt"
[ -f "$recorded" ] || { echo "no recorded test times in $dir" >&2; exit 1; }
live_first=1000
# The folder's record keeps tests that no longer exist; only today's are written.
current="$(mktemp)"
trap 'rm -f "$current"' EXIT
ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$current"
ctest --test-dir "$dir" -N -L '^live$' | sed -n 's/^ *Test *#[0-9]*: //p' |
  awk -v first="$live_first" -v current="$current" 'BEGIN { while ((getline line < current) > 0) known[line] = 1 }
       NR == FNR { live[$0] = 1; next }
       /^---/ { exit }
       # A line is the name (which may hold spaces), the runs and the seconds.
       { name = substr($0, 1, length($0) - length($(NF - 1)) - length($NF) - 2)
         if (!(name in known)) next
         printf "%.1f %s 1 %.1f\n", $NF + ((name in live) ? first : 0), name, $NF + ((name in live) ? first : 0) }' \
    - "$recorded" | sort -k1,1nr | cut -d' ' -f2- >"$root/tests/ctest-costs.txt"
echo "---" >>"$root/tests/ctest-costs.txt"
