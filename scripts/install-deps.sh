#!/usr/bin/env bash
# Installs what building and testing Quorvel needs, and nothing that is
# already there: Debian packages through apt-get, and the browser-test
# packages from their npm lock file. Safe to run again and again.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  g++ make cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libuchardet-dev                               # charset of pages and text files that name none
  libssl-dev                                    # the strong page format (AES-GCM, PBKDF2)
  libcli11-dev                                  # quorvel-cli's option parsing
  libbenchmark-dev libsqlite3-dev               # benchmarks' reference points
  clang libclang-rt-14-dev                      # fuzzing
  chromium openssl                              # page templates in a real browser (openssl: https test certificate)
  fonts-dejavu-core                             # ... a font file the asset tests serve encrypted
  firefox-esr                                   # ... in Firefox too, driven over WebDriver BiDi
  webkit2gtk-driver xvfb xauth                  # ... and in WebKit (WebKitWebDriver), on a virtual X server
  python3.11-doc                                # ... a real site locked whole: the Python documentation's HTML
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good  # ... a small WebM video for its media
  # The installed tree and the Debian package: CPack's .deb (dpkg-shlibdeps,
  # file) and the checks of desktop entry, metainfo, file type and manual pages.
  dpkg-dev file desktop-file-utils appstream shared-mime-info man-db
  # Power cuts replayed on an ext4 disk logged by a FUSE file system.
  libfuse3-dev fuse3 e2fsprogs util-linux mount python3
)
# Node.js may come from a package that bundles npm (and conflicts with
# Debian's npm), so the commands are what counts here.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [ -f "$here/ui/CMakeLists.txt" ]; then
  # The wizard: Qt 6 Widgets with its SVG icon support, the offscreen and X11
  # platform plugins, a font, and a virtual X server for screenshots.
  packages+=(qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core xvfb xauth)
  # The window's icon drawn as PNGs of the sizes desktops ask for.
  packages+=(librsvg2-bin)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Browser tests: playwright-core and puppeteer-core pinned by the lock file,
# driving Debian's chromium and firefox-esr (no browser download).
browser_dir="$here/tests/browser"
if [ -f "$browser_dir/package-lock.json" ]; then
  stamp="$browser_dir/node_modules/.quorvel-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$browser_dir/package-lock.json"; then
    echo "install-deps: npm ci in tests/browser"
    (cd "$browser_dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    cp "$browser_dir/package-lock.json" "$stamp"
  fi
fi
