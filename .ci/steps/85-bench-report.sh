#!/usr/bin/env bash
# The benchmark report still runs: bench/report.sh in its quick mode (small inputs, one run
# each) into a scratch folder must produce a table with every section and a PNG plot.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages "${build_tools[@]}" gnuplot:gnuplot-nox \
  /usr/include/benchmark/benchmark.h:libbenchmark-dev

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
QUICK=1 RUNS=1 OUT="$out" run_logged bench-report bash bench/report.sh

failures=0
for heading in "on two lines of 100,000 bytes" "beside the exhaustive search" \
               "against line length" "at scale, beside the length alone" \
               "on near-equal lines, against its I/O floor" \
               "against the processors it may use" "on two random lines of the largest length" \
               "word kernel, variant by variant" "beside \`wc -w\`" \
               "against the floor of reading the file"; do
  grep -qF -- "$heading" "$out/results.md" || { echo "FAIL: results.md lacks: $heading"; failures=$((failures + 1)); }
done
if ! head -c 8 "$out/plot.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a'; then
  echo "FAIL: plot.png is not a PNG file"; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "benchmark report checks passed"
