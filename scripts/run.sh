#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the main job: installs the
# packages and builds every deliverable in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUMO_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"
echo "Built into $(pwd)/build. The local service and the application are not part of the build yet."
