#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Vumo.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 5
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qtdeclarative5-dev
  qtquickcontrols2-5-dev qml-module-qtquick2 qml-module-qtquick-controls2
  qml-module-qtquick-layouts qml-module-qtquick-window2 qml-module-qtquick-dialogs
  qml-module-qtquick-templates2
  qml-module-qtqml-models2 qml-module-qtgraphicaleffects qttools5-dev-tools
  # libraries the system links
  libprotobuf-dev protobuf-compiler rapidjson-dev libusb-1.0-0-dev libssl-dev openssl
  libhttp-parser-dev
  # smart cards: real PC/SC stack and virtual readers
  pcscd libpcsclite-dev vsmartcard-vpcd
  # socket activation for the service (systemd-socket-activate in tests)
  systemd
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth curl python3
  # two screens side by side for window tests (nested X server with Xinerama)
  xserver-xephyr
  # XML well-formedness checks in the smart-card tests
  libxml2-utils
  # fuzzing (libFuzzer)
  clang-14 libclang-rt-14-dev
  # the real-browser test and the install step (certutil for NSS databases)
  chromium chromium-driver libnss3-tools
  # the user-interface library and the application: Secret Service keyring,
  # X11 hot key and typing, tray host, helper authorisation, QML tests
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  # gdbus: the keyring test session waits for the Secret Service with it
  libglib2.0-bin
  # the keyring's own unlock prompt, shown on a test display
  gcr
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-keysyms1-dev libxtst-dev libqt5x11extras5-dev
  xdotool trayer x11-utils pkexec
  # the end-to-end tray test reads the menu as a screen reader does
  at-spi2-core
  # the standalone browser's stand-in hands pages to the desktop's browser
  xdg-utils
  qml-module-qttest qtdeclarative5-dev-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
