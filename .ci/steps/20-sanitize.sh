#!/usr/bin/env bash
# The whole test suite, fault injection included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${test_tools[@]}"
workflow asan
