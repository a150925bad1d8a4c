#!/usr/bin/env bash
# Installs, with apt-get, whatever Tavro needs to build, run and test that is not already here.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libqcustomplot-dev libqcustomplot2.1-qt6 qt6-charts-dev
  libqt6webenginecore6-bin libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libboost1.81-dev libssl-dev libcrypt-dev openssl
  chromium python3-websocket
  libmosquitto-dev mosquitto mosquitto-clients systemd strace
  clang libclang-rt-14-dev llvm
  xvfb xauth x11-utils xdotool fonts-dejavu-core
  python3 locales curl iproute2
  dpkg-dev file lintian desktop-file-utils appstream
)

bash "$(dirname "$0")/install-missing.sh" "${packages[@]}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# A locale with a decimal comma, so the tests that prove numbers ignore the user's locale run.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  echo "Generating the ru_RU.UTF-8 locale"
  $SUDO localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
