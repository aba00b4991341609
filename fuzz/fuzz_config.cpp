// One libFuzzer target per configuration reader; the build names the target.
#include <cstdio>
#include <string>

#include "support/config_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ConfigFuzzTarget* const target = FindConfigFuzzTarget(MURVANE_FUZZ_TARGET);
    if (target == nullptr) __builtin_trap();
    const std::string problem = RunConfigFuzzInput(*target, data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", MURVANE_FUZZ_TARGET, problem.c_str());
        __builtin_trap();
    }
    return 0;
}
