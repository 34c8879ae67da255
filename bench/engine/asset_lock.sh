#!/usr/bin/env bash
# A lock run with assets: the generated page corpus plus a site's images and
# PDFs (make_assets: 2,000 files of 50 to 200 KB, 200 MB) locked with
# quorvel-cli lock --assets -r, against `cp -r` + `sync` of the same tree
# in the same round; the median of QUORVEL_BENCH_ROUNDS rounds (5), with
# and without backups. The file system's discard option is printed: where
# freed blocks are discarded at once, removing and replacing files costs
# more than copying them, on both sides of the ratio.
# Usage: bench/engine/asset_lock.sh [BUILD_DIR] [PAGES] [PAGE_MB] [ASSETS] [ASSET_MB]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
pages="${2:-2000}"
page_mb="${3:-200}"
assets="${4:-2000}"
asset_mb="${5:-200}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-assetbench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/app/make_corpus" "$work/site" "$pages" "$page_mb"
"$build/app/make_assets" "$work/site" "$assets" "$asset_mb"
# The real worker script and templates: a lock with assets copies the
# worker to the folder's root.
templates="$build/app/templates"
settings="$work/option.ini"
: > "$settings"
lock_args=(--settings "$settings" --templates-dir "$templates" -u bench:password --assets -r)

seconds() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
sync

rounds="${QUORVEL_BENCH_ROUNDS:-5}"
runs=(lock lock_nobak)
declare -A label=([lock]="lock --assets (with .bak)" [lock_nobak]="lock --assets --no-backup")
declare -A times ratios users systems
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/copy"
  sync
  start=$(seconds)
  cp -r "$work/site" "$work/copy"
  sync
  copy_time=$(minus "$(seconds)" "$start")
  times[copy]+="$copy_time "
  rm -rf "$work/copy"
  for run in "${runs[@]}"; do
    rm -rf "$work/locked"
    cp -r "$work/site" "$work/locked"
    sync
    flags=()
    [ "$run" = lock_nobak ] && flags=(--no-backup)
    start=$(seconds)
    read -r _ _ status user system < <("$build/app/peak_memory" "$build/app/quorvel-cli" lock "${flags[@]}" \
      "${lock_args[@]}" "$work/locked")
    sync
    took=$(minus "$(seconds)" "$start")
    if [ "$status" != 0 ]; then
      echo "quorvel-cli lock ${flags[*]} --assets failed (exit $status)" >&2
      exit 1
    fi
    # The run did what it is timed for: every asset is encrypted.
    protected=$(find "$work/locked/img" "$work/locked/docs" -type f ! -name '*.bak' -print0 |
      xargs -0 head -qc 7 | grep -o QVASSET | wc -l)
    if [ "$protected" != "$assets" ]; then
      echo "lock ${flags[*]} --assets left $((assets - protected)) of $assets assets unencrypted" >&2
      exit 1
    fi
    times[$run]+="$took "
    ratios[$run]+="$(ratio "$took" "$copy_time") "
    users[$run]+="$user "
    systems[$run]+="$system "
  done
done
rm -rf "$work/locked"
mount_options=$(findmnt -n -o OPTIONS --target "$work" 2>/dev/null || echo unknown)
discard=no
[[ ",$mount_options," == *,discard,* ]] && discard=yes
printf '%s pages (%s MB) + %s assets (%s MB), %s rounds, %s cores, online discard: %s, load average at the end: %s\n' \
  "$pages" "$page_mb" "$assets" "$asset_mb" "$rounds" "$(nproc)" "$discard" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-30s %7.2f s\n' 'cp -r + sync:' "$(median ${times[copy]})"
for run in "${runs[@]}"; do
  printf '%-30s %7.2f s  ratio %.2fx to cp -r + sync (target <= 2.0), user %.2f s, system %.2f s\n' \
    "${label[$run]}:" "$(median ${times[$run]})" "$(median ${ratios[$run]})" "$(median ${users[$run]})" \
    "$(median ${systems[$run]})"
done
