#!/usr/bin/env bash
# Every C++ source and header of the repository follows the committed .clang-format.
set -euo pipefail
source .ci/lib.sh
ensure_packages clang-format:clang-format
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "formatting clean"
