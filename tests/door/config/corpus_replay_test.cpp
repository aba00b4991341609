// Every committed fuzz input, run through the same entry as the fuzz targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/config_fuzz_entries.h"

namespace {

// Feeds each file in a fuzz target's corpus directory to RunConfigFuzzInput as raw bytes and
// expects it to report nothing, so an ordinary test run covers the seeds without a fuzzer.
TEST(ConfigFuzzCorpus, EveryInputReadsWithoutBreakingARule) {
    const std::filesystem::path corpus = std::filesystem::path(MURVANE_SOURCE_DIR) / "fuzz" / "corpus";
    for (const ConfigFuzzTarget& target : ConfigFuzzTargets()) {
        const std::filesystem::path directory = corpus / std::string(target.name);
        // The directory_iterator below throws on a missing directory, so the test stops here and
        // names it.
        ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
        int inputs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(RunConfigFuzzInput(target, bytes.data(), bytes.size()), "") << entry.path();
            ++inputs;
        }
        // An empty directory would otherwise pass with nothing run.
        EXPECT_GT(inputs, 0) << "no seed for " << target.name;
    }
}

}  // namespace
