# Sourced by the benchmark scripts: whole-process timing of commands run side by side, by
# bench_timer (bench/timer.cpp): a fork, an exec and a wait, on a monotonic clock, with the
# peak resident memory that wait4 reports; no shell, `cd` or `date` in the timed interval. The
# script that sources this file sets `bin` (or `build`) to the release build folder that holds
# bench/bench_timer.

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# side_by_side DIR COMMAND...: runs each command (a command line, its words quoted as for the
# shell, run without one) in DIR once to warm up, then $runs times, alternating; leaves the
# wall seconds of run after run in DIR/<index>.wall and the peak kilobytes in DIR/<index>.kb.
side_by_side() {
  local dir="$1"; shift
  local command timer="${bin:-${build:-}}/bench/bench_timer" args=() words=()
  [ -x "$timer" ] || { echo "no bench_timer at $timer (build the release preset)" >&2; return 2; }
  for command in "$@"; do
    eval "words=($command)"
    [ "${#args[@]}" -eq 0 ] || args+=(--)
    args+=("${words[@]}")
  done
  "$timer" "$dir" "$runs" "${args[@]}" >/dev/null
}

# wall DIR INDEX and peak_mb DIR INDEX: the medians left by side_by_side for command INDEX.
wall() { median <"$1/$2.wall"; }
peak_mb() { median <"$1/$2.kb" | awk '{ printf "%.1f", $1 / 1024 }'; }
# paired_ratio DIR A B: the median over the runs of command A's wall time divided by that of
# command B in the same round, so that a drift of the machine's speed between rounds cancels.
paired_ratio() { paste "$1/$2.wall" "$1/$3.wall" | awk '{ print $1 / $2 }' | median; }

# last_processors K: a taskset prefix that keeps a command to the last K processors
# (processor 0 is where other work on a shared machine tends to be pinned).
last_processors() {
  local processors
  processors="$(nproc)"
  echo "taskset -c $((processors - $1))-$((processors - 1))"
}

# processor_counts: 1, 2, 4, 8 and all the processors there are, each once, none beyond them.
processor_counts() {
  local processors count counts=""
  processors="$(nproc)"
  for count in 1 2 4 8 "$processors"; do
    if [ "$count" -le "$processors" ]; then
      case " $counts " in *" $count "*) ;; *) counts="$counts $count" ;; esac
    fi
  done
  echo $counts
}

# on_processor_counts DIR COMMAND: side_by_side of COMMAND kept to the last K processors, for
# each K of processor_counts.
on_processor_counts() {
  local count commands=()
  for count in $(processor_counts); do commands+=("$(last_processors "$count") $2"); done
  side_by_side "$1" "${commands[@]}"
}

# new_scale_cases LENGTH...: `new`'s inputs at scale, a line each, its label and the
# arguments of make_input separated by a tab: random lines of each LENGTH, then at the first
# LENGTH the shapes of input that were once slow.
new_scale_cases() {
  local length
  for length in "$@"; do
    printf 'two random lines of %s bytes over ACGT\tlcs-random %s ACGT 1\n' "$length" "$length"
  done
  length="$1"
  printf 'two equal random lines of %s bytes over ACGT\tlcs-twins %s 1\n' "$length" "$length"
  printf 'a^%s b^%s against bba b^%s (long common suffix)\tlcs-affix %s\n' \
    "$((length / 2))" "$length" "$((length - 3))" "$length"
  printf 'line 1 of %s bytes with one ACGT letter in 300, the rest a byte line 2 lacks\tlcs-sparse %s 1\n' \
    "$length" "$length"
}
