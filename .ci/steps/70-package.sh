#!/usr/bin/env bash
# The package: builds the `package` workflow (Debian package and tarball), checks that the
# Debian package depends on nothing beyond the C and C++ runtime, unpacks it and the tarball
# into temporary roots and runs the installed programs there on every shipped example,
# comparing Output.TXT and the console output with the example's, and checks that each tree
# holds the compressed manual pages, the user's README, the copyright file and the changelog,
# and no file of the repository's own (.gitattributes and the like). Also checks that
# `cmake --install` lays out the same tree under a prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${package_tools[@]}" dpkg-deb:dpkg tar:tar

rm -rf build/package
workflow package
# The release build has no -Werror (a user's newer compiler must not fail it), so its
# warnings are looked for here: at -O3 with fortified calls it can warn where the test
# build does not.
if grep -E ': warning: ' build/logs/package-workflow.log; then
  echo "FAIL: the release build of the package warns"
  exit 1
fi

shopt -s nullglob
debs=(build/package/packages/*.deb)
tars=(build/package/packages/*.tar.gz)
[ "${#debs[@]}" -eq 1 ] || { echo "expected one .deb, found ${#debs[@]}"; exit 1; }
[ "${#tars[@]}" -eq 1 ] || { echo "expected one .tar.gz, found ${#tars[@]}"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

depends="$(dpkg-deb -f "${debs[0]}" Depends)"
echo "Depends: $depends"
for dependency in ${depends//,/ }; do
  case "$dependency" in
    libc6 | libstdc++6 | libgcc-s1 | '('* | *')' | '>='* | [0-9]*) ;;
    *) fail "the package depends on $dependency" ;;
  esac
done

# run_examples LABEL BIN_DIR DOC_DIR: every example shipped under DOC_DIR/examples must give
# its Output.TXT and console output when run with the program from BIN_DIR.
run_examples() {
  local label="$1" bin="$2" doc="$3" program
  for program in new declsize; do
    [ -x "$bin/$program" ] || { fail "$label: $bin/$program is missing"; continue; }
    cmake -DPROGRAM="$bin/$program" -DEXAMPLES_DIR="$doc/examples/$program" \
      -DWORK_DIR="$work/run-$label-$program" -P cmake/check_examples.cmake >"$work/check.log" 2>&1 ||
      { cat "$work/check.log"; fail "$label: $program does not give its installed examples' outputs"; }
  done
}

check_tree() {
  local label="$1" prefix="$2" page file doc="$2/share/doc/batchpair"
  for page in new declsize; do
    gzip -t "$prefix/share/man/man1/$page.1.gz" 2>/dev/null ||
      fail "$label: share/man/man1/$page.1.gz is missing or not gzip"
  done
  [ -f "$doc/README" ] || fail "$label: share/doc/batchpair/README is missing"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$doc/copyright" 2>/dev/null || fail "$label: share/doc/batchpair/copyright is missing"
  gzip -t "$doc/changelog.gz" 2>/dev/null ||
    fail "$label: share/doc/batchpair/changelog.gz is missing or not gzip"
  while IFS= read -r file; do
    fail "$label: a file of the repository's own is installed: ${file#"$prefix"/}"
  done < <(find "$prefix" -name '.git*')
  run_examples "$label" "$prefix/bin" "$doc"
}

dpkg -x "${debs[0]}" "$work/deb"
check_tree deb "$work/deb/usr"

mkdir "$work/tgz"
tar -xzf "${tars[0]}" -C "$work/tgz"
check_tree tgz "$(echo "$work"/tgz/*)"

cmake --install build/package --prefix "$work/prefix" >/dev/null
check_tree install "$work/prefix"

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "package checks passed: the .deb, the tarball and an install under a prefix"
