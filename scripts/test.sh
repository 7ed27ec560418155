#!/usr/bin/env bash
# Installs what is missing, checks the style, builds Kelvora with its tests (warnings are errors), runs
# clang-tidy on the player's sources and every test headless; then runs the whole
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests built with
# ThreadSanitizer. KELVORA_QUICK_TEST=1 skips the two sanitizer runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

# No display and no sound card: SDL's offscreen video and dummy audio drivers, GTK without a session bus.
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# Generated media are made once, by the first build's tests, and shared by the sanitizer runs.
export KELVORA_TEST_MEDIA="$root/build-test/test-media"

run_suite() {  # build folder, extra ctest arguments...
  local dir="$1"; shift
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

echo "== Style"
"$root/scripts/format.sh" --check

echo "== Tests"
"$root/scripts/build.sh" "$root/build-test" RelWithDebInfo -DKELVORA_WERROR=ON
"$root/scripts/tidy.sh" "$root/build-test"
elapsed "build and clang-tidy"

quick="${KELVORA_QUICK_TEST:-0}"
# The sanitizer builds keep the player's code optimised (-O1) with line tables for the reports; the
# benchmarks are left out.
sanitized=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DKELVORA_BENCH=OFF)
run_suite "$root/build-test"
elapsed "plain tests"

if [ "$quick" = 1 ]; then
  exit 0
fi

# Reports from libraries we do not own are suppressed in tests/sanitizers/, each with its reason.
supp="$root/tests/sanitizers"

echo "== Tests with AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" RelWithDebInfo -DKELVORA_SANITIZE=address,undefined "${sanitized[@]}"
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
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp:log_path=$reports/ubsan"
  run_sanitized_suite "$root/build-asan"
)
elapsed "AddressSanitizer and UndefinedBehaviorSanitizer"

echo "== Threaded tests with ThreadSanitizer"
# Only the programs holding the threaded tests are built; tsan-tests.txt names the tests.
KELVORA_BUILD_TARGETS="kelvora_pipeline_tests kelvora_subtitles_tests kelvora_preview_tests kelvora_app_tests kelvora_gui_tests" \
  "$root/scripts/build.sh" "$root/build-tsan" RelWithDebInfo -DKELVORA_SANITIZE=thread "${sanitized[@]}"
(
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:log_path=$root/build-tsan/sanitizer-reports/tsan"
  suites="$(grep -v -e '^#' -e '^$' "$supp/tsan-tests.txt" | paste -sd'|')"
  run_sanitized_suite "$root/build-tsan" -R "^([A-Za-z0-9_]+/)?($suites)\\."
)
elapsed "ThreadSanitizer"
