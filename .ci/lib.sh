# Sourced by .ci/run and the steps in .ci/steps/, each from the repository root.

# Tests that would skip where the machine lacks a facility (a mount namespace of their own,
# the user nobody to run as, strace) fail instead, so that a green run, or a green step run
# on its own, means that they ran.
export BATCHPAIR_STRICT_TESTS=1

# What a build needs, what a build with the tests needs, and what building the Debian
# package needs.
build_tools=(cmake:cmake ninja:ninja-build g++:g++)
test_tools=("${build_tools[@]}" /usr/include/gtest/gtest.h:libgtest-dev strace:strace)
package_tools=("${build_tools[@]}" dpkg-shlibdeps:dpkg-dev file:file gzip:gzip)

# ensure_packages NEED:PACKAGE ...: installs each Debian PACKAGE whose NEED is missing. A NEED
# that starts with / is a file that must exist; any other is a command on the PATH. The
# package lists are fetched at most once per checkout. apt's own output goes to
# build/logs/apt-get-update.log and apt-get-install.log and is shown only if apt fails.
ensure_packages() {
  local pair need package missing=()
  for pair in "$@"; do
    need="${pair%%:*}"
    package="${pair#*:}"
    if [[ "$need" == /* ]]; then
      [ -e "$need" ] || missing+=("$package")
    else
      command -v "$need" >/dev/null || missing+=("$package")
    fi
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  local marker=build/.ci-package-lists-fetched
  if [ ! -e "$marker" ]; then
    run_logged apt-get-update apt-get update -q
    touch "$marker"
  fi
  echo "installing ${missing[*]}"
  run_logged apt-get-install apt-get install -y -q "${missing[@]}"
}

# run_logged NAME COMMAND...: runs COMMAND with its output in build/logs/NAME.log. On success
# it prints one line that names the log; on failure the log's last 100 lines, and it returns
# the command's status.
run_logged() {
  local name="$1" status=0
  shift
  mkdir -p build/logs
  local log="build/logs/$name.log"
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED (status $status): $*"
    echo "---- last 100 lines of $log"
    tail -n 100 "$log"
    echo "----"
    return "$status"
  fi
  echo "ok: $* (log: $log)"
}

# ctest_summary LOG: the lines of a CTest run that say how many tests passed and how long it
# took.
ctest_summary() {
  grep -E 'tests passed|Total Test time' "$1" || true
}

# workflow PRESET: the CMake workflow PRESET through run_logged (its log is
# build/logs/PRESET-workflow.log), then the summary of its tests, if it has any.
workflow() {
  run_logged "$1-workflow" cmake --workflow --preset "$1" || return
  ctest_summary "build/logs/$1-workflow.log"
}

# run_shown NAME NOISE COMMAND...: runs COMMAND with its output in build/logs/NAME.log, then
# shows that log without the lines that match the extended regex NOISE. Returns COMMAND's
# status.
run_shown() {
  local name="$1" noise="$2" status=0
  shift 2
  mkdir -p build/logs
  "$@" >"build/logs/$name.log" 2>&1 || status=$?
  grep -vE -- "$noise" "build/logs/$name.log" || true
  return "$status"
}
