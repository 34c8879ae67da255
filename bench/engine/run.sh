#!/usr/bin/env bash
# A whole lock run with quorvel-cli over a generated corpus, against copying
# the same corpus with `cp -r` followed by `sync`, in the same run.
# Usage: bench/engine/run.sh [BUILD_DIR] [COUNT] [TOTAL_MB]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
count="${2:-2000}"
total_mb="${3:-200}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-lockbench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/app/make_corpus" "$work/corpus" "$count" "$total_mb"
templates="$build/app/templates"
[ -f "$templates/default.htm" ] || templates="$here/tests/fixtures/templates"
# An empty settings file of our own: the runs measure the defaults, whatever
# the build's option.ini says.
settings="$work/option.ini"
: > "$settings"

seconds() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
sync

start=$(seconds)
cp -r "$work/corpus" "$work/copy"
sync
copy_time=$(minus "$(seconds)" "$start")

cp -r "$work/corpus" "$work/locked"
sync
start=$(seconds)
"$build/app/quorvel-cli" lock --settings "$settings" --templates-dir "$templates" -u bench:password "$work/locked" >/dev/null
sync
lock_time=$(minus "$(seconds)" "$start")

rm -rf "$work/locked"
cp -r "$work/corpus" "$work/locked"
sync
start=$(seconds)
"$build/app/quorvel-cli" lock --no-backup --settings "$settings" --templates-dir "$templates" -u bench:password "$work/locked" >/dev/null
sync
lock_nobak_time=$(minus "$(seconds)" "$start")

printf 'cp -r + sync:               %6.2f s\n' "$copy_time"
printf 'lock (with .bak copies):    %6.2f s  ratio %.2fx (target <= 3x)\n' "$lock_time" "$(ratio "$lock_time" "$copy_time")"
printf 'lock --no-backup:           %6.2f s  ratio %.2fx\n' "$lock_nobak_time" "$(ratio "$lock_nobak_time" "$copy_time")"

# The per-file credential tables: a smaller corpus locked with 1, 100 and
# 1,000 accounts (each page carries one table entry per account).
"$build/app/make_corpus" "$work/accounts" 500 50 >/dev/null
for accounts in 1 100 1000; do
  awk -v n="$accounts" 'BEGIN { for (i = 1; i <= n; i++) printf "user%d,password-%d,,\n", i, i }' > "$work/users.txt"
  rm -rf "$work/locked"
  cp -r "$work/accounts" "$work/locked"
  sync
  start=$(seconds)
  "$build/app/quorvel-cli" lock --settings "$settings" --templates-dir "$templates" --users-file "$work/users.txt" \
    "$work/locked" >/dev/null 2>&1
  sync
  took=$(minus "$(seconds)" "$start")
  [ "$accounts" = 1 ] && one_account=$took
  printf 'lock 500 pages, %4d account(s): %6.2f s  ratio %.2fx to one account, pages %s MB\n' "$accounts" "$took" \
    "$(ratio "$took" "$one_account")" "$(du -sm --exclude='*.bak' "$work/locked" | cut -f1)"
done

# One page of 600 MB: the run streams it through fixed buffers, so its
# memory stays small whatever the file's size.
rm -rf "$work/locked" "$work/copy" "$work/accounts"
mkdir "$work/big"
big_page() { (set +o pipefail; yes '<p>Lorem ipsum dolor sit amet, caf&eacute; na&iuml;ve.</p>' | head -c 600M) > "$1"; }
big_page "$work/big/page.html"
sync
start=$(seconds)
cp "$work/big/page.html" "$work/big-copy.html"
sync
copy_big=$(minus "$(seconds)" "$start")
rm -f "$work/big-copy.html"
# A text file takes another road (decoded, wrapped as a page, its backup a
# copy), so it is measured as well.
for file in page.html notes.txt; do
  for flags in "" "--double-byte"; do
    rm -f "$work/big/"*
    big_page "$work/big/$file"
    sync
    read -r peak_kb took status < <("$build/app/peak_memory" "$build/app/quorvel-cli" lock $flags --settings "$settings" \
      --templates-dir "$templates" -u bench:password "$work/big/$file")
    [ "$status" = 0 ] || echo "lock of the 600 MB $file failed (exit $status)"
    printf 'lock one 600 MB %-9s %-13s %6.2f s  ratio %.2fx to cp + sync, peak memory %d MB\n' "$file" "$flags" \
      "$took" "$(ratio "$took" "$copy_big")" "$((peak_kb / 1024))"
  done
done
