#!/usr/bin/env bash
# The package: builds the `package` workflow (Debian package and tarball), checks that the
# Debian package depends on nothing beyond the C and C++ runtime, unpacks it and the tarball
# into temporary roots and runs the installed programs there on every shipped example,
# comparing Output.TXT and the console output with the example's. Also checks that
# `cmake --install` lays out bin/ and share/man/man1/ under a prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v dpkg-deb >/dev/null || need+=(dpkg)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v tar >/dev/null || need+=(tar)
if [ "${#need[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${need[@]}"
fi

rm -rf build/package
cmake --workflow --preset package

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

# run_examples ROOT BIN_DIR DOC_DIR: every example shipped under DOC_DIR/examples must give
# its Output.TXT and console output when run with the program from BIN_DIR.
run_examples() {
  local label="$1" bin="$2" doc="$3" checked=0 program case_dir run status
  for program in new declsize; do
    [ -x "$bin/$program" ] || { fail "$label: $bin/$program is missing"; continue; }
    for case_dir in "$doc/examples/$program"/*/; do
      run="$work/run-$label-$program-$(basename "$case_dir")"
      mkdir -p "$run"
      cp "$case_dir/Input.TXT" "$run/"
      status=0
      (cd "$run" && "$bin/$program" >Console.txt) || status=$?
      [ "$status" -eq 0 ] || fail "$label: $program on $(basename "$case_dir") exited $status"
      for produced in Output.TXT Console.txt; do
        cmp -s "$case_dir/$produced" "$run/$produced" ||
          fail "$label: $program on $(basename "$case_dir"): $produced differs"
      done
      checked=$((checked + 1))
    done
  done
  [ "$checked" -gt 0 ] || fail "$label: no examples installed under $doc/examples"
  echo "$label: $checked examples run from the installed programs"
}

check_tree() {
  local label="$1" prefix="$2" page
  for page in new declsize; do
    [ -s "$prefix/share/man/man1/$page.1" ] || fail "$label: share/man/man1/$page.1 is missing"
  done
  run_examples "$label" "$prefix/bin" "$prefix/share/doc/batchpair"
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
echo "package checks passed"
