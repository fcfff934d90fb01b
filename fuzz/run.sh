#!/bin/sh
# Fuzzes one target for FUZZ_SECONDS seconds (60 unless set), starting from its committed
# seeds. Inputs that reach new code go to a working corpus in the build folder (the seeds are
# left as they are); an input that breaks a check, crashes or hangs is saved beside it, and
# the run exits non-zero.
#   run.sh TARGET SEEDS WORK
set -eu
target=$1
seeds=$2
work=$3
mkdir -p "$work/corpus" "$work/findings"
exec "$target" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
    "$work/corpus" "$seeds"
