#!/usr/bin/env bash
# The test command's short fuzz run: builds every fuzz target with clang and
# libFuzzer (tools/fuzz/run.sh) and runs each briefly from its seed corpus.
# Prints one line per target and exits non-zero on any crash, leak, timeout
# or sanitizer report.
#
#   VUMO_FUZZ_SMOKE_SECONDS  seconds per target (default 5: twenty-seven targets;
#                            the long runs are tools/fuzz/run.sh's)
#   VUMO_FUZZ_JOBS           build jobs (default: all processors)
#   VUMO_FUZZ_BUILD_DIR      build directory (default build-fuzz)
#   VUMO_FUZZ_BUILD_ONLY=1   build the targets, run none
set -euo pipefail
cd "$(dirname "$0")/../.."
# Five seconds a target gain less from -O1 than its longer build costs: -O0.
VUMO_FUZZ_OPT=${VUMO_FUZZ_OPT:--O0} VUMO_FUZZ_JOBS=${VUMO_FUZZ_JOBS:-$(nproc)} exec bash tools/fuzz/run.sh "${VUMO_FUZZ_SMOKE_SECONDS:-5}"
