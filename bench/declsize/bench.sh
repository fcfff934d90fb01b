#!/usr/bin/env bash
# Times declsize on each input of inputs.sh (about SIZE_MB megabytes each) beside the floor
# program (the file read in 128 KB chunks, its semicolons counted 32 bytes at a time), the
# same count one byte at a time through getc, and `wc -w` under LC_ALL=C; RUNS runs of each,
# alternating, after a warm-up run each. Prints a Markdown table of median wall times, of
# declsize's time as a multiple of the floor's (the median of the ratios of runs made one
# after the other) and of declsize's median peak memory.
#
#   bench/declsize/bench.sh [BUILD_DIR] [SIZE_MB] [RUNS]
#
# BUILD_DIR defaults to build/release (cmake --preset release && cmake --build --preset
# release builds declsize and bench/declsize_floor there), SIZE_MB to 100, RUNS to 5. Needs
# bash, awk, sort and wc, and the build's bench/bench_timer. The inputs are made in a scratch folder
# that is removed at the end. Pin it to one core (the last: taskset -c $(($(nproc) - 1)))
# for steadier figures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-$here/../../build/release}")"
size_mb="${2:-100}"
runs="${3:-5}"
declsize="$build/declsize/declsize"
floor="$build/bench/declsize_floor"
for exe in "$declsize" "$floor" "$build/bench/bench_timer"; do
  [ -x "$exe" ] || { echo "no program at $exe (build the release preset first)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$here/../lib.sh"

echo "| input ($size_mb MB) | declsize s | floor s | declsize / floor | byte loop s | wc -w s | declsize peak MB |"
echo "|---|---|---|---|---|---|---|"
for name in $("$here/inputs.sh" list); do
  dir="$work/$name"; mkdir -p "$dir"
  "$here/inputs.sh" "$name" "$size_mb" >"$dir/Input.TXT"
  side_by_side "$dir" "$(printf %q "$declsize")" "$(printf %q "$floor")" \
    "$(printf %q "$floor") bytes" "env LC_ALL=C wc -w Input.TXT"
  awk -v n="$name" -v a="$(wall "$dir" 0)" -v f="$(wall "$dir" 1)" -v b="$(wall "$dir" 2)" \
      -v w="$(wall "$dir" 3)" -v r="$(paired_ratio "$dir" 0 1)" -v m="$(peak_mb "$dir" 0)" \
      'BEGIN { printf "| %s | %.3f | %.3f | %.1f | %.3f | %.3f | %s |\n", n, a, f, r, b, w, m }'
  rm -f "$dir/Input.TXT"
done
