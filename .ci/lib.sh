# Sourced by .ci/run and the steps in .ci/steps/.

# ensure_packages NEED:PACKAGE ...: installs each Debian PACKAGE whose NEED is missing. A NEED
# that starts with / is a file that must exist; any other is a command on the PATH. The
# package lists are fetched at most once per checkout.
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
    apt-get update -q
    mkdir -p build && touch "$marker"
  fi
  apt-get install -y -q "${missing[@]}"
}
