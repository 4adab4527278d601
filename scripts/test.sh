#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and passes the tests: installs the
# packages, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# starts what the tests need and runs ctest.
set -euo pipefail
started=$(date +%s)
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${VUMO_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)
# -O1 with line tables only: half the compile time of -O2 -g, and sanitizer
# reports still name file and line.
# The test executables' own code at -O0 (VUMO_TEST_CODE_FLAGS): it is most
# of the build and compiles in half the time; the libraries under test keep -O1.
# Unity batches of eight files: headers are parsed and templates instantiated
# once per batch, which halves the compile time on a machine without a cache.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUMO_SANITIZE=ON -DVUMO_BUILD_TESTS=ON \
  -DVUMO_BUILD_BENCH=OFF -DVUMO_TEST_CODE_FLAGS=-O0 \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
cmake --build "$build_dir" --parallel "$jobs"

# Services the tests talk to (pcscd with virtual readers); stopped on exit.
# Whether this run started pcscd is kept with its build, so that runs from
# other checkouts on the same machine do not stop each other's pcscd.
export VUMO_TEST_SERVICES_STATE=${VUMO_TEST_SERVICES_STATE:-$PWD/$build_dir/test-services}
bash scripts/test-services.sh start
trap 'bash scripts/test-services.sh stop' EXIT

status=0
# On small machines two tests per processor: most tests keep a processor
# busy, but some wait on timers, disk or child processes, and the second test
# of each processor fills those gaps. Larger machines run one per processor,
# which keeps the load of tests that start services of their own in bounds.
test_jobs=$(( jobs <= 4 ? jobs * 2 : jobs ))
ctest --test-dir "$build_dir" --output-on-failure --parallel "$test_jobs" --timeout 600 || status=$?
# The tests whose outcome depends on the date or the local time, again at the
# eve of a daylight-saving change and just after New Year (libfaketime).
bash scripts/clock-tests.sh "$build_dir" --parallel "$test_jobs" --timeout 600 || status=1
# A short libFuzzer run of every fuzz target (clang-14 build in build-fuzz).
bash tools/fuzz/smoke.sh || status=1

echo "Test run took $(( $(date +%s) - started )) s."
exit "$status"
