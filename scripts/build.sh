#!/usr/bin/env bash
# Builds Tavro, its tests and tools into build/ (installing what is missing first).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
source "$here/scripts/compiler-cache.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${compiler_cache_options[@]}" "$@"
cmake --build "$here/build" -j "$(nproc)"
