#!/usr/bin/env bash
# Writes one benchmark input of about SIZE_MB megabytes (10^6 bytes) to standard output:
#   bench/declsize/inputs.sh NAME [SIZE_MB]
# NAME is one of the inputs below, each a line; `inputs.sh list` prints the names.
set -eu  # no pipefail: `head` ends each endless pipe on purpose
name="$1"
bytes=$(( ${2:-100} * 1000000 ))
here="$(cd "$(dirname "$0")" && pwd)"
repeat() { while :; do cat "$@"; done 2>/dev/null | head -c "$bytes"; }
case "$name" in
  list)       echo headers generator modifiers brackets int-bracket empty-strings cr-only int-semicolon ;;
  headers)    tmp="$(mktemp)"; find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat >"$tmp"; repeat "$tmp"; rm -f "$tmp" ;;
  generator)  tmp="$(mktemp)"; "$here/generate.sh" >"$tmp"; repeat "$tmp"; rm -f "$tmp" ;;
  modifiers)  awk 'BEGIN { split("long short unsigned signed", m, " "); for (;;) { n++; printf "%s %s value_%d, other_%d[%d];\nint plain_%d;\nchar name_%d[16];\n", m[n % 4 + 1], (n % 3 ? "" : "int"), n, n, n % 90 + 1, n, n } }' 2>/dev/null | head -c "$bytes" ;;
  brackets)   yes 'int a[1][22][333], b[4444][55555];' | head -c "$bytes" ;;
  int-bracket) yes 'int[1];' | tr -d '\n' | head -c "$bytes" ;;
  empty-strings) yes '""""""""""""""""""""""""""""""""""""""""""""""""""""""""""""""""' | head -c "$bytes" ;;
  cr-only)    head -c "$bytes" /dev/zero | tr '\0' '\r' ;;
  int-semicolon) yes 'int;' | tr -d '\n' | head -c "$bytes" ;;
  *) echo "unknown input $name (try: $0 list)" >&2; exit 2 ;;
esac
