#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Does nothing when everything is already there; uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config clang-format
  qtbase5-dev libqt5sql5-sqlite qttools5-dev qttools5-dev-tools libqt5serialport5-dev libqt5svg5-dev
  qtmultimedia5-dev libqt5multimedia5-plugins
  libqwt-qt5-dev
  rapidjson-dev libzip-dev zip unzip libinih-dev libsndfile1-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils
  alsa-utils xvfb xauth x11-utils imagemagick xdotool
  python3
  postgresql libqt5sql5-psql libpq-dev
  dpkg-dev file lintian desktop-file-utils help2man shared-mime-info
)

# The tests start PostgreSQL servers of their own; initdb refuses root, so as root they run the
# server as this unprivileged user.
if [ "$(id -u)" -eq 0 ] && ! getent passwd tarnis-pgtest >/dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin tarnis-pgtest
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
