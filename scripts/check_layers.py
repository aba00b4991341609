#!/usr/bin/env python3
"""Reads every #include of the programs' sources against the layers.

Each layer may include its own headers and those of the layers below it, never one above:
platform, console, common, door/comm, the session record, door/config, door/session,
door/app; the editor stands on common, console and platform only. Prints each wrong-way
include and exits 1 when there is one.

    check_layers.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

RECORD = "door/session/session_record.h"

# Layer of a file or header (by path), lowest first.
ORDER = ["platform", "console", "common", "door/comm", "record", "door/config",
         "door/session", "door/app", "editor"]

# What each layer may include, besides itself.
MAY_USE = {
    "platform": set(),
    "console": {"platform"},
    "common": {"platform", "console"},
    "door/comm": {"platform", "console", "common"},
    "record": {"platform", "console", "common", "door/comm"},
    "door/config": {"platform", "console", "common", "door/comm", "record"},
    "door/session": {"platform", "console", "common", "door/comm", "record", "door/config"},
    "door/app": {"platform", "console", "common", "door/comm", "record", "door/config",
                 "door/session"},
    "editor": {"platform", "console", "common"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer a repository-relative path belongs to, or None outside the layers."""
    p = path.replace("\\", "/")
    if p.startswith("door/session/session_record."):
        return "record"
    for layer in sorted(ORDER, key=len, reverse=True):
        if p == layer or p.startswith(layer + "/"):
            return layer
    return None


def wrong_way_includes(root):
    root = pathlib.Path(root)
    found = []
    for layer in ORDER:
        base = root / ("door/session" if layer == "record" else layer)
        if not base.is_dir():
            continue
        for f in sorted(base.rglob("*")):
            if f.suffix not in (".h", ".cpp") or not f.is_file():
                continue
            rel = f.relative_to(root).as_posix()
            own = layer_of(rel)
            if own != layer:
                continue
            for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = layer_of(m.group(1))
                if target is None or target == own or target in MAY_USE[own]:
                    continue
                found.append(f"{rel}:{n}: {own} may not include {m.group(1)} ({target})")
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = wrong_way_includes(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
