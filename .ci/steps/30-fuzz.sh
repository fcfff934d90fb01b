#!/usr/bin/env bash
# Each fuzz target for about a minute (FUZZ_SECONDS), both at once; any finding fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages cmake:cmake ninja:ninja-build clang++:clang
# libFuzzer comes with the compiler runtime of clang's own version.
major="$(clang++ -dumpversion | cut -d. -f1)"
fuzzer_runtime="$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
ensure_packages "$fuzzer_runtime:libclang-rt-$major-dev"

export FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
run_logged fuzz-workflow cmake --workflow --preset fuzz
# What each target did: its runs, the coverage it reached and its corpus.
grep -E '^(stat::number_of_executed_units|stat::new_units_added)|^#[0-9]+.*DONE' \
  build/logs/fuzz-workflow.log || true
ctest_summary build/logs/fuzz-workflow.log
