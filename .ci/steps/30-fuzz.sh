#!/usr/bin/env bash
# Each fuzz target for about a minute (FUZZ_SECONDS), both at once; any finding fails the step.
set -euo pipefail
resource_dir=$(clang++ -print-resource-dir 2>/dev/null || true)
if [ -z "$resource_dir" ] || ! ls "$resource_dir"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q clang "libclang-rt-$major-dev"
fi
FUZZ_SECONDS="${FUZZ_SECONDS:-60}" cmake --workflow --preset fuzz
