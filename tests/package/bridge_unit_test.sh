#!/usr/bin/env bash
# The bridge's systemd unit: its exposure score, and the bridge at work within every rule the
# unit sets. systemd is not the first process where the tests run, so instead of starting the
# unit this runs the bridge as the unit would have it (an unprivileged user, no capabilities, no
# new privileges) against a real mosquitto and nxsim on loopback, traces every system call it
# makes through start, publishing, a relay command and a stop, and checks each call against the
# unit's own SystemCallFilter, each socket against RestrictAddressFamilies, each mapping against
# MemoryDenyWriteExecute, each file written against ProtectSystem=strict, and its peak memory
# against MemoryMax.
#   bridge_unit_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
unit="$source/res/tavro-bridge.service"
tavroctl="$build/tavroctl/tavroctl"
nxsim="$build/nxsim"
broker_address=127.0.26.1
module_address=127.0.26.2
port=18830

scratch=$(mktemp -d)
chmod 755 "$scratch"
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
  echo "bridge unit: $*" >&2
  exit 1
}

# The score the unit's hardening earns.
report=$(systemd-analyze security --offline=yes "$unit" 2>&1)
score=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
[ -n "$score" ] || fail "no exposure level in: $report"
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' ||
  fail "exposure level $score is above 2.0: $(printf '%s\n' "$report" | grep '✗')"
echo "bridge unit: exposure level $score"

