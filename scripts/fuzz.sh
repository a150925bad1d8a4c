#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) into build-fuzz/ and runs each one,
# starting from its committed seeds in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh                      short run of every target, as CI does (25 s each)
#   scripts/fuzz.sh SECONDS [TARGET...]  a longer run: SECONDS per target, a fresh random seed
#
# The committed seeds are only read; what a run learns is kept in build-fuzz/corpus/<target>/ for
# the next run, crash inputs land in build-fuzz/artifacts/. A crash or a broken promise fails the
# run; the input that caused it belongs in fuzz/corpus/<target>/ once the fault is fixed, so every
# later run replays it. Figures per target: executions, coverage (cov: edges, ft: features), time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-fuzz"

all_targets=(reply_stream_fuzz reply_line_fuzz log_masker_fuzz
             page_command_fuzz settings_batch_fuzz page_address_fuzz config_json_fuzz
             mqtt_input_fuzz served_request_fuzz)
seconds=${FUZZ_SECONDS:-25}
seed_option=(-seed=1)  # CI: the same walk every time
if [ $# -gt 0 ]; then
  seconds=$1
  shift
  seed_option=()
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

source "$here/scripts/compiler-cache.sh"
started=$SECONDS
# -O1 and line tables only, as in the sanitizer builds: every check and every report's file and
# line, at a fraction of the compile time of -O2 with full debug information.
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DTAVRO_BUILD_FUZZ=ON -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF "${compiler_cache_options[@]}" >/dev/null
cmake --build "$build" --target tavro_fuzz -j "$(nproc)"
echo "fuzz: build took $((SECONDS - started)) s"

# The targets keep their scratch files (debug and send logs of their sessions) in here.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/artifacts" "$build/logs"

# Stack traces of a crash name functions and lines.
export ASAN_OPTIONS=${ASAN_OPTIONS:-symbolize=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target's run; its summary line goes to $build/logs/TARGET.result, and a failure also to
# TARGET.failed with the end of its log.
run_target() {
  local target=$1 dict=() log="$build/logs/$1.log" t0=$SECONDS
  case $target in
    reply_*|log_masker_*) dict=(-dict="$here/fuzz/replies.dict") ;;
    page_command_*|settings_batch_*) dict=(-dict="$here/fuzz/commands.dict") ;;
  esac
  mkdir -p "$build/corpus/$target"
  rm -f "$build/logs/$target.failed"
  if TMPDIR="$scratch" "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "${seed_option[@]}" "${dict[@]}" "$build/corpus/$target" "$here/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    local done_line runs cov ft corpus
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$done_line")
    printf '%-20s %10s runs  cov %5s  ft %6s  corpus %-12s %4d s\n' \
      "$target" "$runs" "$cov" "$ft" "$corpus" $((SECONDS - t0)) >"$build/logs/$target.result"
  else
    printf '%-20s FAILED after %d s (log: %s)\n' "$target" $((SECONDS - t0)) "$log" \
      >"$build/logs/$target.result"
    {
      echo "---- $target: last lines of $log"
      grep -v '^#[0-9]' "$log" | tail -60
      ls -1 "$build/artifacts/$target-"* 2>/dev/null | sed 's/^/crash input: /' || true
    } >"$build/logs/$target.failed"
  fi
}

# Each target is one thread for its time: as many run at once as there are cores.
at_once=$(nproc)
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz: $target for $seconds s"
  run_target "$target" &
  running=$((running + 1))
done
wait || true

failed=()
summary=()
for target in "${targets[@]}"; do
  summary+=("$(cat "$build/logs/$target.result" 2>/dev/null || echo "$target: no result")")
  if [ -f "$build/logs/$target.failed" ] || [ ! -f "$build/logs/$target.result" ]; then
    failed+=("$target")
    cat "$build/logs/$target.failed" 2>/dev/null || true
  fi
done

echo "fuzz: results"
printf '  %s\n' "${summary[@]}"
echo "fuzz: everything took $((SECONDS - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}"
  exit 1
fi
