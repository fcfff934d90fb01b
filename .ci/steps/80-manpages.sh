#!/usr/bin/env bash
# The manual pages: groff must format both without a single warning, `man -l` must render
# them, each must have the sections a reader looks for in the usual order, no word may be
# hyphenated at 80 columns, and every failure message that a program prints must appear
# verbatim in the DIAGNOSTICS section of its page and in the README. The messages are those
# the programs themselves print, as listed by tests/support/print_messages of the test build,
# whichever way the source spells them.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${test_tools[@]}" groff:groff-base man:man-db

# Messages of an outcome that the program itself never reaches. declsize's library entry
# CountDeclarations reports running out of memory for the buffer it allocates; the program
# scans through fixed buffers and never allocates, so users never see it.
not_printed_by_program=("Abnormal termination. Not enough memory")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run_logged manpages-configure cmake --preset test
run_logged manpages-build cmake --build --preset test --target print_messages
build/test/tests/print_messages >"$work/messages"

# render PAGE WIDTH: the page as man shows it WIDTH columns wide, as plain text (man pipes
# through the pager's formatter; the backspace overstrikes it may leave are dropped).
render() {
  local text
  text="$(MANWIDTH="$2" MAN_KEEP_FORMATTING= man --warnings -l "$1")" || return 1
  sed 's/.\x08//g' <<<"$text"
}

for program in new declsize; do
  page="man/$program.1"
  [ -f "$page" ] || { fail "$page is missing"; continue; }

  warnings="$(groff -ww -man -z "$page" 2>&1)"
  [ -z "$warnings" ] || fail "groff -ww -man -z $page:"$'\n'"$warnings"

  render "$page" 1000 >"$work/$program.txt" 2>"$work/$program.err" || fail "man -l $page failed"
  [ ! -s "$work/$program.err" ] || fail "man -l $page: $(cat "$work/$program.err")"

  # The sections, in the order of man-pages(7); DIAGNOSTICS, which lists the messages, comes
  # after EXIT STATUS, where that order puts a library's ERRORS.
  headings="$(grep -E '^[A-Z][A-Z ]*$' "$work/$program.txt" | paste -sd '|')"
  [ "$headings" = "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|DIAGNOSTICS|FILES|NOTES|BUGS|EXAMPLES|SEE ALSO" ] ||
    fail "$page: sections out of order or missing: ${headings//|/, }"

  # At 80 columns no line may end inside a word broken by hyphenation (a letter, then a
  # hyphen); words joined by a hyphen of their own are written with \- or stay unbroken.
  render "$page" 80 2>/dev/null >"$work/$program.80"
  if grep -nE '[[:alpha:]](-|‐)$' "$work/$program.80" >"$work/$program.hyphens"; then
    fail "$page breaks words at 80 columns:"$'\n'"$(cat "$work/$program.hyphens")"
  fi

  # Every message the program prints, and the page's DIAGNOSTICS section, up to the next
  # heading.
  mapfile -t messages < <(awk -F '\t' -v program="$program" '$1 == program { print $2 }' \
                          "$work/messages")
  [ "${#messages[@]}" -gt 0 ] || fail "print_messages lists no messages of $program"
  awk '/^[A-Z][A-Z ]*$/ { in_section = ($0 == "DIAGNOSTICS") } in_section' \
    "$work/$program.txt" >"$work/$program.diagnostics"
  documented=0
  for message in "${messages[@]}"; do
    for exempt in "${not_printed_by_program[@]}"; do
      [ "$message" != "$exempt" ] || continue 2
    done
    grep -qF -- "$message" "$work/$program.diagnostics" ||
      fail "$page lacks the message in DIAGNOSTICS: $message"
    grep -qF -- "$message" README.md || fail "README.md lacks the message: $message"
    documented=$((documented + 1))
  done
  echo "$page: formatted cleanly, $documented messages checked in the page and the README"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures manual page check(s) failed"
  exit 1
fi
echo "manual page checks passed"
