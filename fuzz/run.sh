#!/usr/bin/env bash
# Runs every fuzz target of a build directory for a million inputs each, all
# at once, from the committed seeds in fuzz/corpus/<target>/. What the fuzzer finds worth
# keeping goes to <build>/fuzz-corpus/<target>/ (the committed seeds stay untouched),
# crashes to <build>/fuzz-findings/, each target's log to <build>/fuzz-logs/.
#
#   bash fuzz/run.sh build-fuzz [runs]
set -u
build=${1:?usage: fuzz/run.sh BUILD_DIR [RUNS]}
runs=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
# Every target the build made: one per folder of fuzz/corpus.
targets=$(cd "$build/fuzz" 2>/dev/null && ls fuzz_* 2>/dev/null | sed 's/^fuzz_//')
if [ -z "$targets" ]; then
  echo "no fuzz targets in $build/fuzz (configure with -DMURVANE_FUZZ=ON)" >&2
  exit 1
fi

mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"
pids=()
for target in $targets; do
  binary="$build/fuzz/fuzz_$target"
  if [ ! -x "$binary" ]; then
    echo "missing fuzz target $binary" >&2
    exit 1
  fi
  mkdir -p "$build/fuzz-corpus/$target"
  # Both record files at full size, with a liner behind them, take more than 2 KiB.
  max_len=2048
  [ "$target" = records ] && max_len=4096
  "$binary" -runs="$runs" -max_len="$max_len" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$target-" \
    "$build/fuzz-corpus/$target" "$here/corpus/$target" >"$build/fuzz-logs/$target.log" 2>&1 &
  pids+=($!)
done

status=0
i=0
for target in $targets; do
  if wait "${pids[$i]}"; then
    done_line=$(grep -E '^Done [0-9]+ runs' "$build/fuzz-logs/$target.log" | tail -1)
    echo "$target: ${done_line:-finished}"
  else
    echo "$target: FAILED (see $build/fuzz-logs/$target.log)"
    status=1
  fi
  i=$((i + 1))
done
exit $status
