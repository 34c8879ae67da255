#!/usr/bin/env bash
# Installs the build into a temporary root (DESTDIR) and checks the tree as
# a distribution would: every file in its place, the desktop entry, the
# metainfo and the file type valid, the manual pages rendering without
# warnings, the icons of the sizes they claim, bash completion answering.
# Then the installed quorvel-cli, run from that tree with settings and
# templates of a home folder of its own, locks and unlocks a folder. When
# dpkg-deb is there, the Debian package is built as well and must hold the
# same files and name the libraries it needs.
#
# Usage: check-install-tree.sh BUILD_DIR APP_ID
set -euo pipefail

build=$(cd "$1" && pwd)
app_id=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_file() {
  [ -f "$root/usr/$1" ] || fail "not installed: /usr/$1"
}

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# --- what every installation holds
for file in bin/quorvel-cli share/quorvel/templates/default.htm \
    share/quorvel/templates/singlepassword/default.htm share/man/man1/quorvel-cli.1 \
    share/bash-completion/completions/quorvel-cli; do
  expect_file "$file"
done
[ -x "$root/usr/bin/quorvel-cli" ] || fail "quorvel-cli is not executable"

for page in "$root"/usr/share/man/man1/*.1; do
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err") ||
    fail "man -l $(basename "$page") failed"
  [ -s "$work/man.err" ] && fail "man -l $(basename "$page") warns: $(cat "$work/man.err")"
  grep -q '^NAME' <<<"$rendered" || fail "$(basename "$page") renders without a NAME section"
done

# --- the window's desktop integration
if [ -e "$root/usr/bin/quorvel" ]; then
  for file in "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
      share/mime/packages/quorvel.xml share/icons/hicolor/scalable/apps/quorvel.svg \
      share/man/man1/quorvel.1 share/quorvel/help/index.html; do
    expect_file "$file"
  done
  # Hints and warnings count too: a menu may hide an entry they complain of.
  desktop-file-validate "$root/usr/share/applications/$app_id.desktop" >"$work/desktop.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop.log")"
  [ -s "$work/desktop.log" ] && fail "desktop-file-validate: $(cat "$work/desktop.log")"
  appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.log")"

  # The file type database takes the type, and the desktop entry opens it.
  cp -r "$root/usr/share/mime" "$work/mime"
  # (run with the folder on its search path, else it warns about that)
  XDG_DATA_DIRS=$work update-mime-database "$work/mime" 2>"$work/mime.err" || fail "update-mime-database: $(cat "$work/mime.err")"
  [ -s "$work/mime.err" ] && fail "update-mime-database warns: $(cat "$work/mime.err")"
  grep -q 'application/x-quorvel-project:\*\.qvp' "$work/mime/globs2" 2>/dev/null || fail "no *.qvp glob in the MIME database"
  grep -q '^MimeType=.*application/x-quorvel-project;' "$root/usr/share/applications/$app_id.desktop" ||
    fail "the desktop entry does not open project files"
  grep -q '^Exec=quorvel %[fF]' "$root/usr/share/applications/$app_id.desktop" ||
    fail "the desktop entry does not hand the project file to quorvel"

  for size in 16 22 24 32 48 64 128 256; do
    png=share/icons/hicolor/${size}x${size}/apps/quorvel.png
    expect_file "$png"
    [ -f "$root/usr/$png" ] && ! file "$root/usr/$png" | grep -q "PNG image data, $size x $size" &&
      fail "$png is not a $size x $size PNG"
  done
fi

# --- bash completion, from the installed script and program
completion() {
  # Prints what completing the words "$@" (the last one being completed)
  # offers, one per line.
  PATH="$root/usr/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _quorvel_cli; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$root/usr/share/bash-completion/completions/quorvel-cli" "$@"
}

# --- the installed quorvel-cli, with a home of its own
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$HOME"
cli=$root/usr/bin/quorvel-cli

[ "$(completion quorvel-cli lo)" = lock ] || fail "completion of 'lo' offers: $(completion quorvel-cli lo)"
[ "$(completion quorvel-cli project s)" = show ] || fail "completion of 'project s'"
completion quorvel-cli lock --template "" | grep -qx default.htm ||
  fail "completion of --template does not offer the installed default.htm"

# The manual page keeps up with the program: every option --help names.
manual=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$root/usr/share/man/man1/quorvel-cli.1" 2>/dev/null)
for option in $("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$manual" || fail "the manual page of quorvel-cli does not describe $option"
done

version=$("$cli" --version) || fail "quorvel-cli --version"
expected="settings: $XDG_CONFIG_HOME/quorvel/option.ini
templates: $XDG_DATA_HOME/quorvel/templates/
templates: $root/usr/share/quorvel/templates/"
[ "$(tail -n +2 <<<"$version")" = "$expected" ] ||
  fail "quorvel-cli --version names other paths:
$version
expected:
$expected"

site=$work/site
mkdir -p "$site/docs"
printf '<html><body><h1>Members only</h1></body></html>\n' >"$site/index.html"
printf '<p>The guide</p>\n' >"$site/docs/guide.htm"
cp -r "$site" "$work/original"

"$cli" lock -u alice:s3cret -r "$site" >"$work/lock.out" 2>&1 || fail "lock: $(cat "$work/lock.out")"
for page in index.html docs/guide.htm; do
  cmp -s "$site/$page" "$work/original/$page" && fail "lock left $page as it was"
  grep -q 'Members only\|The guide' "$site/$page" && fail "the locked $page shows its text"
  cmp -s "$site/$page.bak" "$work/original/$page" || fail "no true backup of $page"
done
"$cli" unlock -r "$site" >"$work/unlock.out" 2>&1 || fail "unlock: $(cat "$work/unlock.out")"
diff -r "$work/original" "$site" >/dev/null || fail "unlock did not put the folder back as it was"
# The command-line companion only reads the settings.
[ -e "$XDG_CONFIG_HOME" ] && fail "quorvel-cli wrote $XDG_CONFIG_HOME"

# --- the installed window starts from the tree (a missing library or
# plug-in ends it at once) and is still up, waiting for its user, after a
# few seconds
if [ -x "$root/usr/bin/quorvel" ]; then
  status=0
  XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/quorvel" >"$work/window.log" 2>&1 ||
    status=$?
  [ "$status" -eq 124 ] || fail "the installed quorvel ended with status $status: $(cat "$work/window.log")"
fi

# --- the Debian package
if command -v dpkg-deb >/dev/null && command -v cpack >/dev/null; then
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.log")"
  deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 libstdc++6; do
      grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
    done
    if [ -e "$root/usr/bin/quorvel" ]; then
      for library in libqt6widgets6 libqt6svg6; do
        grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
      done
    fi
    (cd "$root" && find . -type f | sort) >"$work/installed.list"
    mkdir "$work/unpacked"
    dpkg-deb -x "$deb" "$work/unpacked"
    (cd "$work/unpacked" && find . -type f | sort) >"$work/packaged.list"
    diff "$work/installed.list" "$work/packaged.list" >"$work/lists.diff" ||
      fail "the package holds other files than the installation: $(cat "$work/lists.diff")"
    "$work/unpacked/usr/bin/quorvel-cli" --version >/dev/null || fail "the packaged quorvel-cli does not run"
  else
    fail "cpack made no .deb: $(cat "$work/cpack.log")"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the installed tree failed" >&2
  exit 1
fi
echo "installed tree: all checks passed"
