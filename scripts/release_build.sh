#!/usr/bin/env bash
# The release build, in the given directory (build-release by default): the two programs
# built to record which of their code runs how often, run as a board runs them
# (scripts/profile_training.py), then built again laid out by that record. A thousand
# idle nodes each wake once a second for the status line's clock, and a wake costs
# mostly the code it touches: laid out so, that code sits together.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-release}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
jobs=${JOBS:-$(nproc)}
rm -rf "$dir/profile"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVANE_TESTS=OFF -DMURVANE_PROFILE=generate
cmake --build "$dir" -j "$jobs" --target murvane kestrim
/usr/bin/python3 "$top/scripts/profile_training.py" "$dir"
cmake -S "$top" -B "$dir" -DMURVANE_PROFILE=use
cmake --build "$dir" -j "$jobs"
