#!/usr/bin/env bash
# Runs declsize and `wc -w` side by side on one generated C-like file of about SIZE_MB
# megabytes with CR LF line ends, RUNS times each, alternating, and prints the median wall
# time and the median peak memory of each whole process, and the ratio of the wall medians.
#
#   bench/declsize/bench.sh [DECLSIZE_EXE] [SIZE_MB] [RUNS]
#
# DECLSIZE_EXE defaults to build/release/declsize/declsize (cmake --workflow --preset demo
# builds it), SIZE_MB to 100, RUNS to 7. Needs bash, awk, sort, wc and GNU time
# (/usr/bin/time). The file is made in a scratch folder that is removed at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
exe="$(realpath "${1:-$here/../../build/release/declsize/declsize}")"
size_mb="${2:-100}"
runs="${3:-7}"
gnu_time=/usr/bin/time

[ -x "$exe" ] || { echo "no program at $exe (build it first)" >&2; exit 2; }
[ -x "$gnu_time" ] || { echo "GNU time is needed at $gnu_time" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One block of about 1 MB of C-like text, the same for every run (fixed seed): declarations
# of every kind the counter knows, structures, strings with escaped quotes, comments,
# functions, and words that begin with a keyword.
awk -v seed=20240601 'BEGIN {
    srand(seed); bytes = 0; n = 0
    while (bytes < 1048576) {
        n++; k = int(rand() * 14); a = int(rand() * 64) + 1; b = int(rand() * 16) + 1
        if (k == 0)       line = sprintf("/* module %d: helper routines for the int and char tables */", n)
        else if (k == 1)  line = sprintf("typedef struct node_%d { int key; char name[%d]; struct node_%d *next; } node_%d;", n, a, n, n)
        else if (k == 2)  line = sprintf("static unsigned long counter_%d = 0, limit_%d = %d;", n, n, a * 1000)
        else if (k == 3)  line = sprintf("int table_%d[%d], index_%d, *cursor_%d;", n, a, n, n)
        else if (k == 4)  line = sprintf("double values_%d[%d][%d];  long double precise_%d;", n, a, b, n)
        else if (k == 5)  line = sprintf("short flags_%d, mask_%d; signed char delta_%d[%d];", n, n, n, b)
        else if (k == 6)  line = sprintf("char *message_%d = \"value of \\\"int\\\" is %%d; see %d\\n\";", n, a)
        else if (k == 7)  line = sprintf("int function_%d(int a, int b)\r\n{\r\n    int result = a * b + %d;", n, a)
        else if (k == 8)  line = sprintf("    if (result > limit_%d) { printf(\"overflow in %%s at %%d\\n\", name, %d); }", n, a)
        else if (k == 9)  line = sprintf("    for (integer = 0; integer < %d; integer++) longitude += doubled(x_%d);", a, n)
        else if (k == 10) line = sprintf("    return result + characters_%d - shortcut(%d);\r\n}", n, b)
        else if (k == 11) line = sprintf("enum colour_%d { RED_%d, GREEN_%d, BLUE_%d } paint_%d;", n, n, n, n, n)
        else if (k == 12) line = sprintf("union value_%d { long l; double d; char bytes[%d]; } cell_%d;", n, b, n)
        else              line = sprintf("extern float weights_%d[%d]; unsigned int hits_%d, misses_%d;", n, a, n, n)
        printf "%s\r\n", line
        bytes += length(line) + 2
    }
}' >"$work/block.txt"

# Repeat the block up to the size asked for.
: >"$work/Input.TXT"
for ((i = 0; i < size_mb; i++)); do
    cat "$work/block.txt" >>"$work/Input.TXT"
done
echo "input: $(wc -c <"$work/Input.TXT") bytes, $(wc -l <"$work/Input.TXT") lines"

source "$(dirname "$0")/../lib.sh"
# One warm-up run of each brings the file into the page cache; then the two alternate.
side_by_side "$work" "$(printf %q "$exe")" "wc -w Input.TXT"
ds_wall="$(wall "$work" 0)"
ds_peak="$(median <"$work/0.kb")"
wc_wall="$(wall "$work" 1)"
wc_peak="$(median <"$work/1.kb")"
echo "total: $(cat "$work/Output.TXT") bytes; wc -w: $(cd "$work" && wc -w <Input.TXT) words"
printf '%-10s median wall %6.3f s   median peak %6d KB   (%d runs)\n' \
    declsize "$ds_wall" "$ds_peak" "$runs" "wc -w" "$wc_wall" "$wc_peak" "$runs"
awk -v a="$ds_wall" -v b="$wc_wall" 'BEGIN { if (b > 0) printf "ratio declsize / wc -w: %.3f\n", a / b }'
