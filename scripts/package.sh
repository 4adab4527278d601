#!/usr/bin/env bash
# Builds the Debian package of the whole system: installs the packages needed
# to build it, makes a Release build in build-release/ and runs CPack. The
# package lands in the tree's top directory as vumo_<version>_<arch>.deb;
# install it with
#   sudo apt-get install ./vumo_<version>_<arch>.deb
# (as root without sudo: apt-get install ./vumo_…deb).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) == 0 ]]; then
  bash scripts/install-deps.sh build run
fi
build_dir=${VUMO_PACKAGE_BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUMO_BUILD_TESTS=OFF
cmake --build "$build_dir" --parallel "$(nproc)"
(cd "$build_dir" && cpack -G DEB)
package=$(ls -t "$build_dir"/package/vumo_*.deb | head -n 1)
cp "$package" .
echo "Package: $PWD/$(basename "$package")"
