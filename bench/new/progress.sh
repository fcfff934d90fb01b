#!/usr/bin/env bash
# What the progress line costs: `new` timed as whole processes, run after run, on a terminal
# (its line drawn ten times a second) and with standard error sent elsewhere (nothing drawn,
# no drawing thread), on two random lines over ACGT. Both run under `script`, which gives the
# program a terminal, so that the only difference is where standard error goes. Prints the
# medians and their ratio.
#
#   bench/new/progress.sh [LENGTH] [RUNS]   (default 300000 bytes a line, 7 runs of each)
#
# Builds the release preset first. Needs `script` (Debian package "bsdutils").
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
length="${1:-300000}"
runs="${2:-7}"
cmake --preset release >/dev/null
cmake --build --preset release --target new make_input bench_timer >/dev/null
bin="$root/build/release"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$root/bench/lib.sh"
new="$(printf %q "$bin/new/new")"
"$bin/bench/make_input" lcs-random "$length" ACGT 1 >"$work/Input.TXT"
side_by_side "$work" "script -qec $(printf %q "$new") /dev/null" \
  "script -qec $(printf %q "$new 2>/dev/null") /dev/null"
drawn="$(wall "$work" 0)"; silent="$(wall "$work" 1)"
echo "| 2 random lines of $length bytes over ACGT | median wall s |"
echo "|---|---|"
echo "| standard error a terminal: progress drawn | $drawn |"
echo "| standard error /dev/null: nothing drawn | $silent |"
awk -v a="$drawn" -v b="$silent" 'BEGIN { printf "| ratio | %.3f |\n", a / b }'
