// Doors on several BBS nodes adding liners to one LINERS.DAT at the same moment.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/record_files.h"
#include "record_fixture.h"

namespace {

std::string Number(int node) { return (node < 10 ? "0" : "") + std::to_string(node); }

// Long enough that a torn write would show: 48 characters, the most a liner keeps.
std::string LinerOf(int node) {
    std::string liner;
    while (liner.size() < 48) liner += "node " + Number(node) + " was here ";
    return liner.substr(0, 48);
}
std::string AuthorOf(int node) { return "Caller " + Number(node); }

using ManyNodesTest = RecordDirectoryTest;

void AddFromNodes(int nodes) {
    RunTogether(nodes, [](int i) { AddLiner(DefaultWallSettings(), LinerOf(i + 1), AuthorOf(i + 1)); });
}

// The node whose entry each slot holds; fails when a slot holds anything but one
// node's liner and the same node's name, each whole.
std::vector<int> NodesInSlots(const LinerStore& store, int nodes) {
    std::map<std::string, int> byLiner;
    for (int node = 1; node <= nodes; ++node) byLiner["`@" + LinerOf(node)] = node;
    std::vector<int> found;
    for (int slot = 0; slot < kWallSlots; ++slot) {
        const auto it = byLiner.find(store.liners[slot].Str());
        if (it == byLiner.end()) {
            ADD_FAILURE() << "slot " << slot + 1 << " holds " << store.liners[slot].Str();
            continue;
        }
        EXPECT_EQ(store.authors[slot], "`4" + AuthorOf(it->second)) << "slot " << slot + 1;
        found.push_back(it->second);
    }
    return found;
}

TEST_F(ManyNodesTest, FifteenNodesKeepAllFifteenLiners) {
    CreateDefaultLinerStore();
    AddFromNodes(15);
    ASSERT_EQ(ReadBytes("LINERS.DAT").size(), 1005u);
    LinerStore store;
    LoadLinerStore(store);
    const std::vector<int> nodes = NodesInSlots(store, 15);
    EXPECT_EQ(std::set<int>(nodes.begin(), nodes.end()).size(), 15u);
}

TEST_F(ManyNodesTest, FortyNodesLeaveFifteenDifferentLiners) {
    CreateDefaultLinerStore();
    AddFromNodes(40);
    ASSERT_EQ(ReadBytes("LINERS.DAT").size(), 1005u);
    LinerStore store;
    LoadLinerStore(store);
    const std::vector<int> nodes = NodesInSlots(store, 40);
    EXPECT_EQ(nodes.size(), 15u);
    EXPECT_EQ(std::set<int>(nodes.begin(), nodes.end()).size(), 15u);
}

}  // namespace
