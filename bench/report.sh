#!/usr/bin/env bash
# Runs the benchmarks of both programs and writes the committed report:
#   bench/results.md  Markdown tables of medians, with the machine they were measured on
#   bench/plot.png    from the left: `new`'s time against line length, log-log, beside the
#                     exhaustive search; `new`'s time against the number of edits that make
#                     line 2 from line 1; `new`'s time against the processors it may use, at
#                     two lengths;
#                     `declsize`'s throughput beside `wc -w` on the same file
#
#   bench/report.sh
#
# Every figure is the median of RUNS whole-process runs timed by bench_timer (fork, exec and
# wait4 on a monotonic clock, the peak resident memory from wait4), the programs of one row
# alternating run by run after a warm-up run each. Settings, from the environment:
#   RUNS=5          runs per figure
#   OUT=bench       folder that receives results.md and plot.png; only with the default
#                   folder are the tables also copied into README.md's performance section
#   QUICK=1         small lengths and a 4 MB file only: checks that the script works
#   LARGE="10000000 30000000 100000000"
#                   the lengths of the random lines of the largest rows (default 10000000;
#                   3 * 10^7 takes about 3 minutes a run on 15 processors, 10^8 about 25)
# Needs gnuplot (Debian package "gnuplot-nox"), awk, taskset, and the release preset's build
# tools; the kernel's table, Google Benchmark (Debian package "libbenchmark-dev"). Builds the
# release preset.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-5}"
out="$(mkdir -p "${OUT:-$root/bench}" && cd "${OUT:-$root/bench}" && pwd)"
quick="${QUICK:-0}"

if [ "$quick" = 1 ]; then
  exhaustive_lengths="1 2 4 6 8 10"
  fast_lengths="20 1000 100000"
  scale_lengths="20000"
  threads_lengths="20000"
  large_lengths="${LARGE:-200000}"
  kernel_words="3 64 256"
  sweep_label=10,000 # the line length of bench/new/near_equal.sh's sweep over k
  declsize_mb=4
else
  exhaustive_lengths="1 2 4 6 8 10 11 12 13 14 15"
  fast_lengths="20 50 100 300 1000 3000 10000 30000 100000 200000 300000"
  scale_lengths="100000 300000 1000000"
  threads_lengths="300000 1000000"
  large_lengths="${LARGE:-10000000}"
  kernel_words="3 5 21 32 64 256 1563 15625"
  sweep_label=1,000,000
  declsize_mb=100
fi

