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
# The fuzz targets (a clang build of their own) are built beside the tests,
# at the lowest priority: the tests keep the processors they need, and the
# build takes what they leave, above all in the long stretch in which the
# container test waits alone. Their runs come after the tests.
fuzz_build_log=$build_dir/fuzz-build.log
VUMO_FUZZ_BUILD_ONLY=1 setsid nice -n 19 bash tools/fuzz/smoke.sh >"$fuzz_build_log" 2>&1 &
fuzz_build=$!
trap 'kill -- -"$fuzz_build" 2>/dev/null || true; bash scripts/test-services.sh stop' EXIT

status=0
# On small machines two tests per processor: most tests keep a processor
# busy, but some wait on timers, disk or child processes, and the second test
# of each processor fills those gaps. Larger machines run one per processor,
# which keeps the load of tests that start services of their own in bounds.
test_jobs=$(( jobs <= 4 ? jobs * 2 : jobs ))
failed_log=$build_dir/Testing/Temporary/LastTestsFailed.log
rm -f "$failed_log"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$test_jobs" --timeout 600 || status=$?
# The failures' names again at the very end, where a log cut to its last
# lines still shows them.
failed=
if [[ -s $failed_log ]]; then
  # Each failure's own words: the lines that say what went wrong, then its
  # last lines of output.
  failed=$(awk -v names="$(cut -d: -f2- "$failed_log" | tr '\n' '|')" '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; keep = index("|" names, "|" name "|") > 0; out = 0; n = 0; hits = tail = ""; next }
    !keep { next }
    /^Output:$/ { out = 1; next }
    !out || /^-+$/ { next }
    /^<end of output>/ { print "  " name ":"; printf "%s", hits; if (tail != "") printf "    ...\n%s", tail; keep = 0; next }
    /FAIL|Failure|Expected|Which is|Value of|Actual:|ERROR|Sanitizer|[Tt]imed? ?out/ {
      if (n++ < 12) hits = hits "    " substr($0, 1, 300) "\n"; next }
    { tail = tail "    " substr($0, 1, 300) "\n"; if (split(tail, t, "\n") > 5) tail = substr(tail, index(tail, "\n") + 1) }
  ' "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null || true)
  [[ -n $failed ]] || failed=$(cat "$failed_log")
fi
# The tests whose outcome depends on the date or the local time, again at the
# eve of a daylight-saving change and just after New Year (libfaketime).
bash scripts/clock-tests.sh "$build_dir" --parallel "$test_jobs" --timeout 600 || { status=1; failed+=$'\nthe clock runs (above)'; }
# A short libFuzzer run of every fuzz target (clang-14 build in build-fuzz),
# once their build beside the tests is done.
if wait "$fuzz_build"; then
  tail -n 1 "$fuzz_build_log"
  bash tools/fuzz/smoke.sh || { status=1; failed+=$'\nthe fuzz runs (above)'; }
else
  cat "$fuzz_build_log"
  status=1
  failed+=$'\nthe fuzz build (above)'
fi

echo "Test run took $(( $(date +%s) - started )) s."
if [[ -n $failed ]]; then
  echo "Failed:"
  sed '/^$/d; s/^/  /' <<< "$failed"
fi
exit "$status"
