#!/usr/bin/env bash
# Writes tests/suite-costs.txt from the running times CTest kept in build/ after a test run, so a
# fresh clone starts the longest suites first and parallel runs end together.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/build/Testing/Temporary/CTestCostData.txt"
[ -f "$data" ] || { echo "no test run in build/ yet: run the test command first" >&2; exit 1; }
{
  echo "# suite seconds: written by scripts/suite-costs.sh from a test run; CTest starts the"
  echo "# costliest suites first."
  awk 'NF == 3 && $1 ~ /^tst_/ { printf "%s %.1f\n", $1, $3 }' "$data" | sort -k2,2 -rn
} >"$root/tests/suite-costs.txt"
echo "wrote tests/suite-costs.txt"
