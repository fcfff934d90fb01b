#!/usr/bin/env bash
# A fresh clone as a newcomer makes one: in a folder that only its owner may enter (as a
# clone in root's home folder or in `mktemp -d` is), it must build the conventional way,
# with CMake's default generator and no preset, and pass the whole test suite through the
# test workflow. The clone holds what is committed, not changes still in the working tree.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${test_tools[@]}" git:git make:make

private="$(mktemp -d)"
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"
clone="$private/batchpair"
run_logged fresh-clone git clone --quiet . "$clone"
echo "cloned $(git -C "$clone" rev-parse --short HEAD) into a folder of mode $(stat -c %a "$private")"

# The default generator is whatever CMake picks when neither -G nor CMAKE_GENERATOR says.
run_logged fresh-clone-configure env -u CMAKE_GENERATOR cmake -S "$clone" -B "$clone/build"
echo "default generator: $(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$clone/build/CMakeCache.txt")"
run_logged fresh-clone-build cmake --build "$clone/build" -j "$(nproc)"

run_logged fresh-clone-test-workflow env -C "$clone" cmake --workflow --preset test
ctest_summary build/logs/fresh-clone-test-workflow.log
