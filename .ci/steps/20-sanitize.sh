#!/usr/bin/env bash
# The whole test suite, fault injection included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the run.
set -euo pipefail
cmake --workflow --preset asan