for tool in gnuplot awk taskset; do
  command -v "$tool" >/dev/null || { echo "report.sh needs $tool" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target new declsize new_exhaustive new_length new_floor new_phases \
  make_input bench_timer declsize_floor >/dev/null
# The kernel's benchmark is there only where Google Benchmark is.
cmake --build --preset release --target new_kernel_bench >/dev/null 2>&1 || true
bin="$root/build/release"
new="$(printf %q "$bin/new/new")"
exhaustive="$(printf %q "$bin/bench/new_exhaustive")"
source "$root/bench/lib.sh"
# The length alone by one forward pass of new's own kernel, on one processor.
length_only="$(last_processors 1) $(printf %q "$bin/bench/new_length")"
declsize="$(printf %q "$bin/declsize/declsize")"
make_input="$bin/bench/make_input"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- What starting and timing a process costs by itself: /bin/true measured the same way.
dir="$work/floor"; mkdir -p "$dir"
side_by_side "$dir" /bin/true
floor="$(wall "$dir" 0)"

# ---- new beside the exhaustive search: two equal lines of n equal letters.
: >"$work/exhaustive.dat"
for length in $exhaustive_lengths; do
  dir="$work/equal-$length"; mkdir -p "$dir"
  "$make_input" lcs-same "$length" >"$dir/Input.TXT"
  side_by_side "$dir" "$exhaustive" "$new"
  echo "$length $(wall "$dir" 0) $(wall "$dir" 1)" >>"$work/exhaustive.dat"
  echo "equal letters $length: exhaustive $(wall "$dir" 0) s, new $(wall "$dir" 1) s" >&2
done

# ---- new alone on long lines: equal letters, and random letters over ACGT.
: >"$work/fast.dat"
for length in $fast_lengths; do
  dir="$work/fast-$length"; mkdir -p "$dir/same" "$dir/random"
  "$make_input" lcs-same "$length" >"$dir/same/Input.TXT"
  "$make_input" lcs-random "$length" ACGT 1 >"$dir/random/Input.TXT"
  side_by_side "$dir/same" "$new"
  side_by_side "$dir/random" "$new"
  echo "$length $(wall "$dir/same" 0) $(peak_mb "$dir/same" 0)" \
       "$(wall "$dir/random" 0) $(peak_mb "$dir/random" 0)" >>"$work/fast.dat"
  echo "length $length: equal $(wall "$dir/same" 0) s, random $(wall "$dir/random" 0) s" >&2
done

# ---- new at scale: random lines, and the shapes of input that were once slow, each beside
# the length alone by one forward pass of the same kernel on one processor.
: >"$work/scale.tsv"
case_index=0
# shellcheck disable=SC2086  # the lengths below, in the loop's input, are words on purpose
while IFS=$'\t' read -r label args; do
  dir="$work/scale-$case_index"; mkdir -p "$dir"; case_index=$((case_index + 1))
  # shellcheck disable=SC2086  # the arguments are words on purpose
  "$make_input" $args >"$dir/Input.TXT"
  side_by_side "$dir" "$new" "$length_only"
  printf '%s\t%s\t%s\t%s\n' "$label" "$(wall "$dir" 0)" "$(peak_mb "$dir" 0)" "$(wall "$dir" 1)" \
    >>"$work/scale.tsv"
  echo "$label: new $(wall "$dir" 0) s, length only $(wall "$dir" 1) s" >&2
done < <(new_scale_cases $scale_lengths)

# ---- new on lines that differ in few places, beside its I/O floor.
bash "$root/bench/new/near_equal.sh" "$bin" "$runs" "$work/edits.dat" "$quick" \
  >"$work/near-equal-table.md"

# ---- new against the processors it may use (the last k of them, by taskset), at each length.
for threads_length in $threads_lengths; do
  dir="$work/threads-$threads_length"; mkdir -p "$dir"
  "$make_input" lcs-random "$threads_length" ACGT 2 >"$dir/Input.TXT"
  on_processor_counts "$dir" "$new"
  : >"$work/threads-$threads_length.dat"
  index=0
  for count in $(processor_counts); do
    echo "$count $(wall "$dir" "$index")" >>"$work/threads-$threads_length.dat"
    index=$((index + 1))
  done
  echo "threads at $threads_length: $(tr '\n' ' ' <"$work/threads-$threads_length.dat")" >&2
done
# The longest length's time on every processor, for the row of the largest input.
longest_all="$(awk 'END { print $2 }' "$work/threads-${threads_lengths##* }.dat")"

# ---- new on two random lines of the largest lengths, on every processor, fewer runs; and
# the walk's share of one search of them (new_phases, in one process).
large_runs=$((runs < 3 ? runs : 3))
: >"$work/large.dat"
for length in $large_lengths; do
  dir="$work/large-$length"; mkdir -p "$dir"
  "$make_input" lcs-random "$length" ACGT 3 >"$dir/Input.TXT"
  all_runs="$runs"; runs="$large_runs"
  side_by_side "$dir" "$new"
  runs="$all_runs"
  walk_share="$("$bin/bench/new_phases" "$dir/Input.TXT" | sed -n 's/.*the walk \([0-9.]*\)%.*/\1/p')"
  echo "$length $(wall "$dir" 0) $(peak_mb "$dir" 0) $walk_share" >>"$work/large.dat"
  echo "large $length: $(tail -1 "$work/large.dat")" >&2
  rm -f "$dir/Input.TXT"
done

# ---- new's word kernel, variant by variant, on one processor.
if [ -x "$bin/bench/new_kernel_bench" ]; then
  $(last_processors 1) "$bin/bench/new_kernel_bench" "--words=${kernel_words// /,}" --table \
    --benchmark_repetitions="$((runs > 3 ? runs : 3))" >"$work/kernel-table.md" 2>/dev/null
else
  echo "Not measured: the kernel's benchmark needs Google Benchmark (Debian package libbenchmark-dev)." >"$work/kernel-table.md"
fi

# ---- declsize beside wc -w on the generated C-like file with CR LF line ends that
# bench/declsize/inputs.sh makes (its "generator" input).
dir="$work/declsize"; mkdir -p "$dir"
"$root/bench/declsize/inputs.sh" generator "$declsize_mb" >"$dir/Input.TXT"
input_bytes=$(wc -c <"$dir/Input.TXT")
# `wc -w` decodes characters under a UTF-8 locale and is faster under the C locale: both run.
side_by_side "$dir" "$declsize" "env LC_ALL=C wc -w Input.TXT" "env LC_ALL=C.UTF-8 wc -w Input.TXT"
declsize_status=0
(cd "$dir" && eval "$declsize" >/dev/null) || declsize_status=$?
declsize_total="$(cat "$dir/Output.TXT" 2>/dev/null || echo none)"
words="$(cd "$dir" && wc -w <Input.TXT)"
ds_wall="$(wall "$dir" 0)"; wc_wall="$(wall "$dir" 1)"; wcu_wall="$(wall "$dir" 2)"
rate() { awk -v b="$input_bytes" -v s="$1" 'BEGIN { printf "%.0f", b / 1e6 / s }'; }
ds_rate="$(rate "$ds_wall")"; wc_rate="$(rate "$wc_wall")"; wcu_rate="$(rate "$wcu_wall")"
echo "declsize $ds_wall s, wc -w $wc_wall s (C), $wcu_wall s (C.UTF-8)" >&2

# ---- declsize on the inputs that could break its cost model, beside the floor of reading,
# all on one processor.
# shellcheck disable=SC2046  # the taskset prefix is words on purpose
$(last_processors 1) "$root/bench/declsize/bench.sh" "$bin" "$declsize_mb" "$runs" \
  >"$work/declsize-table.md"

# ---- The Markdown table.
cpu="$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
{
  echo "# Benchmark results"
  echo
  echo "Made by \`bench/report.sh\` on $(date -u +%Y-%m-%d): $(nproc) processors" \
       "(${cpu:-unknown CPU}), $(uname -sr), $(g++ --version | head -1), release preset." \
       "Each figure is the median of $runs whole-process runs, timed by \`bench_timer\`" \
       "(fork, exec and wait4 on a monotonic clock, the peak resident memory from wait4, no" \
       "shell in the timed interval); the programs of a row ran alternately in the same loop," \
       "after a warm-up run each. Wall time includes starting the process: \`/bin/true\`" \
       "measured the same way takes $(printf '%.4f' "$floor") s."
  echo
  echo "## \`new\` on two lines of 100,000 bytes"
  echo
  echo "| input | median wall s | median peak MB |"
  echo "|---|---|---|"
  awk '$1 == 100000 {
    printf "| two equal lines of 100,000 equal letters | %.3f | %s |\n", $2, $3
    printf "| two random lines of 100,000 letters over ACGT | %.3f | %s |\n", $4, $5 }' "$work/fast.dat"
  echo
  echo "## \`new\` beside the exhaustive search (two lines of n equal letters)"
  echo
  echo "| n | exhaustive median s | new median s | exhaustive / new |"
  echo "|---|---|---|---|"
  awk '{ printf "| %d | %.4f | %.4f | %.0f |\n", $1, $2, $3, $2 / $3 }' "$work/exhaustive.dat"
  echo
  echo "## \`new\` against line length"
  echo
  echo "| n | equal letters: median s | peak MB | random ACGT: median s | peak MB |"
  echo "|---|---|---|---|---|"
  awk '{ printf "| %d | %.4f | %s | %.4f | %s |\n", $1, $2, $3, $4, $5 }' "$work/fast.dat"
  echo
  echo "## \`new\` at scale, beside the length alone"
  echo
  echo "The length alone is one forward pass of new's own word kernel on one processor, with"
  echo "nothing cut off the lines first: the last column is new's whole run in such passes."
  echo "new uses every processor ($(nproc) here)."
  echo
  echo "| input (both lines) | new median s | peak MB | length only median s | new / length only |"
  echo "|---|---|---|---|---|"
  awk -F'\t' '{ printf "| %s | %.3f | %s | %.3f | %.2f |\n", $1, $2, $3, $4, $2 / $4 }' "$work/scale.tsv"
  echo
  echo "## \`new\` on near-equal lines, against its I/O floor"
  echo
  echo "Line 2 is line 1 with k random edits (substitutions, insertions and deletions, a third of"
  echo "each). The floor is \`new_floor\`: new's own reading of Input.TXT and writing of line 1 to"
  echo "Output.TXT (temporary file, fsync, rename, fsync of the folder), with no search. new / floor"
  echo "is the median of the ratios of a new run to the floor run right after it; new uses every"
  echo "processor ($(nproc) here)."
  echo
  cat "$work/near-equal-table.md"
  echo
  echo "## \`new\` against the processors it may use"
  echo
  echo "Two random lines of each length over ACGT; new limited to the last k processors by taskset."
  echo
  printf '| processors |'; for length in $threads_lengths; do printf ' %s bytes: median wall s | speed-up |' "$length"; done; echo
  printf '|---|'; for length in $threads_lengths; do printf -- '---|---|'; done; echo
  paste $(for length in $threads_lengths; do echo "$work/threads-$length.dat"; done) |
    awk 'NR == 1 { for (c = 2; c <= NF; c += 2) one[c] = $c }
         { printf "| %d |", $1; for (c = 2; c <= NF; c += 2) printf " %.3f | %.1f |", $c, one[c] / $c; print "" }'
  echo
  echo "## \`new\` on two random lines of the largest length"
  echo
  echo "| input | runs | median wall s | peak MB | against the longest length above, every processor | the walk's share of one search |"
  echo "|---|---|---|---|---|---|"
  while read -r length wall_s peak share; do
    printf '| two random lines of %s bytes over ACGT | %s | %.2f | %s | %.0f times | %s%% |\n' "$length" \
      "$large_runs" "$wall_s" "$peak" "$(awk -v a="$wall_s" -v b="$longest_all" 'BEGIN { print a / b }')" "$share"
  done <"$work/large.dat"
  echo
  echo "## \`new\`'s word kernel, variant by variant"
  echo
  echo "\`bench/new_kernel_bench\` (Google Benchmark) on one processor: nanoseconds per word and"
  echo "step of each variant this processor runs, the median of $((runs > 3 ? runs : 3)) repetitions of each, the"
  echo "repetitions of all of them interleaved at random."
  echo
  cat "$work/kernel-table.md"
  echo
  echo "## \`declsize\` beside \`wc -w\` on the same file"
  echo
  printf 'Generated C-like text with CR LF line ends, %s bytes (%s words); declsize total %s.\n' \
    "$input_bytes" "$words" "$declsize_total"
  echo
  echo "| program | median wall s | MB/s | median peak MB |"
  echo "|---|---|---|---|"
  printf '| declsize | %.3f | %s | %s |\n' "$ds_wall" "$ds_rate" "$(peak_mb "$dir" 0)"
  printf '| wc -w, LC_ALL=C | %.3f | %s | %s |\n' "$wc_wall" "$wc_rate" "$(peak_mb "$dir" 1)"
  printf '| wc -w, LC_ALL=C.UTF-8 | %.3f | %s | %s |\n' "$wcu_wall" "$wcu_rate" "$(peak_mb "$dir" 2)"
  echo
  awk -v a="$ds_wall" -v b="$wc_wall" -v c="$wcu_wall" 'BEGIN {
    printf "declsize takes %.3f of the time of wc -w under LC_ALL=C and %.3f under C.UTF-8", a / b, a / c
    print " (MB = 10^6 bytes)." }'
  echo
  echo "## \`declsize\` against the floor of reading the file"
  echo
  echo "Each input of \`bench/declsize/inputs.sh\`; the floor reads the file in 128 KB chunks and"
  echo "counts its semicolons 32 bytes at a time, the byte loop counts them through \`getc\`;"
  echo "every program of this table ran on one processor (the last, by taskset). declsize / floor"
  echo "is the median of the ratios of a declsize run to the floor run right after it."
  echo
  cat "$work/declsize-table.md"
} >"$out/results.md"

