#!/usr/bin/env bash
# The package passes lintian: no error and no warning, except those the
# package overrides itself (usr/share/lintian/overrides/vumo, each with its
# reason).
#
# Usage: lintian_test.sh PACKAGE_DIR (holding vumo_*.deb)
set -uo pipefail
command -v lintian >/dev/null || { echo "SKIP: lintian is missing (scripts/install-deps.sh test)"; exit 77; }
deb=$(ls "$1"/vumo_*.deb 2>/dev/null | head -n 1)
[[ -f $deb ]] || { echo "FAIL: no package in $1"; exit 1; }

report=$(lintian --no-tag-display-limit "$deb" 2>&1)
echo "$report"
if grep -E '^[EW]: ' <<< "$report" > /dev/null; then
  echo "FAIL: lintian reports $(grep -c '^E: ' <<< "$report") errors and $(grep -c '^W: ' <<< "$report") warnings"
  exit 1
fi
echo "lintian: no errors, no warnings"
