#!/usr/bin/env bash
# Runs the tests under the sanitizers, each in a build folder of its own (GCC):
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: every test
#   build-tsan/  ThreadSanitizer: the threaded tests that need no Qt (link, commands, session, page,
#                faults, history, headless, and tavroctl with its MQTT bridge, whose tests run
#                the sanitized tavroctl and nxsim). Qt itself is not built with ThreadSanitizer,
#                so its tests cannot be judged under it.
#
#   scripts/sanitize.sh            both
#   scripts/sanitize.sh asan|tsan  one of them
#
# Every report is fatal (-fno-sanitize-recover=all, halt_on_error). Nothing of our own code is
# suppressed; the only allowances are for the browser engine and for libmosquitto, below, and only
# in their tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(asan tsan)
jobs=$(nproc)
# Tests side by side: most of their time is waiting on a module's timing. ThreadSanitizer's own
# cost is higher, so it runs fewer at once.
asan_test_jobs=$((2 * jobs))
tsan_test_jobs=$((jobs + 1))
timings=()
failed=()  # a failing run does not stop the others: CI shows every finding at once
source "$here/scripts/compiler-cache.sh"

# -O1, which the sanitizers' guides advise, and line tables only, which is what their reports need
# for every frame's file and line: the sanitized builds take far less compiling than at -O2 with
# full debug information, and every check stays (test code is at -O0 in every build).
configure() {  # folder, sanitizers
  cmake -S "$here" -B "$here/$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DTAVRO_SANITIZE="$2" -DTAVRO_BUILD_BENCH=OFF "${compiler_cache_options[@]}" >/dev/null
}

run_asan() {
  local build="$here/build-asan" t0=$SECONDS
  configure build-asan "address,undefined"
  # Every test program is needed, and nothing else is left in the build once the benchmarks
  # are off: build all of it.
  cmake --build "$build" -j "$jobs"
  local built=$((SECONDS - t0))

  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  t0=$SECONDS
  # The tests whose programs run the browser engine carry the label "window"; the MQTT tests run
  # apart, below.
  (cd "$build" && ctest --output-on-failure -j "$asan_test_jobs" -LE '^(window|mqtt)$') ||
    failed+=(asan)

  # Debian's libmosquitto, now and then, loses one outgoing message of its own (88 bytes, with
  # its topic and payload) when a client that found its broker late is stopped: LeakSanitizer's
  # stack ends inside the library, which is built without frame pointers, with no frame of ours.
  # So in the MQTT tests only, leaks whose stacks pass through that library are not reported;
  # every other check, and every leak of our own code that does not pass through it, still is.
  printf 'leak:libmosquitto.so\n' >"$build/lsan-mqtt.supp"
  LSAN_OPTIONS="suppressions=$build/lsan-mqtt.supp:print_suppressions=0" \
    bash -c 'cd "$1" && ctest --output-on-failure -j "$2" -L "^mqtt$"' _ "$build" "$asan_test_jobs" \
    || failed+=(asan-mqtt)

  # (grep -c reads the whole list: grep -q would stop ctest early, and pipefail call it a failure)
  local engine_tests
  engine_tests=$(cd "$build" && ctest -N -L window | grep -c '^ *Test *#' || true)
  if [ "$engine_tests" -gt 0 ]; then
    # The browser engine inside libQt6WebEngineCore (Chromium) trips the sanitizers by itself,
    # with no frame of ours on the stack:
    #  - it deletes some of its objects through a base type of another size, which ASan reports
    #    as new-delete-type-mismatch while a page is torn down;
    #  - it, fontconfig and libudev keep caches and singletons alive until exit, which
    #    LeakSanitizer reports as leaks; so do the plotting library and the X11/GL stack the
    #    history panel's plot loads.
    # So in the engine tests only: that one check is off, and leaks whose stacks pass through
    # those libraries are not reported. Leaks and every other fault of our own code still are,
    # and the tests without the engine above ran with everything on.
    cat >"$build/lsan-engine.supp" <<'EOF'
leak:libQt6WebEngineCore.so
leak:libfontconfig.so
leak:libudev.so
leak:libqcustomplot
leak:libGLX_mesa.so
leak:libLLVM
EOF
    ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" \
      LSAN_OPTIONS="suppressions=$build/lsan-engine.supp:print_suppressions=0" \
      bash -c 'cd "$1" && ctest --output-on-failure -j "$2" -L window' _ "$build" "$asan_test_jobs" \
      || failed+=(asan-engine)
  fi
  timings+=("asan: build $built s, tests $((SECONDS - t0)) s")
}

run_tsan() {
  local build="$here/build-tsan" t0=$SECONDS
  configure build-tsan "thread"
  local folders=(link commands session page faults history headless tavroctl mqtt web) targets=(nxsim tavroctl)
  local folder
  for folder in "${folders[@]}"; do targets+=("tavro_${folder}_tests"); done
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  local built=$((SECONDS - t0))
  t0=$SECONDS
  # The browser journeys drive the sanitized tavroctl serve, and the fleet's the sanitized bridge
  # serving its page beside MQTT (the browser itself is Debian's).
  # Each test's entry is FOLDER.Suite.Test (browser.Class.test for the journeys).
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4" \
    bash -c 'cd "$1" && ctest --output-on-failure -j "$2" -R "^($3)\\."' _ \
    "$build" "$tsan_test_jobs" "$(IFS='|'; echo "${folders[*]}")|browser|browser_fleet" || failed+=(tsan)
  timings+=("tsan: build $built s, tests $((SECONDS - t0)) s")
}

for run in "${runs[@]}"; do
  case $run in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "unknown run: $run (asan or tsan)" >&2; exit 2 ;;
  esac
done
printf 'sanitize: %s\n' "${timings[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitize: FAILED: ${failed[*]}"
  exit 1
fi
