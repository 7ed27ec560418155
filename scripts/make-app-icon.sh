#!/usr/bin/env bash
# Renders the application icon's PNG sizes for the hicolor theme from its scalable SVG, with GDK-Pixbuf's
# SVG loader (librsvg, already present through GTK). The PNGs are committed; run this after changing the SVG.
# Usage: scripts/make-app-icon.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
theme="$root/resources/icons/hicolor"
id=io.github.kelvora.Kelvora
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$theme/${size}x${size}/apps"
  gdk-pixbuf-thumbnailer -s "$size" "$theme/scalable/apps/$id.svg" "$theme/${size}x${size}/apps/$id.png"
done
