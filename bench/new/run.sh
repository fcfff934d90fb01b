#!/usr/bin/env bash
# Times `new` as whole processes on generated inputs and prints the medians as Markdown
# tables:
#   - random lines over ACGT of 100,000, 300,000 and 1,000,000 bytes, and the inputs that
#     once were slow (two equal lines, a long common suffix, a line that is mostly a byte the
#     other lacks), each beside `new_length`: the length alone, one forward pass of the same
#     word kernel on one core (the ratio is new's whole run in such passes);
#   - new on 300,000 random bytes against the processors it may use (taskset, counted from
#     the last processor down: processor 0 is where other work tends to be pinned);
#   - new beside the exhaustive search on lines of equal letters short enough for it.
#
#   bench/new/run.sh [RUNS]     (default 7 runs of each command, alternated)
#
# Builds the release preset first. Needs taskset (Debian package "util-linux").
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-7}"
cmake --preset release >/dev/null
cmake --build --preset release --target new new_exhaustive new_length make_input bench_timer \
  >/dev/null
bin="$root/build/release"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$root/bench/lib.sh"
new="$(printf %q "$bin/new/new")"
length="$(last_processors 1) $(printf %q "$bin/bench/new_length")"
exhaustive="$(printf %q "$bin/bench/new_exhaustive")"
make_input="$bin/bench/make_input"

echo "| input (both lines) | new median s | peak MB | length only, one core, s | new / length |"
echo "|---|---|---|---|---|"
while IFS=$'\t' read -r label args; do
  dir="$work/$(echo "$args" | tr ' ' _)"; mkdir -p "$dir"
  # shellcheck disable=SC2086  # the arguments are words on purpose
  "$make_input" $args >"$dir/Input.TXT"
  side_by_side "$dir" "$new" "$length"
  printf '| %s | %.3f | %s | %.3f | %s |\n' "$label" "$(wall "$dir" 0)" "$(peak_mb "$dir" 0)" \
    "$(wall "$dir" 1)" "$(awk -v a="$(wall "$dir" 0)" -v b="$(wall "$dir" 1)" 'BEGIN { printf "%.2f", a / b }')"
done < <(new_scale_cases 100000 300000 1000000)

echo
echo "| processors | new median s, random ACGT 300,000 bytes | speed-up |"
echo "|---|---|---|"
dir="$work/threads"; mkdir -p "$dir"
"$make_input" lcs-random 300000 ACGT 2 >"$dir/Input.TXT"
on_processor_counts "$dir" "$new"
counts="$(processor_counts)"
index=0
for count in $counts; do
  printf '| %s | %.3f | %.1f |\n' "$count" "$(wall "$dir" "$index")" \
    "$(awk -v a="$(wall "$dir" 0)" -v b="$(wall "$dir" "$index")" 'BEGIN { print a / b }')"
  index=$((index + 1))
done

echo
echo "| equal letters per line | exhaustive median s | new median s | ratio |"
echo "|---|---|---|---|"
for n in 8 10 12 13 14; do
  dir="$work/equal$n"; mkdir -p "$dir"
  "$make_input" lcs-same "$n" >"$dir/Input.TXT"
  side_by_side "$dir" "$exhaustive" "$new"
  slow="$(wall "$dir" 0)"; fast="$(wall "$dir" 1)"
  printf '| %s | %s | %s | %s |\n' "$n" "$slow" "$fast" \
    "$(awk -v s="$slow" -v f="$fast" 'BEGIN { printf "%.0f", s / f }')"
done
