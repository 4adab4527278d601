#!/usr/bin/env bash
# Runs a test as if the tree had been cloned where a new user may clone it:
# in the system's temporary folder, inside a folder only root may enter (as
# root's home is). The source and build trees are bound there in a private
# mount namespace, no second build; every argument that names a path in
# them names the bound one instead. A test that depends on where the
# checkout lies (a container's own /tmp, a user who cannot enter the
# folder) fails here as it would from such a clone. The trees' own paths
# are closed to other users meanwhile, as a clone's would be.
#
# Usage: from_elsewhere.sh SOURCE_DIR BUILD_DIR -- COMMAND [ARGUMENT...]
set -uo pipefail
source_dir=$(readlink -f "$1") build_dir=$(readlink -f "$2")
shift 2
[[ ${1:-} == -- ]] && shift
self=$(readlink -f "$0")

case ${VUMO_ELSEWHERE_PLACE:-} in
'')
  # Binding needs root; the tests themselves skip without it.
  [[ $(id -u) == 0 ]] || exec "$@"
  command -v unshare >/dev/null || exec "$@"
  # mktemp makes it 0700 and root's.
  place=$(mktemp -d /tmp/vumo-elsewhere.XXXXXX) || exit 1
  mkdir "$place/source" "$place/build"
  status=0
  VUMO_ELSEWHERE_PLACE=$place unshare --mount --propagation private bash "$self" "$source_dir" "$build_dir" -- "$@" \
    || status=$?
  # Only the empty mount points are left once the namespace has gone.
  rmdir "$place/source" "$place/build" "$place"
  exit "$status"
  ;;
esac

place=$VUMO_ELSEWHERE_PLACE
mount --bind "$source_dir" "$place/source" || exit 1
mount --bind "$build_dir" "$place/build" || exit 1
# The trees at their own paths become root's alone too: paths built into the
# programs (a library path into the build tree) lead there, and in a clone
# under root's home other users cannot follow them either. A folder of mode
# 0700 over each, with its entries bound back in.
root_only() { # path, the same tree bound elsewhere
  local path=$1 tree=$2 entry name
  mount -t tmpfs -o mode=0700 tmpfs "$path" || exit 1
  for entry in "$tree"/* "$tree"/.[!.]* "$tree"/..?*; do
    [[ -e $entry || -L $entry ]] || continue
    name=${entry##*/}
    if [[ -L $entry ]]; then
      cp -P "$entry" "$path/$name"
      continue
    fi
    if [[ -d $entry ]]; then mkdir "$path/$name"; else touch "$path/$name"; fi
    mount --bind "$entry" "$path/$name" || exit 1
  done
}
root_only "$source_dir" "$place/source"
[[ $build_dir == "$source_dir"/* ]] || root_only "$build_dir" "$place/build"
# The build tree usually lies inside the source tree: the longer path first.
arguments=()
for argument in "$@"; do
  case $argument in
  "$build_dir" | "$build_dir"/*) argument=$place/build${argument#"$build_dir"} ;;
  "$source_dir" | "$source_dir"/*) argument=$place/source${argument#"$source_dir"} ;;
  esac
  arguments+=("$argument")
done
cd "$place/build" || exit 1
status=0
"${arguments[@]}" || status=$?
# Said after the test, whose first line tells why when it skips; the
# paths it named under the bound build tree are in the real one.
[[ $status == 77 ]] || echo "(ran from a checkout at $place/source, $(stat -c 'mode %a, owner %U' "$place") above it;" \
  "$place/build is $build_dir)"
exit "$status"
