#!/usr/bin/env bash
# Every C++ source and header of the repository follows the committed .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages git:git clang-format:clang-format
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "formatting clean"
