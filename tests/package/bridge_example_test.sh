#!/usr/bin/env bash
# A newcomer's way from the installed files alone to a bridge that publishes: the files
# `cmake --install` (and so the package) puts in place document the bridge (man page, help,
# the unit), and the installed example, with its addresses filled in, runs the installed
# tavroctl against a mosquitto and an nxsim on loopback.
#   bridge_example_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
broker_address=127.0.30.40
module_address=127.0.30.41
port=1883

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "bridge example: $*" >&2
  exit 1
}

# The man pages are made by the build; a build of a few targets may not have made them yet.
cmake --build "$build" --target tavro_install_files >/dev/null
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
root="$scratch/root/usr"
example="$root/share/doc/tavro/examples/bridge.conf"
[ -f "$example" ] || fail "no example configuration installed at /usr/share/doc/tavro/examples"

# What the installed documents say about the bridge: the page as man shows it, and its words
# as written (the shown page may break a long word).
manual=$(MANWIDTH=100 man -l "$root/share/man/man1/tavroctl.1.gz" 2>/dev/null)
for said in "bridge CONFIG" "BRIDGE CONFIGURATION" "FILES"; do
  grep -qF -- "$said" <<<"$manual" || fail "man tavroctl does not show '$said'"
done
source_text=$(zcat "$root/share/man/man1/tavroctl.1.gz" | sed -e 's/\\-/-/g' -e 's/\\f[BIR]//g')
for said in "/usr/share/doc/tavro/examples/bridge.conf" "raw/answer" "client_id" \
    "allow_plaintext" "counter/dtmf_received" "/etc/tavro/bridge.conf" "raw_commands"; do
  grep -qF -- "$said" <<<"$source_text" || fail "man tavroctl does not say '$said'"
done
help=$("$root/bin/tavroctl" help bridge)
for said in "[broker]" "[bridge]" "[module NAME]" "raw_commands" "ca_file" "credentials" \
    "raw/answer" "/usr/share/doc/tavro/examples/bridge.conf" "relay/N/set"; do
  grep -qF -- "$said" <<<"$help" || fail "tavroctl help bridge does not say '$said'"
done
! grep -qi "readme" <<<"$help" || fail "tavroctl help bridge sends the reader to the README"
grep -q "examples/bridge.conf" "$scratch/root/usr/lib/systemd/system/tavro-bridge.service" ||
  fail "the unit does not point at the example"

# The example with its addresses filled in, as the reader is told to do.
sed -e "s/^address = 192\.168\.0\.101 /address = $module_address /" \
  -e "s/^host = 127\.0\.0\.1 /host = $broker_address /" "$example" >"$scratch/bridge.conf"
grep -q "^address = $module_address " "$scratch/bridge.conf" || fail "no module address to fill in"
grep -q "^host = $broker_address " "$scratch/bridge.conf" || fail "no broker host to fill in"

printf 'listener %s %s\nallow_anonymous true\npersistence false\n' "$port" "$broker_address" \
  >"$scratch/mosquitto.conf"
/usr/sbin/mosquitto -c "$scratch/mosquitto.conf" 2>"$scratch/mosquitto.log" &
pids+=($!)
"$build/nxsim" --listen "$module_address" --interval 200 >"$scratch/nxsim.log" 2>&1 &
pids+=($!)
sleep 0.3
"$root/bin/tavroctl" bridge "$scratch/bridge.conf" 2>"$scratch/bridge.log" &
bridge=$!
pids+=($bridge)

wait_value() {  # topic, value
  for _ in $(seq 1 30); do
    value=$(mosquitto_sub -h "$broker_address" -p "$port" -t "$1" -C 1 -W 1 2>/dev/null || true)
    [ "$value" = "$2" ] && return 0
    sleep 0.2
  done
  fail "$1 never became $2; the bridge said: $(cat "$scratch/bridge.log")"
}
wait_value tavro/boiler/availability online
wait_value tavro/boiler/relay/1 OFF
kill -TERM "$bridge"
set +e
wait "$bridge"
status=$?
set -e
[ $status -eq 0 ] || fail "the bridge stopped with status $status: $(cat "$scratch/bridge.log")"
echo "bridge example: the installed example, its addresses filled in, publishes"
