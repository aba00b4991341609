// The fuzz corpus folders against the fuzz targets of both kinds of entry, the readers of
// configuration and the door's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/drop_kinds.h"
#include "support/config_fuzz_entries.h"
#include "support/door_fuzz_entries.h"

namespace {

// The build makes one fuzz target per corpus folder; each folder must feed a target the
// entries know, and each fuzz target a row of the drop-kind table names must have one.
TEST(FuzzCorpus, EachFolderFeedsATargetAndEachTargetHasAFolder) {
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
