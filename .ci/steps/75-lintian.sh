#!/usr/bin/env bash
# lintian on the Debian package: any error or warning fails the step. Uses the package that
# the package step built, or builds it.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${package_tools[@]}" lintian:lintian

shopt -s nullglob
debs=(build/package/packages/*.deb)
if [ "${#debs[@]}" -eq 0 ]; then
  workflow package
  debs=(build/package/packages/*.deb)
fi
[ "${#debs[@]}" -eq 1 ] || { echo "expected one .deb, found ${#debs[@]}"; exit 1; }

# Infos are shown too, so that a new one is seen; only errors and warnings fail.
echo "lintian ${debs[0]}"
run_shown lintian '^running with root privileges is not recommended!$' \
  lintian --display-info --fail-on error,warning "${debs[0]}" ||
  { echo "lintian found errors or warnings (status $?)"; exit 1; }
echo "lintian clean"