# The fleet page's unit is hardened as the bridge's: its score is no worse.
fleet_unit="$source/res/tavro-fleet.service"
fleet_report=$(systemd-analyze security --offline=yes "$fleet_unit" 2>&1)
fleet_score=$(printf '%s\n' "$fleet_report" |
  sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
[ -n "$fleet_score" ] || fail "no exposure level for the fleet unit in: $fleet_report"
awk -v f="$fleet_score" -v b="$score" 'BEGIN { exit !(f <= b) }' ||
  fail "the fleet unit's exposure level $fleet_score is worse than the bridge's $score"
for rule in NoNewPrivileges=yes ProtectSystem=strict MemoryDenyWriteExecute=yes DynamicUser=yes \
  CapabilityBoundingSet= LoadCredential=web-users:/etc/tavro/web-users; do
  grep -qx "$rule" "$fleet_unit" || fail "the fleet unit lacks $rule"
done
echo "fleet unit: exposure level $fleet_score"

# Each unit sets its own descriptor limit, far above systemd's default soft limit of 1024: every
# module and browser connection holds one.
for checked in "$unit" "$fleet_unit"; do
  limit=$(sed -n 's/^LimitNOFILE=//p' "$checked")
  [[ "${limit%%:*}" =~ ^[0-9]+$ ]] && [ "${limit%%:*}" -ge 65536 ] ||
    fail "$(basename "$checked") sets no LimitNOFILE of 65536 or more (it says '$limit')"
done

# The rules the trace is held against come from the unit itself.
directive() { sed -n "s/^$1=//p" "$unit"; }
[ "$(directive NoNewPrivileges)" = yes ] || fail "the unit does not set NoNewPrivileges=yes"
[ "$(directive MemoryDenyWriteExecute)" = yes ] || fail "MemoryDenyWriteExecute is not set"
[ "$(directive ProtectSystem)" = strict ] || fail "ProtectSystem is not strict"
[ -z "$(directive CapabilityBoundingSet)" ] && grep -q '^CapabilityBoundingSet=$' "$unit" ||
  fail "the unit keeps capabilities"
directive SystemCallFilter >"$scratch/filters"
directive RestrictAddressFamilies >"$scratch/families"
memory_max=$(directive MemoryMax)
[ -s "$scratch/filters" ] && [ -s "$scratch/families" ] && [ -n "$memory_max" ] ||
  fail "the unit lacks SystemCallFilter, RestrictAddressFamilies or MemoryMax"
systemd-analyze syscall-filter >"$scratch/groups" 2>/dev/null

# A broker and a module on loopback, and the bridge as the unit's dynamic user would run it.
printf 'listener %s %s\nallow_anonymous true\npersistence false\n' "$port" "$broker_address" \
  >"$scratch/mosquitto.conf"
/usr/sbin/mosquitto -c "$scratch/mosquitto.conf" 2>"$scratch/mosquitto.log" &
pids+=($!)
"$nxsim" --listen "$module_address" --interval 200 >"$scratch/nxsim.log" 2>&1 &
pids+=($!)
# The bridge serves its fleet page too, with TLS and logins, as it would beyond loopback: the
# page's system calls, sockets and files are held to the same rules.
web_port=18443
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=$broker_address" -keyout "$scratch/web.key" -out "$scratch/web.pem" 2>/dev/null
printf 'unit password\n' | "$tavroctl" passwd "$scratch/web-users" anna --role operator >/dev/null
chown 65534:65534 "$scratch/web.key" "$scratch/web-users"
cat >"$scratch/bridge.conf" <<EOF
[broker]
host = $broker_address
port = $port
client_id = unit-check
[bridge]
topic_prefix = unitcheck
[web]
listen = $broker_address:$web_port
certificate = $scratch/web.pem
key = $scratch/web.key
users = $scratch/web-users
[module boiler]
address = $module_address
EOF
chmod 644 "$scratch/bridge.conf" "$scratch/web.pem"
# The unprivileged user may not reach into the build folder (a checkout under /root, say).
install -m 755 "$tavroctl" "$scratch/tavroctl"
tavroctl="$scratch/tavroctl"
touch "$scratch/trace" && chmod 666 "$scratch/trace"
sleep 0.5
(cd "$scratch" && exec setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
  --bounding-set=-all --no-new-privs \
  strace -f -qq -o "$scratch/trace" "$tavroctl" bridge "$scratch/bridge.conf") \
  >"$scratch/bridge.out" 2>&1 &
tracer=$!
pids+=($tracer)

topic_value() {  # topic: its retained value, or nothing within 2 s
  mosquitto_sub -h "$broker_address" -p "$port" -t "$1" -C 1 -W 2 2>/dev/null || true
}
wait_value() {  # topic, value
  for _ in $(seq 1 30); do
    [ "$(topic_value "$1")" = "$2" ] && return 0
    sleep 0.3
  done
  fail "$1 never became $2; bridge said: $(cat "$scratch/bridge.out")"
}
wait_value unitcheck/boiler/availability online
wait_value unitcheck/boiler/relay/1 OFF
mosquitto_pub -h "$broker_address" -p "$port" -t unitcheck/boiler/relay/1/set -m ON
wait_value unitcheck/boiler/relay/1 ON
login_page=$(curl -sk -o /dev/null -w '%{http_code}' "https://$broker_address:$web_port/login")
[ "$login_page" = 200 ] || fail "the bridge's fleet page answered $login_page, not 200"
fleet_page=$(curl -sk -o /dev/null -w '%{http_code}' "https://$broker_address:$web_port/fleet")
[ "$fleet_page" = 303 ] || fail "the fleet page without a login answered $fleet_page, not 303"

bridge_pid=$(pgrep -f -n "^$tavroctl bridge $scratch/bridge.conf") || fail "no bridge process"
peak_kib=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$bridge_pid/status")
kill -TERM "$bridge_pid"
set +e
wait "$tracer"
status=$?
set -e
[ $status -eq 0 ] || fail "the bridge stopped with status $status: $(cat "$scratch/bridge.out")"
wait_value unitcheck/boiler/availability offline

python3 - "$scratch" "$peak_kib" "$memory_max" <<'PYTHON'
import re, sys

scratch, peak_kib, memory_max = sys.argv[1], int(sys.argv[2]), sys.argv[3]
failures = []

# The groups as systemd knows them, expanded.
groups, current = {}, None
for line in open(f"{scratch}/groups"):
    text = line.strip()
    if not text or text.startswith("#"):
        continue
    if not line.startswith(" "):
        current = groups.setdefault(text, [])
    elif current is not None:
        current.append(text)

def expand(name, seen=None):
    seen = set() if seen is None else seen
    if not name.startswith("@"):
        return {name}
    if name in seen:
        return set()
    seen.add(name)
    out = set()
    for member in groups.get(name, []):
        out |= expand(member, seen)
    return out

# SystemCallFilter lines apply in order: the first allow list sets the set, "~" lines take away.
allowed = None
for line in open(f"{scratch}/filters"):
    words = line.split()
    deny = words and words[0].startswith("~")
    names = set()
    for word in words:
        names |= expand(word.lstrip("~"))
    if deny:
        allowed = (allowed if allowed is not None else set()) - names
    else:
        allowed = (allowed or set()) | names
families = set(open(f"{scratch}/families").read().split())

calls, sockets, wx, written, hidden = set(), set(), [], set(), set()
started = False
for line in open(f"{scratch}/trace"):
    match = re.match(r"^\d+\s+([a-z_0-9]+)\((.*)", line)
    if not match:
        continue
    name, rest = match.groups()
    if name == "execve" and "tavroctl" in rest:
        started = True
        continue
    if not started:
        continue  # the tracer's own child before the bridge starts
    calls.add(name)
    if name == "socket":
        sockets.add(rest.split(",")[0])
    if name in ("mmap", "mprotect", "pkey_mprotect") and "PROT_WRITE" in rest and "PROT_EXEC" in rest:
        wx.append(line.strip())
    if name in ("openat", "open", "creat"):
        path = re.search(r'"([^"]*)"', rest)
        path = path.group(1) if path else ""
        if re.search(r"O_WRONLY|O_RDWR|O_CREAT", rest) and not re.match(r"/(tmp|dev|proc/self)/", path):
            written.add(path)
        if path.startswith("/proc/") and not re.match(r"/proc/(self|thread-self|\d+)/", path):
            hidden.add(path)

denied = sorted(calls - allowed)
if denied:
    failures.append("system calls the unit's SystemCallFilter denies: " + ", ".join(denied))
bad_families = sorted(sockets - families)
if bad_families:
    failures.append("socket families outside RestrictAddressFamilies: " + ", ".join(bad_families))
if wx:
    failures.append("writable and executable memory (MemoryDenyWriteExecute): " + wx[0])
if written:
    failures.append("files opened for writing (ProtectSystem=strict): " + ", ".join(sorted(written)))
units = {"K": 1, "M": 1024, "G": 1024 * 1024}
limit_kib = int(memory_max[:-1]) * units[memory_max[-1]]
if peak_kib * 4 > limit_kib:
    failures.append(f"peak memory {peak_kib} KiB is not well under MemoryMax={memory_max}")
if "socket" not in calls or "connect" not in calls:
    failures.append("the trace holds no connection: it did not see the bridge at work")
# ProcSubset=pid hides the rest of /proc; the C library reads a few such files and does without.
print(f"bridge unit: {len(calls)} distinct system calls; sockets {sorted(sockets)}; "
      f"peak {peak_kib} KiB; /proc outside its own: {sorted(hidden) or 'none'}")
if failures:
    print("\n".join("bridge unit: " + f for f in failures), file=sys.stderr)
    sys.exit(1)
PYTHON
echo "bridge unit: the bridge ran within every rule of the unit"
