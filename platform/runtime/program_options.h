#pragma once
// The platform's own command-line options, those that begin with "--": --help prints how
// to run the program, --version its version; any other goes to the program's own taker.
#include <functional>
#include <string>
#include <string_view>

// Takes an option the program knows (true), setting error when it is malformed.
using OptionTaker = std::function<bool(std::string_view option, std::string& error)>;

// Walks the command line (platform/command_line.h). Returns the exit code to end with
// now (0 after --help or --version, 2 for an unknown or malformed option), or -1 to go on.
int TakePlatformOptions(std::string_view program, std::string_view usage,
                        const OptionTaker& takeOther = {});
