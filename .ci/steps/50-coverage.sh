#!/usr/bin/env bash
# Line and branch coverage of the programs' own code over the whole test suite, fault
# injection included; fails below 95% of lines or 90% of branches. The report is written to
# build/coverage/coverage.txt (and coverage-portable.txt).
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${test_tools[@]}" gcovr:gcovr
# The kernel's AVX-512 variant runs only on a processor that has it; elsewhere its tests say
# they did not run, and its object's counters (its own code and its copies of the kernel's
# templates) are left out of the figures, which then tell what this processor can run.
if grep -qw avx512bw /proc/cpuinfo && grep -qw avx512dq /proc/cpuinfo; then
  workflow coverage
  report=build/logs/coverage-workflow.log
else
  echo "this processor lacks AVX-512: the kernel's AVX-512 variant is not measured"
  run_logged coverage-configure cmake --preset coverage
  run_logged coverage-build cmake --build --preset coverage
  run_logged coverage-test ctest --preset coverage
  ctest_summary build/logs/coverage-test.log
  # Its counters and notes set aside for the report, the notes put back for the next build.
  find build/coverage -name 'kernel_avx512.cpp.gcda' -delete
  notes="$(find build/coverage -name 'kernel_avx512.cpp.gcno')"
  for note in $notes; do mv "$note" "$note.unmeasured"; done
  run_logged coverage-report cmake --build --preset coverage-report
  for note in $notes; do mv "$note.unmeasured" "$note"; done
  report=build/logs/coverage-report.log
fi
grep -E '^(lines|branches|==)' "$report" || true
gcovr --add-tracefile build/coverage/coverage.json --fail-under-line 95 --fail-under-branch 90 \
  >/dev/null || { echo "coverage below 95% of lines or 90% of branches" >&2; exit 1; }
