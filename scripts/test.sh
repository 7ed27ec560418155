#!/usr/bin/env bash
# Installs what is missing, builds Kelvora with its tests and runs every test headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build-test" RelWithDebInfo

# No display and no sound card: SDL's offscreen video and dummy audio drivers, GTK without a session bus.
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export KELVORA_TEST_MEDIA="$root/build-test/test-media"
ctest --test-dir "$root/build-test" --output-on-failure -j2 --timeout 600
