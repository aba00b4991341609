// Every committed fuzz input of the network readers, run through the same entries as the
// fuzz targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/door_fuzz_entries.h"

namespace {

// Each name serves twice, to look up the target and as the name of its corpus folder, so the two
// must stay the same. The target's run function returns an empty string when the input broke no
// rule.
TEST(FtnFuzzCorpus, EveryInputKeepsTheRules) {
    for (const char* name : {"ftn_packet", "jam_base"}) {
        const DoorFuzzTarget* target = FindDoorFuzzTarget(name);
        // The pointer is used below, so an unknown name has to end the test here.
        ASSERT_NE(target, nullptr) << name;
        const std::filesystem::path directory =
            std::filesystem::path(MURVANE_SOURCE_DIR) / "fuzz" / "corpus" / name;
        ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
        // Counted anew for each folder, so inputs in one cannot hide that the other is empty.
        int inputs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(target->run(bytes.data(), bytes.size()), "") << entry.path();
            ++inputs;
        }
        EXPECT_GT(inputs, 0) << "no seed in " << directory;
    }
}

}  // namespace
