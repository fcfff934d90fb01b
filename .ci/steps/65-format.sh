#!/usr/bin/env bash
# Every C++ source and header of the repository follows the committed .clang-format.
set -euo pipefail
if ! command -v clang-format >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q clang-format
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "formatting clean"
