#!/usr/bin/env bash
# Builds the smart-card tests with ThreadSanitizer in a build directory of
# their own and runs the provider's tests, the stress test among them.
# Qt's own libraries are not instrumented; tsan.supp keeps the reports to
# races whose stack has no frame outside Qt in our code.
#
#   tools/tsan/run-provider-stress.sh [build-dir]   (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-tsan}
jobs=${VUMO_JOBS:-4}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUMO_TSAN=ON -DVUMO_SANITIZE=OFF \
  -DVUMO_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target orlaxe-smartcard-tests

export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$PWD/tools/tsan/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
"$build_dir/bin/orlaxe-smartcard-tests" --gtest_filter='Provider*:CardFactory*' --gtest_repeat="${VUMO_TSAN_REPEAT:-3}"
