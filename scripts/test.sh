#!/usr/bin/env bash
# Installs what is missing, checks the style, builds Kelvora with its tests (warnings are errors) under
# UndefinedBehaviorSanitizer and runs every test headless; clang-tidy and the two other sanitizer builds
# run beside that suite, at a lower priority. Then AddressSanitizer runs the rules, the hostile inputs and
# the fuzz regressions, and ThreadSanitizer the threaded tests (README.md, "Tests, sanitizers and fuzzing",
# says which and why). KELVORA_QUICK_TEST=1 runs the first suite alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

# No display and no sound card: SDL's offscreen video and dummy audio drivers, GTK without a session bus.
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# Generated media are made once, by the first build's tests, and shared by the sanitizer runs.
export KELVORA_TEST_MEDIA="$root/build-test/test-media"
# Reports from libraries we do not own are suppressed in tests/sanitizers/, each with its reason.
supp="$root/tests/sanitizers"
# Work that runs beside a suite yields to it: the suite's `live` tests play in real time.
background_niceness=10

run_suite() {  # build folder, extra ctest arguments...
  local dir="$1"; shift
  # ctest starts the costliest tests first, by the times it recorded in this folder before; a fresh folder
  # takes them from tests/ctest-costs.txt, so that the one-at-a-time live tests start at once and never
  # wait behind a long test of another kind, and the longest of the others start first beside them.
  local costs="$dir/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/tests/ctest-costs.txt" "$costs"
  fi
  ctest --test-dir "$dir" --output-on-failure -j2 --timeout 900 "$@"
}
elapsed() { echo "-- $1 after $((SECONDS / 60)) min $((SECONDS % 60)) s"; }
# Sanitizer reports go to files in the build folder (a test that captures its error stream would swallow
# them) and are printed when the run fails. Build folder, then the suite's ctest arguments.
run_sanitized_suite() {
  local dir="$1"; shift
  rm -rf "$dir/sanitizer-reports"
  mkdir -p "$dir/sanitizer-reports"
  if ! run_suite "$dir" "$@"; then
    for report in "$dir"/sanitizer-reports/*; do
      [ -f "$report" ] && { echo "== $report"; cat "$report"; }
    done
    return 1
  fi
}
# The suites named in a list of tests/sanitizers/ (one a line), as a GoogleTest filter that takes each with
# or without the prefix of a parameterised instantiation ("Files/ADecoderTones.").
suites_filter() {
  grep -v -e '^#' -e '^$' "$supp/$1" | sed 's/.*/&.*:*\/&.*/' | paste -sd':'
}
ubsan_options() {  # report folder
  echo "halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp:log_path=$1/ubsan"
}

echo "== Style"
"$root/scripts/format.sh" --check

quick="${KELVORA_QUICK_TEST:-0}"
# The three builds keep the player's code optimised (-O1: live tests play in real time) with line tables
# for the reports; -O2 and full debug information would double the time the instrumented builds take.
checked=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
# The two later builds leave the benchmarks out, and build the player's code in batches as the tests are:
# they are built once from scratch, so what batches cost a rebuild after a change never counts there.
sanitized=("${checked[@]}" -DKELVORA_BENCH=OFF -DCMAKE_UNITY_BUILD=ON)
# Only the programs holding the threaded tests are built for ThreadSanitizer.
tsan_targets="kelvora_pipeline_tests kelvora_subtitles_tests kelvora_preview_tests kelvora_platform_tests kelvora_app_tests kelvora_desktop_tests kelvora_gui_tests"

echo "== Build with UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-test" RelWithDebInfo -DKELVORA_WERROR=ON -DKELVORA_SANITIZE=undefined \
  "${checked[@]}"
elapsed "build"

# Beside the first suite, one after the other: clang-tidy on the first build's compile commands, then the
# AddressSanitizer and ThreadSanitizer builds. Their output goes to a log, printed when one fails.
side_log="$root/build-test/side-work.log"
side_work() {
  nice -n "$background_niceness" "$root/scripts/tidy.sh" "$root/build-test"
  [ "$quick" = 1 ] && return 0
  # AddressSanitizer runs no live test: the player and the other test programs are built, not the live ones.
  # It goes alone: UndefinedBehaviorSanitizer already runs every test in the first build, and with both
  # this build takes twice as long.
  KELVORA_BUILD_TARGETS=kelvora nice -n "$background_niceness" "$root/scripts/build.sh" "$root/build-asan" \
    RelWithDebInfo -DKELVORA_SANITIZE=address "${sanitized[@]}"
  KELVORA_BUILD_TARGETS="$(ninja -C "$root/build-asan" -t targets all |
    sed -n 's/^\(kelvora_[a-z]*\(_hostile\)\{0,1\}_tests\): .*/\1/p' | sort -u | tr '\n' ' ')" \
    nice -n "$background_niceness" "$root/scripts/build.sh" "$root/build-asan" RelWithDebInfo \
    -DKELVORA_SANITIZE=address "${sanitized[@]}"
  KELVORA_BUILD_TARGETS="$tsan_targets" nice -n "$background_niceness" "$root/scripts/build.sh" "$root/build-tsan" \
    RelWithDebInfo -DKELVORA_SANITIZE=thread "${sanitized[@]}"
}
side_work >"$side_log" 2>&1 &
side_pid=$!

echo "== Every test, with UndefinedBehaviorSanitizer"
suite_status=0
(
  export UBSAN_OPTIONS="$(ubsan_options "$root/build-test/sanitizer-reports")"
  run_sanitized_suite "$root/build-test"
) || suite_status=$?
elapsed "every test"
side_status=0
wait "$side_pid" || side_status=$?
cat "$side_log"
elapsed "clang-tidy and the sanitizer builds"
[ "$suite_status" = 0 ] && [ "$side_status" = 0 ] || exit 1
if [ "$quick" = 1 ]; then
  exit 0
fi

echo "== Rules, units, hostile inputs and fuzz regressions with AddressSanitizer"
# Mesa's GL libraries stay loaded for the whole process (see lsan.supp); preloaded ahead of the ASan
# runtime, which then must not insist on coming first.
gl_libraries="libEGL.so.1:libEGL_mesa.so.0:libGL.so.1"
swrast="$(find /usr/lib -name swrast_dri.so -print -quit)"
[ -n "$swrast" ] && gl_libraries="$gl_libraries:$swrast"
(
  export LD_PRELOAD="$gl_libraries${LD_PRELOAD:+:$LD_PRELOAD}"
  reports="$root/build-asan/sanitizer-reports"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:verify_asan_link_order=0:detect_stack_use_after_return=0:log_path=$reports/asan"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  # The rules and units, and the damaged inputs fed to the real player; not the live tests, which play
  # sound media in real time and are run by the plain build.
  # The stress cycles run 200 times in the first build; here 60 cover each kind of cycle six times.
  export KELVORA_STRESS_CYCLES=60
  run_sanitized_suite "$root/build-asan" -L '^(rules|hostile)$'
)
elapsed "AddressSanitizer"

echo "== Threaded tests with ThreadSanitizer"
(
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:log_path=$root/build-tsan/sanitizer-reports/tsan"
  export GTEST_FILTER="$(suites_filter tsan-tests.txt)"
  run_sanitized_suite "$root/build-tsan" -R "^($(echo "$tsan_targets" | tr ' ' '|'))\$"
)
elapsed "ThreadSanitizer"
