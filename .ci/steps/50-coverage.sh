#!/usr/bin/env bash
# Line and branch coverage of new/ and declsize/ over the whole test suite, fault injection
# included; fails below 95% of lines or 90% of branches.
set -euo pipefail
if ! command -v gcovr >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q gcovr
fi
cmake --workflow --preset coverage
gcovr --add-tracefile build/coverage/coverage.json --fail-under-line 95 --fail-under-branch 90 \
  >/dev/null || { echo "coverage below 95% of lines or 90% of branches" >&2; exit 1; }
