#!/usr/bin/env bash
# Static checks of the programs' own code: clang-tidy with the committed .clang-tidy, then
# cppcheck. Any finding of either fails the step.
set -euo pipefail
need=()
command -v clang-tidy >/dev/null || need+=(clang-tidy)
command -v cppcheck >/dev/null || need+=(cppcheck)
if [ "${#need[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${need[@]}"
fi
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
