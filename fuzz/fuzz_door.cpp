// One libFuzzer target per door reader of outside input (the local ANSI interpreter and
// the record files); the build names the target.
#include <cstdio>
#include <string>

#include "support/door_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DoorFuzzTarget* const target = FindDoorFuzzTarget(MURVANE_FUZZ_TARGET);
    if (target == nullptr) __builtin_trap();
    const std::string problem = target->run(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", MURVANE_FUZZ_TARGET, problem.c_str());
        __builtin_trap();
    }
    return 0;
}
