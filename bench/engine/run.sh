#!/usr/bin/env bash
# A whole lock run with quorvel-cli over a generated corpus, against copying
# the same corpus with `cp -r` followed by `sync`, in the same run: with
# and without backups, on one thread, and the unlock of the locked copy;
# the median of QUORVEL_BENCH_ROUNDS rounds (5), user and system time, peak
# memory and, where strace is installed, system calls per file.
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
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cores=$(nproc)
sync

# Rounds of: `cp -r` + `sync` of the corpus, then each run over a fresh copy
# of it, each followed by `sync` too. Every ratio is taken within its round
# (so a machine that gets slower or faster between rounds moves both sides)
# and the median over the rounds is shown.
rounds="${QUORVEL_BENCH_ROUNDS:-5}"
runs=(lock lock_nobak lock_one unlock)
declare -A label=(
  [lock]="lock (with .bak copies)"
  [lock_nobak]="lock --no-backup"
  [lock_one]="lock --threads 1"
  [unlock]="unlock (of the locked copy)"
)
declare -A times ratios users systems peaks
lock_args=(--settings "$settings" --templates-dir "$templates" -u bench:password)
fresh_copy() {
  rm -rf "$work/locked"
  cp -r "$work/corpus" "$work/locked"
  sync
}
# Runs quorvel-cli ARGS... and then sync; sets took, user, system, peak_kb.
timed_cli() {
  local start status
  start=$(seconds)
  read -r peak_kb _ status user system < <("$build/app/peak_memory" "$build/app/quorvel-cli" "$@")
  sync
  took=$(minus "$(seconds)" "$start")
  [ "$status" = 0 ] || echo "quorvel-cli $1 failed (exit $status)" >&2
}
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/copy"
  start=$(seconds)
  cp -r "$work/corpus" "$work/copy"
  sync
  copy_time=$(minus "$(seconds)" "$start")
  times[copy]+="$copy_time "
  # Removing the copy again: what freeing the corpus's blocks costs here
  # (a run without backups frees the originals, an unlock the pages).
  start=$(seconds)
  rm -rf "$work/copy"
  sync
  free_time=$(minus "$(seconds)" "$start")
  times[free]+="$free_time "
  ratios[free]+="$(ratio "$free_time" "$copy_time") "
  for run in "${runs[@]}"; do
    case $run in
      lock) fresh_copy; timed_cli lock "${lock_args[@]}" "$work/locked" ;;
      lock_nobak) fresh_copy; timed_cli lock --no-backup "${lock_args[@]}" "$work/locked" ;;
      lock_one) fresh_copy; timed_cli lock --threads 1 "${lock_args[@]}" "$work/locked" ;;
      unlock)
        fresh_copy
        "$build/app/quorvel-cli" lock "${lock_args[@]}" "$work/locked" >/dev/null 2>&1
        sync
        timed_cli unlock "$work/locked"
        ;;
    esac
    times[$run]+="$took "
    ratios[$run]+="$(ratio "$took" "$copy_time") "
    users[$run]+="$user "
    systems[$run]+="$system "
    peaks[$run]+="$peak_kb "
    [ "$run" = lock ] && lock_time=$took
    [ "$run" = lock_one ] && ratios[threads]+="$(ratio "$took" "$lock_time") "
  done
done
printf 'corpus of %s pages, %s rounds, %s cores, load average at the end: %s\n' "$count" "$rounds" "$cores" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-30s %7.2f s\n' 'cp -r + sync:' "$(median ${times[copy]})"
printf '%-30s %7.2f s  ratio %.2fx to cp -r + sync\n' 'rm -rf of the copy + sync:' "$(median ${times[free]})" \
  "$(median ${ratios[free]})"
for run in "${runs[@]}"; do
  target=2.0
  [ "$run" = unlock ] && target=1.0
  [ "$run" = lock_one ] && target=-
  printf '%-30s %7.2f s  ratio %.2fx to cp -r + sync (target <= %s), user %.2f s, system %.2f s, peak %d MB\n' \
    "${label[$run]}:" "$(median ${times[$run]})" "$(median ${ratios[$run]})" "$target" "$(median ${users[$run]})" \
    "$(median ${systems[$run]})" "$(( $(median ${peaks[$run]} | cut -d. -f1) / 1024 ))"
done
printf '%-30s %7.2fx (one thread / %s threads, target >= 1.7 on 2 cores)\n' 'threads speed-up:' \
  "$(median ${ratios[threads]})" "$cores"

# System calls per file of a lock run with backups, where strace is there.
if command -v strace >/dev/null; then
  fresh_copy
  strace -c -f -o "$work/strace.txt" "$build/app/quorvel-cli" lock "${lock_args[@]}" "$work/locked" >/dev/null 2>&1
  awk -v n="$count" '$NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" { calls[$NF] = $4; total += $4 }
    END { printf "system calls per file (strace -c -f): %.1f in all;", total / n
          for (name in calls) if (calls[name] / n >= 0.5) printf " %s %.1f", name, calls[name] / n; printf "\n" }' \
    "$work/strace.txt"
fi
rm -rf "$work/locked" "$work/copy"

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
    read -r peak_kb took status _ < <("$build/app/peak_memory" "$build/app/quorvel-cli" lock $flags --settings "$settings" \
      --templates-dir "$templates" -u bench:password "$work/big/$file")
    [ "$status" = 0 ] || echo "lock of the 600 MB $file failed (exit $status)"
    printf 'lock one 600 MB %-9s %-13s %6.2f s  ratio %.2fx to cp + sync, peak memory %d MB\n' "$file" "$flags" \
      "$took" "$(ratio "$took" "$copy_big")" "$((peak_kb / 1024))"
  done
done

# The same corpus with a site's images and PDFs, locked with --assets.
bash "$here/bench/engine/asset_lock.sh" "$build" "$count" "$total_mb"
