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

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_runs DIR PROGRAM...: runs each program RUNS times in DIR, alternating, after one
# warm-up each; leaves DIR/<index>.wall and DIR/<index>.kb with one figure per run.
time_runs() {
  local dir="$1"; shift
  local index=0 program
  for program in "$@"; do (cd "$dir" && "$program" >/dev/null); done
  for ((run = 0; run < runs; run++)); do
    index=0
    for program in "$@"; do
      start=$(date +%s%N)
      (cd "$dir" && /usr/bin/time -f "%M" -o "$dir/.t" "$program" >/dev/null)
      end=$(date +%s%N)
      read -r kb <"$dir/.t"
      awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }' >>"$dir/$index.wall"
      echo "$kb" >>"$dir/$index.kb"
      index=$((index + 1))
    done
  done
}

echo "| input | program | median wall s | median peak MB |"
echo "|---|---|---|---|"
for case in random same; do
  dir="$work/$case"; mkdir -p "$dir"
  if [ "$case" = random ]; then
    "$bin/bench/make_input" lcs-random 100000 ACGT 1 >"$dir/Input.TXT"; label="2 random lines of 100,000 bytes over ACGT"
  else
    "$bin/bench/make_input" lcs-same 100000 >"$dir/Input.TXT"; label="2 equal lines of 100,000 equal bytes"
  fi
  time_runs "$dir" "$bin/new/new"
  printf '| %s | new | %s | %.1f |\n' "$label" "$(median <"$dir/0.wall")" \
    "$(median <"$dir/0.kb" | awk '{ print $1 / 1024 }')"
done

echo
echo "| equal letters per line | exhaustive median s | new median s | ratio |"
echo "|---|---|---|---|"
for length in 8 10 12 13 14; do
  dir="$work/equal$length"; mkdir -p "$dir"
  "$bin/bench/make_input" lcs-same "$length" >"$dir/Input.TXT"
  time_runs "$dir" "$bin/bench/new_exhaustive" "$bin/new/new"
  slow="$(median <"$dir/0.wall")"; fast="$(median <"$dir/1.wall")"
  printf '| %s | %s | %s | %s |\n' "$length" "$slow" "$fast" \
    "$(awk -v s="$slow" -v f="$fast" 'BEGIN { printf "%.0f", s / f }')"
done
