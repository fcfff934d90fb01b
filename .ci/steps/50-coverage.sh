#!/usr/bin/env bash
# Line and branch coverage of new/ and declsize/ over the whole test suite, fault injection
# included; fails below 95% of lines or 90% of branches.
set -euo pipefail
source .ci/lib.sh
ensure_packages gcovr:gcovr
cmake --workflow --preset coverage
gcovr --add-tracefile build/coverage/coverage.json --fail-under-line 95 --fail-under-branch 90 \
  >/dev/null || { echo "coverage below 95% of lines or 90% of branches" >&2; exit 1; }
