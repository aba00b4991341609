// Every committed fuzz input of the caller's bytes, run through the same entry as the fuzz
// target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/door_fuzz_entries.h"

namespace {

TEST(CallerBytesFuzzCorpus, EveryInputKeepsTheRules) {
    const std::filesystem::path directory =
        std::filesystem::path(MURVANE_SOURCE_DIR) / "fuzz" / "corpus" / "caller_bytes";
    ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(RunCallerBytesFuzzInput(bytes.data(), bytes.size()), "") << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << "no seed in " << directory;
}

}  // namespace
