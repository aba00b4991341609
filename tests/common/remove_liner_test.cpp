// The sysop's take-down of one slot: in memory (DropLiner) and on the disk, under the
// store's lock, beside doors that add (RemoveLiner).

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/record_files.h"
#include "common/records.h"
#include "record_fixture.h"

namespace {

std::string Liner(int n) { return "`@liner " + std::to_string(n); }
std::string Author(int n) { return "`4by " + std::to_string(n); }

// Entry n (1 to 15) in slot n.
LinerStore NumberedStore() {
    LinerStore store{};
    for (int k = 0; k < kWallSlots; ++k) {
        store.liners[k] = Liner(k + 1);
        store.authors[k] = Author(k + 1);
    }
    return store;
}

TEST(DropLiner, OlderEntriesMoveTowardsTheNewestAndSlotOneEmpties) {
    struct Case {
        int slot;
        std::vector<int> entries;  // the entry each slot holds afterwards, 0 for empty
    } cases[] = {
        {15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {7, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}},
        {1, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Not a slot: nothing changes.
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        LinerStore store = NumberedStore();
        DropLiner(store, c.slot);
        for (int k = 0; k < kWallSlots; ++k) {
            const int n = c.entries[static_cast<std::size_t>(k)];
            EXPECT_EQ(store.liners[k], n == 0 ? " " : Liner(n)) << "slot " << k + 1;
            EXPECT_EQ(store.authors[k], n == 0 ? " " : Author(n)) << "slot " << k + 1;
        }
    }
}

using RemoveLinerTest = RecordDirectoryTest;

// The file as a remove must leave it, byte by byte: each text moves into the field above
// with its length, the bytes behind it keep what the field held, slot 1 gets " ".
Bytes ExpectedAfterRemove(const Bytes& file, int slot) {
    Bytes expected = file;
    for (const auto& [base, field, capacity] : {std::tuple{0, 51, 50}, std::tuple{765, 16, 15}}) {
        for (int k = slot - 1; k > 0; --k) {
            const std::size_t from = base + (k - 1) * field;
            const std::size_t to = base + k * field;
            const std::uint8_t length = std::min<std::uint8_t>(file[from], capacity);
            expected[to] = length;
            std::copy_n(file.begin() + from + 1, length, expected.begin() + to + 1);
        }
        expected[base] = 1;
        expected[base + 1] = ' ';
    }
    return expected;
}

TEST_F(RemoveLinerTest, RewritesTheStoreInPlaceAndGivesWhatStoodThere) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const int slot : {15, 7, 1}) {
        for (const std::size_t size : {1005u, 1100u}) {
            SCOPED_TRACE(std::to_string(slot) + " of " + std::to_string(size) + " bytes");
            // Random bytes: the texts' lengths, the bytes behind them and what follows the
            // record all show whether they were kept.
            Bytes file(size);
            for (auto& b : file) b = static_cast<std::uint8_t>(byte(random));
            file[51 * (slot - 1)] = 5;
            std::copy_n("spam!", 5, file.begin() + 51 * (slot - 1) + 1);
            file[765 + 16 * (slot - 1)] = 3;
            std::copy_n("bot", 3, file.begin() + 765 + 16 * (slot - 1) + 1);
            WriteBytes("LINERS.DAT", file);

            std::string liner, author;
            RemoveLiner(slot, liner, author);
            EXPECT_EQ(liner, "spam!");
            EXPECT_EQ(author, "bot");
            EXPECT_EQ(ReadBytes("LINERS.DAT"), ExpectedAfterRemove(file, slot));
        }
    }
}

TEST_F(RemoveLinerTest, AMissingOrShortStoreIsARunTimeErrorAndStaysAsItWas) {
    EXPECT_EQ(CatchHalt([] {
                  std::string liner, author;
                  RemoveLiner(3, liner, author);
              }),
              2);
    EXPECT_FALSE(FileFound("LINERS.DAT"));
    WriteBytes("LINERS.DAT", Bytes(1000, 7));
    EXPECT_EQ(CatchHalt([] {
                  std::string liner, author;
                  RemoveLiner(3, liner, author);
              }),
              100);
    EXPECT_EQ(ReadBytes("LINERS.DAT"), Bytes(1000, 7));
}

std::string NodeLiner(int node) {
    std::string liner;
    while (liner.size() < 48) liner += "node " + std::to_string(node) + " here ";
    return liner.substr(0, 48);
}
std::string NodeAuthor(int node) { return "Caller " + std::to_string(node); }

// Forty doors adding and forty removes of slot 1, all released at once (each a process,
// held at a pipe). Slot 1 is the only one a remove empties and an add moves every entry
// one slot down, so whatever the order: slots 2 to 15 hold adds of this run, each entry
// whole and once, and slot 1 one more or the empty entry. (That no add is lost is shown
// end to end, where a watcher sees every state the store goes through.)
TEST_F(RemoveLinerTest, FortyRemovesBesideFortyAddsKeepEveryEntryWhole) {
    constexpr int kNodes = 40;
    CreateDefaultLinerStore();
    RunTogether(2 * kNodes, [](int n) {
        if (n % 2 == 0) {
            AddLiner(DefaultWallSettings(), NodeLiner(n / 2), NodeAuthor(n / 2));
        } else {
            std::string liner, author;
            RemoveLiner(1, liner, author);
        }
    });

    ASSERT_EQ(ReadBytes("LINERS.DAT").size(), 1005u);
    LinerStore store;
    LoadLinerStore(store);
    std::set<int> seen;
    for (int k = 0; k < kWallSlots; ++k) {
        if (k == 0 && store.liners[0] == " ") {
            EXPECT_EQ(store.authors[0], " ");
            continue;
        }
        int node = -1;
        for (int n = 0; n < kNodes; ++n)
            if (store.liners[k] == "`@" + NodeLiner(n)) node = n;
        ASSERT_GE(node, 0) << "slot " << k + 1 << " holds " << store.liners[k].Str();
        EXPECT_EQ(store.authors[k], "`4" + NodeAuthor(node)) << "slot " << k + 1;
        EXPECT_TRUE(seen.insert(node).second) << "node " << node << " twice";
    }
}

}  // namespace
