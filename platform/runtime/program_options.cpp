/*
 * Walks the arguments from left to right until one settles the outcome: help or version text on
 * standard output, or a complaint on standard error. An option the taker accepts without an error
 * lets the walk go on, and words not beginning with "--" are passed over.
 */
#include "platform/runtime/program_options.h"

#include <cstdio>

#include "platform/runtime/command_line.h"

int TakePlatformOptions(std::string_view program, std::string_view usage,
                        const OptionTaker& takeOther) {
    const std::string name(program);
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string p = ParamStr(i);
        // Position 0 makes rfind a test of the beginning alone.
        if (p.rfind("--", 0) != 0) continue;
        if (p == "--help") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        if (p == "--version") {
            std::printf("%s 1.0\n", name.c_str());
            return 0;
        }
        std::string error;
        if (takeOther && takeOther(p, error)) {
            if (error.empty()) continue;
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s: unknown option %s (see --help)\n", name.c_str(), p.c_str());
        return 2;
    }
    return -1;
}
