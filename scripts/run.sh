#!/usr/bin/env bash
# Installs what is missing, builds Kelvora (Release) and starts it, with FILE or else a short demo clip.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build-release" Release -DKELVORA_TESTS=OFF -DKELVORA_BENCH=OFF

file="${1:-}"
if [ -z "$file" ]; then
  file="$root/demo/kelvora-demo.mp4"
  if [ ! -f "$file" ]; then
    mkdir -p "$root/demo"
    echo "Making the demo clip $file"
    ffmpeg -nostdin -y -loglevel error \
      -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$file.part.mp4"
    mv "$file.part.mp4" "$file"
  fi
fi
cd "$root/build-release"
exec ./kelvora "$file"
