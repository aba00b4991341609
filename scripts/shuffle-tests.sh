#!/bin/bash
# Runs every unit-test program of a build once with its tests in a random order, so that
# a test that depends on what ran before it fails. Each run prints its seed; to replay a
# failure run the printed command, or this script with SEED set.
#
#   scripts/shuffle-tests.sh [BUILD_DIR]        (default: build)
#   SEED=1234 scripts/shuffle-tests.sh build
set -u
build=${1:-build}
status=0
found=0
for program in "$build"/tests/*_tests; do
    [ -x "$program" ] || continue
    found=1
    seed=${SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
    echo "$program --gtest_shuffle --gtest_random_seed=$seed"
    if ! timeout 300 "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1; then
        echo "FAILED in random order: $program --gtest_shuffle --gtest_random_seed=$seed"
        status=1
    fi
done
if [ "$found" = 0 ]; then
    echo "no unit-test programs in $build/tests"
    exit 1
fi
exit $status
