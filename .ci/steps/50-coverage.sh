#!/usr/bin/env bash
# Line and branch coverage of the programs' own code over the whole test suite, fault
# injection included; fails below 95% of lines or 90% of branches. The report is written to
# build/coverage/coverage.txt (and coverage-portable.txt).
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${test_tools[@]}" gcovr:gcovr
workflow coverage
grep -E '^(lines|branches|==)' build/logs/coverage-workflow.log || true
# The kernel's AVX-512 variant runs only on a processor that has it; elsewhere its tests say
# they did not run, and its code is left out of the measure.
measured=()
if ! grep -qw avx512bw /proc/cpuinfo || ! grep -qw avx512dq /proc/cpuinfo; then
  echo "this processor lacks AVX-512: new/kernel/kernel_avx512.cpp is not measured"
  measured+=(--exclude 'new/kernel/kernel_avx512\.cpp')
fi
gcovr --add-tracefile build/coverage/coverage.json "${measured[@]}" --fail-under-line 95 \
  --fail-under-branch 90 >/dev/null ||
  { echo "coverage below 95% of lines or 90% of branches" >&2; exit 1; }
