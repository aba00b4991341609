#pragma once
// Arbitrary bytes fed as one configuration file to the door's readers: the control file
// or the drop file of one kind. The libFuzzer targets and the corpus replay test run the
// same entries, so every corpus file is checked by `make test` too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ConfigFuzzTarget {
    std::string_view name;      // also the corpus directory: fuzz/corpus/<name>/
    std::string fileName;       // the name the bytes are written under
};

const std::vector<ConfigFuzzTarget>& ConfigFuzzTargets();
const ConfigFuzzTarget* FindConfigFuzzTarget(std::string_view name);

// Writes the bytes as the target's file in a private directory, runs the reader under
// CatchHalt with the headless console and the fake clock, and checks what the reader
// left. Returns a description of the first broken rule, or an empty text.
std::string RunConfigFuzzInput(const ConfigFuzzTarget& target, const std::uint8_t* data, std::size_t size);