# ---- The plot.
awk '{ print $1, $3 }' "$work/exhaustive.dat" >"$work/new-equal.dat"
awk '{ print $1, $2 }' "$work/fast.dat" >>"$work/new-equal.dat"
{
  echo "declsize $ds_rate"
  echo "\"wc -w, LC_ALL=C\" $wc_rate"
  echo "\"wc -w, LC_ALL=C.UTF-8\" $wcu_rate"
} >"$work/rates.dat"
terminal="pngcairo size 2800,560 font 'DejaVu Sans,11'"
gnuplot -e 'set terminal' 2>&1 | grep -q pngcairo || terminal="png size 2800,560"
gnuplot <<EOF
set terminal $terminal
set output '$out/plot.png'
set multiplot layout 1,4 title "Measured on $(nproc) processors, ${cpu:-unknown CPU}; medians of $runs runs"

set title "new: whole-process time against line length"
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set xlabel "characters per line (both lines)"
set ylabel "median wall time, s"
set grid xtics ytics
set key at graph 0.78, graph 0.97 right top
plot $floor with lines dt 2 lc rgb "#888888" title "starting a process (/bin/true)", \
      '$work/exhaustive.dat' using 1:2 with linespoints lw 2 pt 7 title "exhaustive search, equal letters", \
     '$work/new-equal.dat' using 1:2 with linespoints lw 2 pt 5 title "new, equal letters", \
     '$work/fast.dat' using 1:4 with linespoints lw 2 pt 9 title "new, random letters over ACGT"

