#!/usr/bin/env bash
# Times `new` as whole processes on generated inputs and prints the medians as a Markdown
# table: the two 100,000-byte cases, then `new` beside the exhaustive search on lines of
# equal letters short enough for the exhaustive search to finish.
#
#   bench/new/run.sh [RUNS]     (default 7 runs of each command, alternated)
#
# Builds the release preset first. Needs GNU time (/usr/bin/time, Debian package "time").
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-7}"
cmake --preset release >/dev/null
cmake --build --preset release --target new new_exhaustive make_input >/dev/null
bin="$root/build/release"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$root/bench/lib.sh"
new="$(printf %q "$bin/new/new")"
exhaustive="$(printf %q "$bin/bench/new_exhaustive")"

echo "| input | program | median wall s | median peak MB |"
echo "|---|---|---|---|"
for case in random same; do
  dir="$work/$case"; mkdir -p "$dir"
  if [ "$case" = random ]; then
    "$bin/bench/make_input" lcs-random 100000 ACGT 1 >"$dir/Input.TXT"; label="2 random lines of 100,000 bytes over ACGT"
  else
    "$bin/bench/make_input" lcs-same 100000 >"$dir/Input.TXT"; label="2 equal lines of 100,000 equal bytes"
  fi
  side_by_side "$dir" "$new"
  printf '| %s | new | %s | %s |\n' "$label" "$(wall "$dir" 0)" "$(peak_mb "$dir" 0)"
done

echo
echo "| equal letters per line | exhaustive median s | new median s | ratio |"
echo "|---|---|---|---|"
for length in 8 10 12 13 14; do
  dir="$work/equal$length"; mkdir -p "$dir"
  "$bin/bench/make_input" lcs-same "$length" >"$dir/Input.TXT"
  side_by_side "$dir" "$exhaustive" "$new"
  slow="$(wall "$dir" 0)"; fast="$(wall "$dir" 1)"
  printf '| %s | %s | %s | %s |\n' "$length" "$slow" "$fast" \
    "$(awk -v s="$slow" -v f="$fast" 'BEGIN { printf "%.0f", s / f }')"
done
