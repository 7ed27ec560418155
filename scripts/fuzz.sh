#!/usr/bin/env bash
# Fuzzes the player for a time budget, outside CI: builds the libFuzzer target with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, then feeds it mutated media files for SECONDS seconds.
#
# Usage: scripts/fuzz.sh SECONDS [extra libFuzzer flags...]
#
# Environment: KELVORA_FUZZ_BUILD (build folder, default build-fuzz), KELVORA_FUZZ_OUT (working folder with
# the growing corpus, the crashes and the log, default <build folder>/fuzz-out), KELVORA_FUZZ_TIMEOUT
# (seconds one input may take before it counts as a hang, default 10; an input normally takes well under
# 2 s even with the sanitizers).
#
# Every crash, leak, hang or memory blow-up is left in <working folder>/crashes as the input that caused
# it; replay one with
#   <build folder>/tests/fuzz/kelvora_fuzz_player <that file>
# and once fixed, keep it in tests/fuzz/regressions/ so the test programs replay it on every run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -le 0 ]; then
  echo "usage: $0 SECONDS [extra libFuzzer flags...]" >&2
  exit 2
fi
budget="$1"; shift

"$root/scripts/setup.sh" --fuzz

build="${KELVORA_FUZZ_BUILD:-$root/build-fuzz}"
out="${KELVORA_FUZZ_OUT:-$build/fuzz-out}"
timeout="${KELVORA_FUZZ_TIMEOUT:-10}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVORA_FUZZ=ON -DKELVORA_TESTS=OFF -DKELVORA_BENCH=OFF -DKELVORA_SANITIZE=address,undefined >/dev/null
ninja -C "$build" -j2 kelvora_fuzz_player
fuzzer="$build/tests/fuzz/kelvora_fuzz_player"

corpus="$out/corpus"
crashes="$out/crashes"
mkdir -p "$corpus" "$crashes"