set title "new: a line and its copy with k edits, $sweep_label bytes over ACGT"
set xlabel "k, edits (substitutions, insertions, deletions)"
set ylabel "median wall time, s"
set key top left
plot '$work/edits.dat' using 1:2 with linespoints lw 2 pt 7 title "new", \
     '$work/edits.dat' using 1:3 with linespoints lw 2 pt 5 dt 2 lc rgb "#888888" title "its I/O floor"

unset logscale
set format x "%g"
set format y "%g"
set logscale x 2
set title "new: two random lines against processors"
set xlabel "processors it may use (taskset)"
set ylabel "median wall time, s"
set logscale y
set key top right
plot $(sep=""; for length in $threads_lengths; do
  one="$(head -1 "$work/threads-$length.dat" | awk '{ print $2 }')"
  printf '%s%s' "$sep" "'$work/threads-$length.dat' using 1:2 with linespoints lw 2 pt 7 title \"new, $length bytes\", '$work/threads-$length.dat' using 1:($one / \$1) with lines dt 2 lc rgb \"#888888\" title \"one processor's time / k, $length bytes\""
  sep=", "
done)

unset logscale
set format x "%g"
set format y "%g"
unset grid
set grid ytics
set title "declsize beside wc -w on the same $((input_bytes / 1000000)) MB file"
set xlabel ""
set ylabel "throughput, MB/s (median)"
set style fill solid 0.7
set boxwidth 0.5
set yrange [0:$(sort -g -k2 "$work/rates.dat" | awk 'END { print 1.15 * $NF }')]
set xrange [-0.6:2.6]
set xtics noenhanced
unset key
plot '$work/rates.dat' using 0:2:(\$0 + 1):xtic(1) with boxes lc variable, \
     '' using 0:2:(sprintf("%d MB/s", \$2)) with labels offset 0,1 notitle
unset multiplot
EOF
echo "wrote $out/results.md and $out/plot.png" >&2

# ---- The README shows the tables: replace what stands between its two markers.
if [ "$out" = "$root/bench" ] && grep -q '^<!-- results begin' "$root/README.md"; then
  awk -v results="$out/results.md" '
    /^<!-- results begin/ { print; skipping = 1
      while ((getline line < results) > 0) {
        if (line ~ /^# /) continue            # the file title
        if (line ~ /^## /) line = "#" line     # one level down inside the section
        print line
      }
      next }
    /^<!-- results end/ { skipping = 0 }
    !skipping' "$root/README.md" >"$work/README.md"
  cp "$work/README.md" "$root/README.md"
  echo "copied the tables into README.md" >&2
fi
[ "$declsize_status" -eq 0 ] || { echo "declsize failed with status $declsize_status" >&2; exit 1; }
