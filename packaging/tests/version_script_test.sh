#!/usr/bin/env bash
# cmake/VumoVersion.cmake as the build runs it, on small trees of its own:
# a checkout gets x.y.z+<commits>, and a new commit a version that dpkg sorts
# above; an unchanged version leaves the generated files untouched (nothing
# rebuilds); a tree whose commits cannot be counted (no git history, a
# shallow clone, a folder inside another checkout, no git) gets the plain
# x.y.z and a warning that says why.
#
# Usage: version_script_test.sh SOURCE_DIR CMAKE_COMMAND PROJECT_VERSION
set -uo pipefail
source_dir=$1 cmake=$2 base=$3
command -v git >/dev/null || { echo "SKIP: git is missing"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
git_in() { git -C "$1" -c user.name=Test -c user.email=test@example.org "${@:2}"; }

# Runs the script for the tree; its version as the header gives it.
# The script's messages go to $work/said.
run() { # tree [git]
  "$cmake" -DVUMO_SOURCE_DIR="$1" -DVUMO_BASE_VERSION="$base" -DVUMO_GIT="${2-$(command -v git)}" \
    -DVUMO_VERSION_HEADER="$out/vumo/version.h" -DVUMO_VERSION_CMAKE="$out/version.cmake" \
    -DVUMO_CHANGELOG_IN="$source_dir/packaging/debian/changelog.in" -DVUMO_CHANGELOG="$out/changelog" \
    -P "$source_dir/cmake/VumoVersion.cmake" > "$work/said" 2>&1 || { cat "$work/said"; fail "the script failed for $1"; }
  sed -n 's/^#define VUMO_VERSION "\(.*\)"$/\1/p' "$out/vumo/version.h"
}
expect() { # name, version, tree [git]
  local got
  got=$(run "${@:3}")
  [[ $got == "$2" ]] || fail "$1: version '$got', expected '$2'"
  grep -qx "set(VUMO_PACKAGE_VERSION \"$2\")" "$out/version.cmake" || fail "$1: version.cmake: $(cat "$out/version.cmake")"
  [[ $(zcat "$out/changelog.gz" | head -n 1) == "vumo ($2) "* ]] || fail "$1: change log: $(zcat "$out/changelog.gz" | head -n 1)"
}
expect_uncounted() { # name, reason, tree [git]
  # Said when the files are written.
  rm -rf "$out"
  expect "$1" "$base" "${@:3}"
  # CMake wraps its warnings.
  tr -s ' \n' '  ' < "$work/said" | grep -qF "without a commit count: $2" || fail "$1: not said why: $(cat "$work/said")"
}

mkdir -p "$work/checkout/inner" "$work/plain"
git_in "$work/checkout" init -q
for n in 1 2 3; do git_in "$work/checkout" commit -q --allow-empty -m "commit $n"; done
expect "checkout" "$base+3" "$work/checkout"
first=$(run "$work/checkout")
stamp=$(stat -c %y "$out/vumo/version.h" "$out/version.cmake" "$out/changelog.gz")
sleep 0.05
run "$work/checkout" > /dev/null
[[ $(stat -c %y "$out/vumo/version.h" "$out/version.cmake" "$out/changelog.gz") == "$stamp" ]] \
  || fail "the same version wrote its files again"
[[ -s $work/said ]] && fail "the same version said something: $(cat "$work/said")"

git_in "$work/checkout" commit -q --allow-empty -m "commit 4"
expect "a commit later" "$base+4" "$work/checkout"
dpkg --compare-versions "$base+4" gt "$first" || fail "$base+4 does not sort above $first"
dpkg --compare-versions "$first" gt "$base" || fail "$first does not sort above $base"

git clone -q --depth 1 "file://$work/checkout" "$work/shallow"
expect_uncounted "shallow clone" "a shallow clone" "$work/shallow"
expect_uncounted "folder inside a checkout" "the source tree is not the top of a git checkout" "$work/checkout/inner"
expect_uncounted "no git history" "no git history here" "$work/plain"
expect_uncounted "no git" "git is missing" "$work/checkout" ""

if ((failures > 0)); then
  echo "FAIL: $failures"
  exit 1
fi
echo "version script: counted, unchanged, and uncounted trees as expected"