# Seeds: the committed ones, the kept regression inputs, and a few more tiny files of other formats made
# here, so mutation starts from every container and codec family the player is likely to meet.
cp -n "$root"/tests/fuzz/seeds/* "$corpus"/ 2>/dev/null || true
cp -n "$root"/tests/fuzz/regressions/* "$corpus"/ 2>/dev/null || true
make_seed() {  # name, ffmpeg arguments...
  local name="$1"; shift
  [ -e "$corpus/gen-$name" ] && return 0
  ffmpeg -nostdin -y -loglevel error "$@" "$out/$name" && mv "$out/$name" "$corpus/gen-$name" ||
    echo "warning: seed $name could not be made" >&2
}
video=(-f lavfi -i "testsrc=size=48x32:rate=10:duration=1")
tone=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1")
make_seed h264-bframes.mkv "${video[@]}" "${tone[@]}" -c:v libx264 -preset ultrafast -g 4 -bf 2 \
  -c:a libvorbis -ac 1 -ar 8000
make_seed theora-vorbis.ogg "${video[@]}" "${tone[@]}" -c:v libtheora -q:v 1 -c:a libvorbis -ac 1
make_seed vp8-only.webm "${video[@]}" -c:v libvpx -b:v 50k -g 3
make_seed mjpeg-pcm.mov "${video[@]}" "${tone[@]}" -t 0.3 -c:v mjpeg -q:v 20 -c:a pcm_s16le
make_seed flv-h264.flv "${video[@]}" "${tone[@]}" -c:v libx264 -preset ultrafast -c:a aac -b:a 16k
make_seed huffyuv.avi -f lavfi -i "testsrc=size=16x16:rate=5:duration=0.4" -c:v huffyuv
make_seed vorbis.ogg "${tone[@]}" -c:a libvorbis -ac 1
make_seed adts.aac "${tone[@]}" -t 0.5 -c:a aac -b:a 16k
make_seed mp2.mpg "${video[@]}" "${tone[@]}" -t 0.5 -r 25 -c:v mpeg1video -b:v 64k -c:a mp2 -b:a 32k
make_seed raw.h264 "${video[@]}" -c:v libx264 -preset ultrafast -bf 2 -f h264
make_seed tiny-2x2.mp4 -f lavfi -i "testsrc=size=2x2:rate=25:duration=0.5" -c:v libx264 -preset ultrafast
make_seed slow-rate.mp4 -f lavfi -i "testsrc=size=16x16:rate=1/4:duration=12" -c:v libx264 -preset ultrafast
# Streams that change size or sample rate midway: the same stream type, concatenated.
if [ ! -e "$corpus/gen-size-change.ts" ]; then
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "testsrc=size=32x24:rate=10:duration=0.3" -c:v mpeg2video "$out/a.ts" &&
    ffmpeg -nostdin -y -loglevel error -f lavfi -i "testsrc=size=80x48:rate=10:duration=0.3" -c:v mpeg2video "$out/b.ts" &&
    cat "$out/a.ts" "$out/b.ts" "$out/a.ts" >"$corpus/gen-size-change.ts"
  rm -f "$out/a.ts" "$out/b.ts"
fi
if [ ! -e "$corpus/gen-rate-change.aac" ]; then
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "sine=sample_rate=8000:duration=0.3" -c:a aac -b:a 16k "$out/a.aac" &&
    ffmpeg -nostdin -y -loglevel error -f lavfi -i "sine=sample_rate=48000:duration=0.3" -ac 6 -c:a aac "$out/b.aac" &&
    cat "$out/a.aac" "$out/b.aac" "$out/a.aac" >"$corpus/gen-rate-change.aac"
  rm -f "$out/a.aac" "$out/b.aac"
fi
make_seed cover-art.mp3 "${tone[@]}" -f lavfi -i "testsrc=size=16x16:duration=0.1" -map 0 -map 1 \
  -c:a libmp3lame -b:a 8k -c:v png -disposition:v attached_pic -frames:v 1

log="$out/fuzz.log"
echo "Fuzzing for $budget s with $(ls "$corpus" | wc -l) inputs in $corpus; crashes go to $crashes; log $log"
# One fuzzing process at a time (the target runs several threads of its own). A finding ends a
# libFuzzer run, so the loop starts another for what is left of the budget; the finding is not in the
# corpus, so the next run does not trip over it straight away.
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
start=$(date +%s)
executions=0
runs=0
: >"$log"
while true; do
  left=$((budget - ($(date +%s) - start)))
  [ "$left" -le 0 ] && break
  runs=$((runs + 1))
  # The player's own diagnostics (stdout and stderr) are dropped; libFuzzer and the sanitizers keep
  # reporting on a copy of stderr.
  set +e
  "$fuzzer" "$corpus" -artifact_prefix="$crashes/" -max_total_time="$left" -timeout="$timeout" \
    -rss_limit_mb=4096 -dict="$root/tests/fuzz/media.dict" -print_final_stats=1 -close_fd_mask=3 "$@" >"$out/run.log" 2>&1
  rc=$?
  set -e
  n=$(grep -a '^stat::number_of_executed_units:' "$out/run.log" | tail -n 1 | awk '{print $2}')
  # A run that ended in a finding prints no final statistics; its last status line has the count.
  if [ -z "$n" ]; then n=$(grep -aoE '^#[0-9]+' "$out/run.log" | tail -n 1 | tr -d '#'); fi
  [ "$rc" -ne 0 ] && echo "run $runs ended with status $rc after ${n:-0} executions; see $log"
  executions=$((executions + ${n:-0}))
  { cat "$out/run.log"; echo "=== end of run $runs (status $rc) ==="; } >>"$log"
done
elapsed=$(($(date +%s) - start))
found=$(ls "$crashes" | wc -l)
echo "Executions: $executions in $elapsed s over $runs run(s); corpus $(ls "$corpus" | wc -l) inputs"
echo "Findings: $found in $crashes"
ls -l "$crashes"
