// Every committed fuzz input, run through the same entry as the fuzz targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/drop_kinds.h"
#include "support/config_fuzz_entries.h"
#include "support/door_fuzz_entries.h"
#include "support/program_state.h"

namespace {

TEST(ConfigFuzzCorpus, EveryInputReadsWithoutBreakingARule) {
    ResetProgramState();
    const std::filesystem::path corpus = std::filesystem::path(MURVANE_SOURCE_DIR) / "fuzz" / "corpus";
    for (const ConfigFuzzTarget& target : ConfigFuzzTargets()) {
        const std::filesystem::path directory = corpus / std::string(target.name);
        ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
        int inputs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(RunConfigFuzzInput(target, bytes.data(), bytes.size()), "") << entry.path();
            ++inputs;
        }
        EXPECT_GT(inputs, 0) << "no seed for " << target.name;
    }
}

// The build makes one fuzz target per corpus folder; each folder must feed a target the
// entries know, and each fuzz target a row of the drop-kind table names must have one.
TEST(ConfigFuzzCorpus, EachFolderFeedsATargetAndEachTargetHasAFolder) {
    const std::filesystem::path corpus = std::filesystem::path(MURVANE_SOURCE_DIR) / "fuzz" / "corpus";
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    std::set<std::string> targets;
    for (const ConfigFuzzTarget& target : ConfigFuzzTargets()) targets.insert(std::string(target.name));
    for (const DoorFuzzTarget& target : DoorFuzzTargets()) targets.insert(std::string(target.name));
    EXPECT_EQ(folders, targets);
    for (const DropKindRow& row : kDropKinds) {
        if (row.fuzzTarget.empty()) continue;
        EXPECT_TRUE(folders.contains(std::string(row.fuzzTarget))) << row.fuzzTarget;
    }
}

}  // namespace
