// Every committed ANSI fuzz input, run through the same entry as the fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/door_fuzz_entries.h"

namespace {

// Each file is read in binary, so its bytes arrive unchanged, and goes to RunAnsiFuzzInput. An
// empty string back means no rule was broken; anything else is reported with the file's path, and
// the loop goes on to the next input.
TEST(AnsiFuzzCorpus, EveryInputShowsWithoutBreakingARule) {
    const std::filesystem::path directory =
        std::filesystem::path(MURVANE_SOURCE_DIR) / "fuzz" / "corpus" / "ansi";
    ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(RunAnsiFuzzInput(bytes.data(), bytes.size()), "") << entry.path();
        ++inputs;
    }
    // With an empty folder the loop would check nothing and the test would still pass.
    EXPECT_GT(inputs, 0) << "no seed in " << directory;
    ConsoleStop();
}

}  // namespace
