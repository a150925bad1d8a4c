#!/usr/bin/env bash
# The Windows build: the Qt-free core, nxsim and their tests cross-built for 64-bit Windows with
# mingw-w64, the tests run under Wine (loopback sockets included), and the tools packed into an
# NSIS installer. Installs what it needs with apt-get first. Prints, per test program, how many
# tests ran and passed, and how long the build and the run took.
#
#   scripts/windows-test.sh            build folder build-win/ (TAVRO_WIN_BUILD to change it)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_WIN_BUILD:-$here/build-win}
jobs=${JOBS:-2}

# --- What the Windows build needs, beside the Linux build's own packages ---------------------
packages=(cmake ninja-build python3 g++-mingw-w64-x86-64-posix wine64 nsis googletest libboost1.81-dev
  chromium python3-websocket ccache)
bash "$here/scripts/install-missing.sh" "${packages[@]}"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# Headless and private: no debug chatter, a prefix of our own, no offer to fetch Mono or Gecko.
export WINEDEBUG=-all
export WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="

# --- Cross build ----------------------------------------------------------------------------
source "$here/scripts/compiler-cache.sh"
build_start=$(date +%s)
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DTAVRO_BUILD_WINDOW=OFF -DTAVRO_BUILD_BENCH=OFF \
  -DTAVRO_GTEST_SOURCE=/usr/src/googletest "${compiler_cache_options[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
build_seconds=$(($(date +%s) - build_start))

# --- Tests under Wine -----------------------------------------------------------------------
run_start=$(date +%s)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w
fi

# Tests that cannot pass under Wine for reasons outside our code, by name (gtest filter syntax),
# each with the reason. None so far.
excluded=""

results="$build/test-results"
rm -rf "$results"
mkdir -p "$results"
status=0
# A path without a drive letter is relative for a Windows program; Wine maps / to drive Z:.
export GTEST_OUTPUT="xml:Z:$results/"
if [ -n "$excluded" ]; then export GTEST_FILTER="-$excluded"; fi
ctest --test-dir "$build" --output-on-failure --timeout 600 || status=$?

# The served pages from tavroctl.exe serve (and nxsim.exe) under Wine, driven by the Linux
# Chromium over loopback: connect, live values, relays, the terminal, the logs.
browser_start=$(date +%s)
NXSIM="$wine $build/nxsim.exe" TAVROCTL="$wine $build/tavroctl/tavroctl.exe" \
  TAVRO_TEST_NET=127.0.36 /usr/bin/python3 "$here/tests/web/served_pages_test.py" \
  ServedPages.test_connect_live_values_relay_terminal_and_the_logs \
  && browser_result="passed" || { browser_result="FAILED"; status=1; }
browser_seconds=$(($(date +%s) - browser_start))
"$wineserver" -w || true
run_seconds=$(($(date +%s) - run_start))

# --- Installer ------------------------------------------------------------------------------
package_start=$(date +%s)
(cd "$build" && cpack -G NSIS >/dev/null) || { echo "windows: the installer was not built"; status=1; }
installer=$(ls "$build"/*.exe 2>/dev/null | grep -v '/nxsim.exe$\|/tavroctl.exe$' | head -n 1 || true)
package_seconds=$(($(date +%s) - package_start))

# --- Figures ----------------------------------------------------------------------------------
echo "windows: cross build ${build_seconds} s, tests under Wine ${run_seconds} s, installer ${package_seconds} s"
echo "windows: tavroctl.exe serve in a browser ${browser_result} (${browser_seconds} s)"
if [ -n "$installer" ]; then
  echo "windows: installer $(basename "$installer"), $(du -k "$installer" | cut -f1) kB"
fi
python3 - "$results" <<'PY' || status=1
import glob, os, sys
import xml.etree.ElementTree as ET
ran = failed_all = 0
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.xml"))):
    suite = ET.parse(path).getroot()
    tests = int(suite.get("tests", 0)) - int(suite.get("disabled", 0))
    skipped = sum(1 for case in suite.iter("testcase") if case.get("result") == "skipped")
    failed = int(suite.get("failures", 0)) + int(suite.get("errors", 0))
    run = tests - skipped
    print(f"windows: {os.path.basename(path)[:-4]:<22} {run:>4} run, {run - failed:>4} passed"
          + (f", {skipped} skipped" if skipped else ""))
    ran += run
    failed_all += failed
if ran == 0:
    print("windows: no test ran")
    sys.exit(1)
print(f"windows: {ran - failed_all} passed, {failed_all} failed")
PY
exit $status
