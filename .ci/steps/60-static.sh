#!/usr/bin/env bash
# Static checks of the programs' own code: clang-tidy with the committed .clang-tidy, then
# cppcheck. Any finding of either fails the step.
set -euo pipefail
source .ci/lib.sh
ensure_packages clang-tidy:clang-tidy cppcheck:cppcheck
# The test build's compile commands say how each file is compiled.
cmake --preset test >/dev/null
sources=(new/*.cpp declsize/*.cpp)
echo "clang-tidy: ${sources[*]}"
clang-tidy -p build/test --quiet "${sources[@]}"
# The cores' entry points for the tests and fuzz targets are called only from code outside
# what is checked here, so cppcheck would take them for unused.
echo "cppcheck: new/ declsize/"
cppcheck --project=build/test/compile_commands.json --file-filter='new/*' \
  --file-filter='declsize/*' --enable=all --suppress=missingIncludeSystem \
  --suppress=unusedFunction --inline-suppr --error-exitcode=1 --quiet
echo "static checks clean"
