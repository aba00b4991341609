#!/usr/bin/env python3
"""Reads every #include of the programs' sources against the layers.

The layers come from cmake/layers.txt, the table CMake links the libraries by: a file may
include the headers of its own layer and of the layers its layer stands on, directly or
through others, never one above or beside it. Prints each wrong-way include and exits 1
when there is one (or when the table itself is wrong).

    check_layers.py [--layers TABLE] [SOURCE_DIR]
"""
import pathlib
import re
import sys

TABLE = pathlib.Path(__file__).resolve().parent.parent / "cmake" / "layers.txt"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class Layer:
    def __init__(self, name, library, files, stands_on):
        self.name = name
        self.library = library
        self.files = files
        self.stands_on = stands_on
        self.may_use = set()


def read_table(path):
    """The layers in table order, each with what it may use; raises ValueError on a wrong row."""
    layers = {}
    for n, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) < 3:
            raise ValueError(f"{path}:{n}: a layer needs a name, a library and its files")
        name, library, files, stands_on = fields[0], fields[1], fields[2], fields[3:]
        for below in stands_on:
            if below not in layers:
                raise ValueError(f"{path}:{n}: {name} stands on {below}, which is not listed above it")
        layer = Layer(name, library, files, stands_on)
        for below in stands_on:
            layer.may_use |= {below} | layers[below].may_use
        layers[name] = layer
    return list(layers.values())


def layer_of(layers, path):
    """The layer a repository-relative path belongs to, or None outside the layers."""
    p = path.replace("\\", "/")
    fits = [layer for layer in layers if p.startswith(layer.files)]
    return max(fits, key=lambda layer: len(layer.files)) if fits else None


def wrong_way_includes(root, layers):
    root = pathlib.Path(root)
    files = set()
    for layer in layers:
        base = root / layer.files[:layer.files.rfind("/") + 1]
        if base.is_dir():
            files |= {f for f in base.rglob("*") if f.suffix in (".h", ".cpp") and f.is_file()}
    found = []
    for f in sorted(files):
        rel = f.relative_to(root).as_posix()
        own = layer_of(layers, rel)
        if own is None:
            continue
        for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = layer_of(layers, m.group(1))
            if target is None or target is own or target.name in own.may_use:
                continue
            found.append(f"{rel}:{n}: {own.name} may not include {m.group(1)} ({target.name})")
    return found


def main(argv):
    args = argv[1:]
    table = TABLE
    if len(args) >= 2 and args[0] == "--layers":
        table = pathlib.Path(args[1])
        args = args[2:]
    root = args[0] if args else TABLE.parent.parent
    try:
        layers = read_table(table)
    except ValueError as e:
        print(e)
        return 1
    found = wrong_way_includes(root, layers)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
