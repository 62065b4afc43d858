#!/usr/bin/env python3
"""check-layers.py <repository root>: every library folder includes only the folders below it.

Includes are written by path from the repository root, so the first folders of an #include "..." line say which
library it reaches into. The arrows point one way:

    app/ui -> app/core -> (source/session, app/media) -> source/transport -> source/Utils
    source/server -> source/transport -> source/Utils
    app/* -> platform

A folder may see what its arrows reach, directly or further down. source/Utils sees only the small dispatch and
notification part of platform/ that its application-layer classes stand on. Qt appears only in app/ui. Tests and
benchmarks may include anything. Prints one line for each include that goes the wrong way; exit status 1 then.
"""

import os
import re
import sys

UTILS = ["source/Utils/", "platform/dispatch/", "platform/foundation/NotificationCenter.h"]
TRANSPORT = ["source/transport/"] + UTILS
SESSION = ["source/session/"] + TRANSPORT
MEDIA = ["app/media/", "platform/"] + TRANSPORT
CORE = ["app/core/", "source/session/"] + MEDIA

# Each library folder and the include paths it may use (its own folder first).
ALLOWED = {
    "source/Utils": UTILS,
    "source/transport": TRANSPORT,
    "source/session": SESSION,
    "source/server": ["source/server/"] + TRANSPORT,
    "platform": ["platform/"],
    "app/media": MEDIA,
    "app/core": CORE,
    "app/ui": ["app/ui/"] + CORE,
}
QT_FOLDERS = ["app/ui"]
TOP_FOLDERS = ("source/", "platform/", "app/", "tests/", "bench/")
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc")

PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z]|Qt[A-Za-z]*/)")


def library_of(path):
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if path.startswith(folder + "/"):
            return folder
    return None


def check_file(root, path, folder):
    faults = []
    allowed = ALLOWED[folder]
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = PROJECT_INCLUDE.match(line)
            if match:
                target = match.group(1)
                if target.startswith(TOP_FOLDERS) and not any(target.startswith(prefix) for prefix in allowed):
                    faults.append(f"{path}:{number}: {folder} may not include {target}")
            elif folder not in QT_FOLDERS and QT_INCLUDE.match(line):
                faults.append(f"{path}:{number}: {folder} may not include Qt ({line.strip()})")
    return faults


def main():
    if len(sys.argv) != 2:
        print("usage: check-layers.py <repository root>", file=sys.stderr)
        return 2
    root = sys.argv[1]
    faults = []
    checked = 0
    for top in ("source", "platform", "app"):
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                folder = library_of(path)
                if folder is None:
                    faults.append(f"{path}: in no library folder the arrows know")
                    continue
                checked += 1
                faults.extend(check_file(root, path, folder))
    for fault in sorted(faults):
        print(fault)
    print(f"check-layers: {checked} files, {len(faults)} includes against the arrows")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
