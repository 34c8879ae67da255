#!/usr/bin/env bash
# Browser benchmark of the page templates: time from pressing the login
# button to the decrypted page's load event for pages of 100 KB, 1 MB and
# 10 MB in headless Chromium, and the script's decryption cost per MB beside
# the same work done natively by the engine; then strong pages of 1 MB and
# 10 MB beside the default format; then a 10 MB page in Chromium, Firefox and
# WebKit, each against its own load of the page unprotected; then the first
# view of a page with 20 protected images after a login, against the
# original page.
# Usage: run.sh <build dir>
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
node "$here/bench.mjs" "$build"
node "$here/strong_bench.mjs" "$build"
node "$here/asset_images_bench.mjs" "$build"
for engine in chromium firefox webkit; do
  QUORVEL_BROWSER=$engine node "$here/engines_bench.mjs" "$build"
done
