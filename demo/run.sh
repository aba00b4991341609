#!/usr/bin/env bash
# Starts a local door session on this terminal in demo-run/, with default settings and the
# sample header. The wall (LINERS.DAT) stays between runs.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
run="$top/demo-run"
mkdir -p "$run"
[ -f "$run/MURVANE.CFG" ] || /usr/bin/python3 "$top/demo/default_settings.py" "$run/MURVANE.CFG"
cp "$top/demo/MURVANE.DAT" "$top/demo/HEADER.ANS" "$run/"
cd "$run"
exec "$top/build/murvane" "$@"
