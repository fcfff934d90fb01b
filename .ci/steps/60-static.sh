#!/usr/bin/env bash
# Static checks of the programs' own code (new/, declsize/ and the library both share,
# common/): clang-tidy with the committed .clang-tidy, then cppcheck. Any finding of either
# fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${test_tools[@]}" clang-tidy:clang-tidy cppcheck:cppcheck
# The test build's compile commands say how each file is compiled.
run_logged static-configure cmake --preset test
folders=(new declsize common)
sources=()
filters=()
for folder in "${folders[@]}"; do
  mapfile -t -O "${#sources[@]}" sources < <(find "$folder" -name '*.cpp' | sort)
  filters+=("--file-filter=$folder/*")
done
echo "clang-tidy: ${sources[*]}"
# Its count of the warnings it was told to leave out says nothing; its findings are shown.
run_shown clang-tidy '^[0-9]+ warnings? generated\.$' \
  clang-tidy -p build/test --quiet "${sources[@]}" ||
  { echo "clang-tidy found problems (status $?)"; exit 1; }
# The cores' entry points for the tests and fuzz targets are called only from code outside
# what is checked here, so cppcheck would take them for unused.
echo "cppcheck: ${folders[*]/%//}"
cppcheck --project=build/test/compile_commands.json "${filters[@]}" --enable=all \
  --suppress=missingIncludeSystem --suppress=unusedFunction --inline-suppr --error-exitcode=1 \
  --quiet
echo "static checks clean"
