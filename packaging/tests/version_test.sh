#!/usr/bin/env bash
# The package's version is the build's full version, x.y.z and "+" and the
# number of commits of the source tree (plain x.y.z only for a tree without
# git history): it names the package file, heads the package's change log,
# sorts above the plain x.y.z, and is what the packaged Vumo answers to
# --version and what the packaged service says when it starts. The programs
# run from the unpacked package; nothing is installed.
#
# Usage: version_test.sh PACKAGE_DIR (holding vumo_*.deb) PROJECT_VERSION INSTALL_PREFIX
set -uo pipefail
package_dir=$1 base=$2 prefix=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

debs=("$package_dir"/vumo_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || { echo "FAIL: not one package in $package_dir: ${debs[*]}"; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
architecture=$(dpkg-deb -f "$deb" Architecture)
echo "package version: $version"

[[ $(basename "$deb") == "vumo_${version}_${architecture}.deb" ]] || fail "file name $(basename "$deb") for version $version"
if [[ $version == "$base" ]]; then
  echo "note: no commit count (a tree without git history)"
elif [[ $version =~ ^${base//./\\.}\+([0-9]+)$ ]]; then
  count=${BASH_REMATCH[1]}
  dpkg --compare-versions "$version" gt "$base" || fail "$version does not sort above $base"
  dpkg --compare-versions "$base+$((count + 1))" gt "$version" || fail "the next commit's version does not sort above $version"
  dpkg --compare-versions "$version" gt "$base+$((count - 1))" || fail "$version does not sort above the commit before"
else
  fail "version $version is neither $base nor $base+<commits>"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
root=$work/root

heading=$(zcat "$root/usr/share/doc/vumo/changelog.gz" | head -n 1)
[[ $heading == "vumo ($version) "* ]] || fail "change log heading '$heading' for version $version"

# The sanitizer build's leak report is not this test's business.
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
answer=$("$root$prefix/bin/Vumo" --version 2>"$work/vumo.err")
[[ $answer == "VumoUI $version" ]] || fail "Vumo --version answers '$answer' ($(cat "$work/vumo.err"))"

# The service starts, says which build it is, and stops at once on a port it
# refuses; without its plug-ins it needs no card reader.
rm -rf "$root$prefix/bin/plugins"
mkdir -p "$work/home"
printf '[ch.orlaxe.vumo-service]\nlisten.protocol=http\nlisten.port=0\n' > "$work/service.ini"
printf '127.0.0.1 localhost\n' > "$work/hosts"
(cd "$work" && env -u QT_LOGGING_RULES HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  OX_SETTINGS_INI_FILE="$work/service.ini" OX_SYSTEM_ROOT="$work/system" OX_HOSTS_FILE="$work/hosts" \
  timeout 60 "$root$prefix/bin/ch.orlaxe.vumo.j4.launchd" -e > "$work/service.log" 2>&1)
status=$?
[[ $status == 1 ]] || fail "the service ended with $status, not 1"
started=$(grep -c "\]\[ch\.orlaxe\.vumo-service\.vumoservicelaunchd\] VumoService ${version//./\\.} starting\.$" "$work/service.log")
[[ $started == 1 ]] || { cat "$work/service.log"; fail "the service's start-up line for $version came $started times"; }

if ((failures > 0)); then
  echo "FAIL: $failures"
  exit 1
fi
echo "version $version: package, change log, Vumo and service agree"
