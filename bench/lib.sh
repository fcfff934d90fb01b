# Sourced by the benchmark scripts: whole-process timing of commands run side by side.
# Needs GNU time at /usr/bin/time (Debian package "time") for the peak memory.

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# side_by_side DIR COMMAND...: runs each command (a shell command line, words quoted as for
# `eval`) in DIR once to warm up, then $runs times, alternating; leaves the wall seconds of
# run after run in DIR/<index>.wall and the peak kilobytes in DIR/<index>.kb.
side_by_side() {
  local dir="$1"; shift
  local index command start end run
  for command in "$@"; do (cd "$dir" && eval "$command" >/dev/null); done
  for ((run = 0; run < runs; run++)); do
    index=0
    for command in "$@"; do
      start=$(date +%s%N)
      (cd "$dir" && eval /usr/bin/time -f %M -o .kb "$command" >/dev/null)
      end=$(date +%s%N)
      awk -v ns=$((end - start)) 'BEGIN { printf "%.6f\n", ns / 1e9 }' >>"$dir/$index.wall"
      cat "$dir/.kb" >>"$dir/$index.kb"
      index=$((index + 1))
    done
  done
}

# wall DIR INDEX and peak_mb DIR INDEX: the medians left by side_by_side for command INDEX.
wall() { median <"$1/$2.wall"; }
peak_mb() { median <"$1/$2.kb" | awk '{ printf "%.1f", $1 / 1024 }'; }
