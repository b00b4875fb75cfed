#!/usr/bin/env bash
# Pictures of the main window with generated spectra, drawn on a virtual X display:
#   scripts/screenshot.sh [output folder]      (default: build/screenshots)
# The README's picture is docs/screenshot.png, a copy of window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
cmake --preset default >/dev/null
cmake --build build --target corvalen_screenshot
xvfb-run -a -s "-screen 0 1280x1024x24" build/scripts/screenshot/corvalen_screenshot "$out"
echo "written to $out"
