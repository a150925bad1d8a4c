#!/usr/bin/env bash
# Builds Tavro and starts it together with nxsim, the substitute module, on 127.0.0.1:2424.
# Type 127.0.0.1 on the connect page. nxsim stops when Tavro exits.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what running needs: the program and the substitute module.
cmake --build "$here/build" --target tavro nxsim -j "$(nproc)"
"$here/build/nxsim" --listen 127.0.0.1 &
nxsim=$!
trap 'kill $nxsim 2>/dev/null || true' EXIT
"$here/build/tavro"
