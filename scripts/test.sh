#!/usr/bin/env bash
# Builds Tavro and runs every test (installing what is missing first), then the sanitizer and
# fuzz runs (scripts/sanitize.sh, scripts/fuzz.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure -j 2 --timeout 600
# Then the same tests under the sanitizers and a short run of every fuzz target; each runs even
# when the one before has failed, so one run shows every finding.
status=0
bash "$here/scripts/sanitize.sh" || status=1
bash "$here/scripts/fuzz.sh" || status=1
exit $status
