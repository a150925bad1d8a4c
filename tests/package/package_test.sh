#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks it with lintian and the desktop and
# AppStream validators, unpacks it into a scratch folder and starts the unpacked programs.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

desktop-file-validate "$source/res/tavro.desktop"
appstreamcli validate --no-net "$source/res/io.github.tavro.Tavro.metainfo.xml"

(cd "$build" && cpack -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/tavro_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6webenginecore6'  # found by dpkg-shlibdeps
# lintian refuses to run as root without this; errors fail the test, warnings are shown.
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb"

dpkg-deb -x "$deb" "$scratch/root"
for file in usr/bin/tavro usr/bin/tavroctl usr/bin/nxsim usr/share/applications/tavro.desktop \
    usr/share/metainfo/io.github.tavro.Tavro.metainfo.xml usr/share/man/man1/tavro.1.gz \
    usr/share/man/man1/nxsim.1.gz usr/share/man/man1/tavroctl.1.gz usr/share/icons/hicolor/48x48/apps/tavro.png \
    usr/share/doc/tavro/copyright usr/lib/systemd/system/tavro-bridge.service \
    usr/lib/systemd/system/tavro-fleet.service \
    usr/share/doc/tavro/examples/bridge.conf; do
  [ -e "$scratch/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
# The packaged unit keeps its hardening (bridge_unit_test.sh runs the bridge within its rules).
exposure=$(systemd-analyze security --offline=yes \
  "$scratch/root/usr/lib/systemd/system/tavro-bridge.service" 2>&1 |
  sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }' ||
  { echo "the packaged bridge unit's exposure level is ${exposure:-unknown}, above 2.0"; exit 1; }
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$scratch/root/usr/bin/tavro" --version)
[ "$version" = "tavro 1.5" ] || { echo "tavro --version said: $version"; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$scratch/root/usr/bin/tavro" --help |
  grep -q -- '--connect'
# No display: one line on standard error and status 1, not an abort.
set +e
error=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$scratch/root/usr/bin/tavro" 2>&1)
status=$?
set -e
[ $status -eq 1 ] && [ "$(printf '%s\n' "$error" | wc -l)" -eq 1 ] ||
  { echo "without a display: status $status, said: $error"; exit 1; }
"$scratch/root/usr/bin/nxsim" --help | grep -q -- '--listen'
# The command-line client links no Qt and runs without a display.
! ldd "$scratch/root/usr/bin/tavroctl" | grep -qi qt ||
  { echo "tavroctl links Qt"; exit 1; }
[ "$(env -u DISPLAY "$scratch/root/usr/bin/tavroctl" --version)" = "tavroctl 1.5" ]
"$scratch/root/usr/bin/tavroctl" --help | grep -q -- 'Exit status'
[ "$("$scratch/root/usr/bin/nxsim" --version)" = "nxsim 1.5" ]
echo "package: unpacked programs answer; lintian, desktop entry and metainfo clean"
