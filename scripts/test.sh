#!/usr/bin/env bash
# Builds Tavro and runs every test (installing what is missing first).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure -j 2 --timeout 600
