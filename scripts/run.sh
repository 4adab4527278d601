#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the main job: installs the
# packages, builds every deliverable in build/ and runs the local service in
# the foreground on 127.0.0.1:8743 (Ctrl+C stops it).
#
# The service keeps its configuration, logs and TLS identity under
# $OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service/
# (default OX_SYSTEM_ROOT=/var/lib/vumo) and, run as root, maps
# local.vumo.orlaxe.ch to 127.0.0.1 in /etc/hosts.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUMO_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"

export OX_SYSTEM_ROOT=${OX_SYSTEM_ROOT:-/var/lib/vumo}
config_dir="$OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service/configuration"
mkdir -p "$config_dir"
# The settings with every key commented; an existing file is the user's.
if [[ ! -e $config_dir/Vumo-Service.ini ]]; then
  cp service/daemon/config/Vumo-Service.ini "$config_dir/Vumo-Service.ini"
  echo "Wrote the default settings: $config_dir/Vumo-Service.ini"
fi
echo "Starting the local service (authority certificate for clients:"
echo "  $OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service/configuration/vumo-service-ca.crt)"
exec build/bin/ch.orlaxe.vumo.j4.launchd -e
