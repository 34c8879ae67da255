#!/usr/bin/env bash
# `make run`: starts the desktop wizard. Without a display there is no
# window to show, so it says so and runs the command-line demo instead.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the wizard window cannot open."
  echo "Running the command-line demo instead (also: make demo)."
  echo
  exec bash scripts/run-demo.sh "$build"
fi
exec "$build/app/quorvel"
