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
workflow fuzz
# What each target did: its runs and its peak memory.
grep -E 'Test +#[0-9]+: fuzz|stat::(number_of_executed_units|peak_rss_mb)' \
  build/logs/fuzz-workflow.log || true
