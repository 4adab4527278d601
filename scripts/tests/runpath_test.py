#!/usr/bin/env python3
"""Every program and library of the build tree and of the package looks for
libraries only in absolute folders and below $ORIGIN: an empty entry of its
RUNPATH or RPATH means the working folder and a relative one lies below it,
and the tests run these programs as root from folders other users may write.
The package's also name no folder of the build tree. Reads each one's
dynamic section with readelf -d.

Usage: runpath_test.py BUILD_DIR PACKAGE_DIR (the package vumo_*.deb)
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

ELF_MAGIC = b"\x7fELF"
ET_EXEC, ET_DYN = 2, 3


def programs_and_libraries(root):
    """Executables and shared objects under root, by their header alone
    (object files, archives and everything else are left out unread)."""
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            try:
                with open(path, "rb") as file:
                    header = file.read(18)
            except OSError:
                continue
            if len(header) < 18 or header[:4] != ELF_MAGIC:
                continue
            byteorder = "little" if header[5] == 1 else "big"
            if int.from_bytes(header[16:18], byteorder) in (ET_EXEC, ET_DYN):
                yield path


SEARCH_PATH = re.compile(r"\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]$")


def search_paths(paths):
    """(file, tag, value) for each RUNPATH and RPATH of the given files."""
    found = []
    for start in range(0, len(paths), 200):
        batch = paths[start:start + 200]
        result = subprocess.run(["readelf", "-d", "--wide", *batch], capture_output=True, text=True,
                                env=dict(os.environ, LC_ALL="C"))
        # A file that went away since is left out; a readelf that read
        # nothing at all leaves no search path, which fails below.
        current = batch[0]
        for line in result.stdout.splitlines():
            if line.startswith("File: "):
                current = line[len("File: "):]
                continue
            match = SEARCH_PATH.search(line)
            if match:
                found.append((current, match.group(1), match.group(2)))
    return found


def unsafe(entry, build_dirs):
    if any(entry == folder or entry.startswith(folder + "/") for folder in build_dirs):
        return True
    return not (entry.startswith("/") or entry in ("$ORIGIN", "${ORIGIN}")
                or entry.startswith("$ORIGIN/") or entry.startswith("${ORIGIN}/"))


def check(label, root, build_dirs=()):
    files = sorted(programs_and_libraries(root))
    entries = search_paths(files)
    faults = []
    for path, tag, value in entries:
        bad = [entry for entry in value.split(":") if unsafe(entry, build_dirs)]
        if bad:
            shown = ", ".join(repr(entry) for entry in bad)
            faults.append(f"{os.path.relpath(path, root)}: {tag} [{value}] has {shown}")
    print(f"{label}: {len(files)} programs and libraries, {len(entries)} search paths")
    # A scan that reads nothing would pass whatever the tree holds.
    if not entries:
        faults.append(f"{label}: no program or library with a search path found in {root}")
    return faults


def main():
    build_dir, package_dir = sys.argv[1:3]
    faults = check("build tree", build_dir)
    packages = glob.glob(os.path.join(package_dir, "vumo_*.deb"))
    if len(packages) != 1:
        faults.append(f"not one package in {package_dir}: {packages}")
    else:
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["dpkg-deb", "-x", packages[0], unpacked], check=True)
            faults += check("package", unpacked,
                            {os.path.abspath(build_dir), os.path.realpath(build_dir)})
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
