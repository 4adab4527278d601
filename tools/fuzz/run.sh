#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given number of
# seconds, starting from its checked-in seed corpus, and prints per target
# the executions, their rate and the findings.
#
#   bash tools/fuzz/run.sh [seconds per target, default 60] [target...]
#
# Build directory: build-fuzz (VUMO_FUZZ_BUILD_DIR moves it);
# VUMO_FUZZ_PARALLEL runs that many targets at once. New inputs go
# to <build>/corpus/<target>, crashes to <build>/artifacts/<target>; the
# seed corpus in the source tree is only read. Exits non-zero when a target
# finds a crash, a leak, a timeout or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$(date +%s)

seconds=${1:-60}
shift || true
build_dir=${VUMO_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${VUMO_FUZZ_JOBS:-4}
opt=${VUMO_FUZZ_OPT:--O1}

# -O1 with line tables only, as fuzzing builds commonly use: fast to build,
# fast enough to run, and reports still name file and line; VUMO_FUZZ_OPT
# changes the level (the test command's short run builds at -O0). Unity
# batches of eight files, as the test build: the user-interface library the
# application's fuzz targets link is large.
mkdir -p "$build_dir"
if ! CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" \
  -DVUMO_FUZZ=ON -DVUMO_SANITIZE=ON -DVUMO_BUILD_TESTS=OFF \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  >"$build_dir/configure.log" 2>&1; then
  cat "$build_dir/configure.log"
  exit 1
fi

# "name=seed corpus" per line, written by the configure step.
declare -A seeds
while IFS='=' read -r name corpus; do
  [ -n "$name" ] && seeds[$name]=$corpus
done <"$build_dir/fuzz-targets.txt"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(printf '%s\n' "${!seeds[@]}" | sort)
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 1; }
for t in "${targets[@]}"; do
  [ -n "${seeds[$t]:-}" ] || { echo "unknown fuzz target: $t"; exit 1; }
done
ninja -C "$build_dir" -j "$jobs" "${targets[@]}"
built=$(date +%s)
# VUMO_FUZZ_BUILD_ONLY=1: the targets are built, none is run (the test
# command builds them beside its tests and runs them afterwards).
if [ -n "${VUMO_FUZZ_BUILD_ONLY:-}" ]; then
  echo "Fuzz build $(( built - started )) s."
  exit 0
fi

seed_dir() { echo "${seeds[$1]}"; }

# Reports name functions, and lsan.supp matches them, only with a
# symbolizer; clang-14 brings one under its own name.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

# Targets that reach a Qt leak of lsan.supp (every reader of JSON answers).
# Qt is built without frame pointers, so only the slow unwinder sees the Qt
# function that leaks and tells it from a leak of ours; it costs these
# targets most of their speed. Not the vendor's: its TLS handshakes (OpenSSL
# allocates at every step) would take seconds each; a leak it reports whose
# stack ends in an unnamed libQt5Core frame is that Qt leak.
full_stack_targets=(o-fhir-readers-fuzz vumo-ui-hinclient-fuzz vumo-ui-adswiss-fuzz vumo-ui-vumocloud-fuzz
  vumo-ui-smis-fuzz vumo-ui-myvaccines-fuzz vumo-ui-localservice-fuzz vumo-ui-storedfiles-fuzz)

# Seconds of processor time (user and system) of this shell's finished
# children, from the shell's own "times" (written to a file: in a pipe or a
# command substitution it would count the children of a copy of the shell).
child_cpu_seconds() {
  times >"$1"
  sed -n 2p "$1" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%.0f", t }'
  rm -f "$1"
}

# Runs one target and writes its summary line to <log>.summary; run in a
# subshell, so "times" counts this target's fuzzer alone.
run_one() {
  local t=$1
  local work="$build_dir/corpus/$t"
  local artifacts="$build_dir/artifacts/$t"
  local log="$build_dir/fuzz-$t.log"
  mkdir -p "$work" "$artifacts"
  echo "== $t: $seconds s"
  # A dictionary beside the seed corpus, named after the target, when there is one.
  local dict_option=()
  local dict="$(dirname "$(seed_dir "$t")")/$t.dict"
  [ -f "$dict" ] && dict_option=(-dict="$dict")
  local asan_options=abort_on_error=1:detect_stack_use_after_return=1
  [[ " ${full_stack_targets[*]} " == *" $t "* ]] && asan_options+=:fast_unwind_on_malloc=0
  local rc=0
  touch "$log.start"
  # Quoted: the sanitizers split their options at spaces, which the
  # checkout's path may hold.
  LSAN_OPTIONS="suppressions='$PWD/tools/fuzz/lsan.supp'" \
  ASAN_OPTIONS="$asan_options" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${dict_option[@]}" -artifact_prefix="$artifacts/" "$work" "$(seed_dir "$t")" >"$log" 2>&1 || rc=$?
  local cpu
  child_cpu_seconds "$log.times" >"$log.cpu"
  cpu=$(cat "$log.cpu")
  rm -f "$log.cpu"
  local runs speed findings
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # Inputs libFuzzer wrote as crash, leak, timeout or out-of-memory findings.
  findings=$(find "$artifacts" -type f -newer "$log.start" | wc -l)
  rm -f "$log.start"
  if [ "$rc" -eq 0 ]; then
    # Beside the rate per second of the run, the rate per second of the
    # processor time the target had: targets run side by side share the cores.
    local per_cpu=?
    [ -n "$runs" ] && [ "$cpu" -gt 0 ] && per_cpu=$(( runs / cpu ))
    echo "$t: ok, ${runs:-?} runs in $seconds s (${speed:-?}/s; ${cpu} s of processor time, ${per_cpu}/s of it), $findings findings, corpus $(ls "$work" | wc -l) inputs" >"$log.summary"
  else
    echo "$t: FAILED (exit $rc), ${runs:-?} runs, $findings findings, see $log and $artifacts" >"$log.summary"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written|broken:|no end within" "$log" | head -20 || true
  fi
  return "$rc"
}

# VUMO_FUZZ_PARALLEL targets run at once (default one at a time).
parallel=${VUMO_FUZZ_PARALLEL:-1}
status=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || status=1
    running=$(( running - 1 ))
  fi
  ( run_one "$t" ) &
  running=$(( running + 1 ))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$(( running - 1 ))
done

summary=()
for t in "${targets[@]}"; do
  summary+=("$(cat "$build_dir/fuzz-$t.log.summary" 2>/dev/null || echo "$t: no summary")")
done
printf '%s\n' "${summary[@]}"
echo "Fuzz build $(( built - started )) s, runs $(( $(date +%s) - built )) s."
exit "$status"
