#!/usr/bin/env bash
# `make screenshots`: photographs every page, dialog and message box of the
# wizard under a virtual X server, once at scale 1 and once at scale 2, into
# BUILD/screenshots/scale-1 and BUILD/screenshots/scale-2.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

out="$build/screenshots"
rm -rf "$out"
for scale in 1 2; do
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
    xvfb-run -a -s "-screen 0 1920x1200x24" "$build/app/ui_screenshots" "$out/scale-$scale"
done
echo "Screenshots are in $out/"
