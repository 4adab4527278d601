#!/usr/bin/env bash
# Runs the readers fuzzer for a while over the seeds and the test fixtures.
# usage: run-fuzz.sh <fuzzer> [seconds]; VUMO_FUZZ_SECONDS overrides the time.
set -euo pipefail
fuzzer=$(realpath "$1")
seconds=${VUMO_FUZZ_SECONDS:-${2:-20}}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
"$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict="$here/fhir.dict" -artifact_prefix="$work/" "$work/corpus" "$here/seeds" "$here/../tests/fixtures" && status=0 || status=$?
# Keep what it found where a person can look at it.
if compgen -G "$work/crash-*" >/dev/null || compgen -G "$work/leak-*" >/dev/null || compgen -G "$work/timeout-*" >/dev/null; then
  mkdir -p "${VUMO_FUZZ_ARTIFACTS:-/tmp/o-fhir-fuzz-artifacts}"
  cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "${VUMO_FUZZ_ARTIFACTS:-/tmp/o-fhir-fuzz-artifacts}/" 2>/dev/null || true
fi
exit "$status"
