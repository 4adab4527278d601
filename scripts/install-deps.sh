#!/usr/bin/env bash
# Installs the Debian 12 packages Vumo needs, by role:
#   run    what the built system needs at run time
#   build  compilers, headers and tools to build it and its package
#   test   what the tests, benchmarks and fuzzing need on top
# Several roles may be given; without one, all three. The main command
# (scripts/run.sh) installs build and run, the test command everything.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

run_packages=(
  # Qt 5 modules loaded at run time (QML)
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-window2 qml-module-qtquick-dialogs qml-module-qtquick-templates2
  qml-module-qtqml-models2 qml-module-qtgraphicaleffects
  # smart cards: the PC/SC daemon
  pcscd
  # the certificate tool the application runs, socket activation of the
  # service (systemd-socket-activate), the keyring, the session bus and the
  # helper's authorisation
  openssl systemd gnome-keyring dbus dbus-x11 pkexec
  # the main command waits for the service with curl; the browser trust step
  # (certutil for NSS databases); the standalone browser's stand-in
  curl libnss3-tools xdg-utils
)
build_packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 5
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qtdeclarative5-dev
  qtquickcontrols2-5-dev qttools5-dev-tools qtdeclarative5-dev-tools
  # libraries the system links
  libprotobuf-dev protobuf-compiler rapidjson-dev libusb-1.0-0-dev libssl-dev
  libhttp-parser-dev libpcsclite-dev libsecret-1-dev libsystemd-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-keysyms1-dev libxtst-dev libqt5x11extras5-dev
  # the Debian package (cpack -G DEB reads the architecture from dpkg)
  dpkg-dev
)
test_packages=(
  # virtual card readers
  vsmartcard-vpcd
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth python3
  # two screens side by side for window tests (nested X server with Xinerama)
  xserver-xephyr
  # XML well-formedness checks in the smart-card tests
  libxml2-utils
  # date-dependent tests again at a fixed local time (libfaketime)
  faketime
  # fuzzing (libFuzzer)
  clang-14 libclang-rt-14-dev
  # the real-browser test
  chromium chromium-driver
  # keyring tests look from outside; gdbus: the keyring test session waits
  # for the Secret Service with it
  libsecret-tools libglib2.0-bin
  # the keyring's own unlock prompt, shown on a test display
  gcr
  # X11 hot key and typing, tray host, window queries
  xdotool trayer x11-utils
  # the end-to-end tray test reads the menu as a screen reader does
  at-spi2-core
  qml-module-qttest
  # the package under systemd in a container (systemd-nspawn), and its checks
  # (strace: what the service's root start-up step opens)
  systemd-container lintian desktop-file-utils strace
  # Java's hook of update-ca-certificates, which the package's trust step
  # meets on many machines: the container boots on this machine's root
  ca-certificates-java
)

roles=("$@")
[[ ${#roles[@]} -gt 0 ]] || roles=(run build test)
packages=()
for role in "${roles[@]}"; do
  case $role in
    run) packages+=("${run_packages[@]}") ;;
    build) packages+=("${build_packages[@]}") ;;
    test) packages+=("${run_packages[@]}" "${build_packages[@]}" "${test_packages[@]}") ;;
    *) echo "Unknown role: $role (run, build or test)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF && !seen[$0]++')

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
