#!/usr/bin/env bash
# Times `new` on lines that differ in few places, each run beside `new_floor` (the same
# program's input and output with no search: read Input.TXT, write line 1 to Output.TXT through
# a temporary file, fsync, rename, fsync of the folder) in the same loop, and prints a Markdown
# table: new's median, the floor's, the median of the paired ratios new / floor, new's peak.
# Then new against the number k of edits at one length, into a data file for a plot.
#
#   bench/new/near_equal.sh BIN RUNS DATA [QUICK]
#
# BIN is a release build folder; DATA receives "k new-seconds floor-seconds" lines; with
# QUICK=1 the lines are short. "k edits" are k random substitutions, insertions and deletions,
# a third of each, at random places of line 1 (make_input lcs-edited).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(cd "$1" && pwd)"; runs="$2"; data="$3"; quick="${4:-0}"
source "$root/bench/lib.sh"
new="$(printf %q "$bin/new/new")"
floor="$(printf %q "$bin/bench/new_floor")"
make_input="$bin/bench/make_input"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ "$quick" = 1 ]; then
  scale=10000; sweep_length=10000; sweep_edits="1 10 100"; large=100000
else
  scale=1000000; sweep_length=1000000; sweep_edits="1 10 100 1000 3000 10000 30000 100000"
  large=100000000
fi
# The text alphabet: 64 bytes, letters, digits and two punctuation marks.
text="abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,"

cases() {
  local k
  for k in 10 1000 10000; do
    printf '%s bytes over ACGT, k = %s\tlcs-edited %s %s ACGT 1\n' "$scale" "$k" "$scale" "$k"
  done
  printf 'words text of %s bytes, 500 replacements of 1-20 bytes by a word\tlcs-words %s 500 1\n' \
    "$scale" "$scale"
  printf '%s bytes over ACGT, k = 1000\tlcs-edited %s 1000 ACGT 1\n' "$((scale * 10))" "$((scale * 10))"
  printf '%s bytes over ACGT, k = 100\tlcs-edited %s 100 ACGT 1\n' "$large" "$large"
  printf '%s bytes of text (64 distinct bytes), k = 100\tlcs-edited %s 100 %s 1\n' \
    "$large" "$large" "$text"
  local length
  for length in 100000 300000 1000000; do
    [ "$quick" = 1 ] && [ "$length" -gt 100000 ] && continue
    printf 'two random lines of %s bytes over ACGT\tlcs-random %s ACGT 1\n' "$length" "$length"
  done
}

echo "| input (line 2 is line 1 with the edits) | new median s | floor median s | new / floor (paired) | new peak MB | Input.TXT MB |"
echo "|---|---|---|---|---|---|"
index=0
while IFS=$'\t' read -r label args; do
  dir="$work/case-$index"; mkdir -p "$dir"; index=$((index + 1))
  # shellcheck disable=SC2086  # the arguments are words on purpose
  "$make_input" $args >"$dir/Input.TXT"
  side_by_side "$dir" "$new" "$floor"
  printf '| %s | %.3f | %.3f | %.2f | %s | %.1f |\n' "$label" "$(wall "$dir" 0)" "$(wall "$dir" 1)" \
    "$(paired_ratio "$dir" 0 1)" "$(peak_mb "$dir" 0)" \
    "$(awk -v b="$(wc -c <"$dir/Input.TXT")" 'BEGIN { print b / 1e6 }')"
  echo "$label: new $(wall "$dir" 0) s, floor $(wall "$dir" 1) s" >&2
  rm -f "$dir/Input.TXT"
done < <(cases)

: >"$data"
for k in $sweep_edits; do
  dir="$work/sweep-$k"; mkdir -p "$dir"
  "$make_input" lcs-edited "$sweep_length" "$k" ACGT 2 >"$dir/Input.TXT"
  side_by_side "$dir" "$new" "$floor"
  echo "$k $(wall "$dir" 0) $(wall "$dir" 1)" >>"$data"
  echo "k = $k: new $(wall "$dir" 0) s" >&2
done
