/*
 * Keeps one process-wide parameter list, which either setter replaces whole and the readers count
 * and index.
 */
#include "platform/runtime/command_line.h"

namespace {
struct CommandLineState {
    std::vector<std::string> parameters;
};
CommandLineState state;
}  // namespace

void SetCommandLine(int argc, char** argv) {
    // Leaves out argv[0]; with argc 0 the range is empty.
    state.parameters.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void SetCommandLine(std::vector<std::string> parameters) { state.parameters = std::move(parameters); }

int ParamCount() { return static_cast<int>(state.parameters.size()); }

std::string ParamStr(int i) {
    if (i < 1 || i > ParamCount()) return {};
    return state.parameters[i - 1];
}
