#!/usr/bin/env bash
# The tests of how new's threads share the work (the crew, the strip wavefront, the helpers
# ahead of the walk, and searches on many threads through all of them), built with
# ThreadSanitizer; any report ends the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${test_tools[@]}"
workflow tsan
