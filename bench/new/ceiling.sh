#!/usr/bin/env bash
# How much the processors of this machine give a pass of new's word kernel when all of them
# are busy at once: each round runs one copy of new_kernel_bench alone on the last processor,
# then one copy on each of the last K processors at once, and takes K times the time alone
# over the median of the K copies' times (the best variant's forward sweep, the first row of a
# copy's table). Prints the median of those ratios over the rounds: the most speed-up that K
# processors give any search made of that kernel here, however well it shares its work. The
# rounds pair the two measurements, since a shared host's speed drifts between them.
#
#   bench/new/ceiling.sh BIN [ROUNDS] [WORDS]
#
# BIN is a release build folder; ROUNDS 5 and WORDS 1563 unless given.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(cd "$1" && pwd)"; rounds="${2:-5}"; words="${3:-1563}"
source "$root/bench/lib.sh"
bench="$bin/bench/new_kernel_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
forward_sweep() { awk -F'|' '$3 + 0 > 0 { print $4 + 0; exit }' "$1"; }
processors="$(nproc)"
for count in $(processor_counts); do
  for _ in $(seq "$rounds"); do
    $(last_processors 1) "$bench" "$words" >"$work/alone.md"
    for processor in $(seq $((processors - count)) $((processors - 1))); do
      taskset -c "$processor" "$bench" "$words" >"$work/copy-$processor.md" &
    done
    wait
    copies="$(for table in "$work"/copy-*.md; do forward_sweep "$table"; done | median)"
    awk -v k="$count" -v alone="$(forward_sweep "$work/alone.md")" -v copies="$copies" \
      'BEGIN { print k * alone / copies }'
    rm -f "$work"/copy-*.md
  done | median | awk -v k="$count" '{ printf "%d processors: %.1f\n", k, $1 }'
done
