#!/usr/bin/env bash
# Builds Tavro and runs its tests (installing what is missing first).
#
#   scripts/test.sh              build, then every functional test of the Linux build: unit,
#                                window, browser journeys, MQTT and package (ctest -L picks a kind)
#   scripts/test.sh --thorough   the same, then the thorough runs: every test again under
#                                ASan/UBSan and TSan (scripts/sanitize.sh), a short run of every
#                                fuzz target (scripts/fuzz.sh), and the Windows build with its
#                                tests under Wine (scripts/windows-test.sh). CI runs this.
#
# Every test is an entry of its own in ctest, isolated from the others (tests/isolated.sh), so
# they run side by side; TAVRO_TEST_JOBS sets how many (default: twice the number of cores, as most
# of a test's time is spent waiting on a module's timing, not computing). At the end
# it prints the ten slowest tests and compile steps, and what each stage took.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
thorough=no
case ${1:-} in
  --thorough) thorough=yes ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--thorough]" >&2; exit 2 ;;
esac
stages=()
stage_start=$SECONDS
stage_done() { stages+=("$(printf '%-28s %5d s' "$1" $((SECONDS - stage_start)))"); stage_start=$SECONDS; }
report() {
  python3 "$here/scripts/timings.py" "$here/build" || true
  printf 'test.sh: %s\n' "${stages[@]}"
}

"$here/scripts/build.sh"
stage_done "build"
status=0
(cd "$here/build" && ctest --output-on-failure -j "${TAVRO_TEST_JOBS:-$((2 * $(nproc)))}" \
  --output-junit "$here/build/test-results.xml") || status=$?
stage_done "functional tests"
if [ $status -ne 0 ] || [ $thorough = no ]; then
  report
  exit $status
fi

# The thorough runs: each runs even when the one before has failed, so one run shows every finding.
bash "$here/scripts/sanitize.sh" || status=1
stage_done "sanitizers"
bash "$here/scripts/fuzz.sh" || status=1
stage_done "fuzzing"
bash "$here/scripts/windows-test.sh" || status=1
stage_done "Windows build under Wine"
report
exit $status
