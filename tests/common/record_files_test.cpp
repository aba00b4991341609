/*
 * Tests the record files LINERS.DAT, of 1005 bytes, and MURVANE.CFG, of 1092. The default contents
 * are laid out by hand from offsets, so the layout is checked apart from the code that writes it.
 * The file tests create, load, save or add through the record functions and then compare the raw
 * bytes on disk; damaged, missing and read-only files must end in a halt with a DOS error number
 * or be read within their fields. The PushLiner tests do the same shifting on a store in memory,
 * without a file.
 */
#include "common/record_files.h"

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <tuple>
#include <string>

#include "common/records.h"
#include "record_fixture.h"
#include "support/program_state.h"

namespace {

// Stores a length byte and then the characters; the rest of the field stays as it was. The caller
// keeps the text within its field, or it would run into the next one.
void PutText(Bytes& bytes, std::size_t at, std::string_view text) {
    bytes[at] = static_cast<std::uint8_t>(text.size());
    std::memcpy(bytes.data() + at + 1, text.data(), text.size());
}

// LINERS.DAT as a new store must be, laid out by hand from the record's format.
Bytes ExpectedDefaultStore() {
    // Fifteen liner fields of 51 bytes, a length and 50 characters, fill 0 to 764. Fifteen author
    // fields of 16 bytes follow from 765, and 765 + 15 * 16 = 1005.
    Bytes bytes(1005, 0);
    PutText(bytes, 0, "`8M`7u`%rvane 1.0 \xF7 Tobrell Productio`7n`8s");
    PutText(bytes, 765, "Zorp");
    // The other slots hold one blank each, not an empty text. Slot 2 has its length byte, 1, at 51
    // for the liner and at 781 for the author.
    for (int slot = 2; slot <= 15; ++slot) {
        PutText(bytes, 51 * (slot - 1), " ");
        PutText(bytes, 765 + 16 * (slot - 1), " ");
    }
    return bytes;
}

// MURVANE.CFG with the default settings, by offset.
Bytes ExpectedDefaultSettings() {
    // The four text fields take 256 bytes each, at 0, 258, 514 and 770, with two single bytes
    // between the first and the second. Six bytes follow from 1026 and four tables of 15 bytes
    // from 1032, and 1032 + 4 * 15 = 1092.
    Bytes bytes(1092, 0);
    PutText(bytes, 0, "c:\\bbs");
    bytes[256] = 12;
    bytes[257] = 4;
    PutText(bytes, 258, "`8S`7o`%mething to Add? `8[`%N`8]: ");
    PutText(bytes, 514, "`8S`7a`%y Your Peac`7e`8!:`% ");
    PutText(bytes, 770, "`8I`7s `%it a keeper? `8[`%Y`8]: ");
    const std::uint8_t positions[] = {7, 22, 7, 22, 7, 23};
    std::memcpy(bytes.data() + 1026, positions, sizeof positions);
    for (int slot = 1; slot <= 15; ++slot) {
        bytes[1032 + slot - 1] = 7;
        bytes[1047 + slot - 1] = static_cast<std::uint8_t>(slot + 4);
        bytes[1062 + slot - 1] = 60;
        bytes[1077 + slot - 1] = static_cast<std::uint8_t>(slot + 4);
    }
    return bytes;
}

// The record as it lies in memory. Comparing this with file bytes works only while the struct has
// no padding and keeps its fields in the file's order.
template <typename Record>
Bytes BytesOf(const Record& record) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(data, data + sizeof record);
}

using RecordFilesTest = RecordDirectoryTest;

TEST_F(RecordFilesTest, NewFilesHoldExactlyTheDefaultRecords) {
    CreateDefaultLinerStore();
    const Bytes store = ReadBytes("LINERS.DAT");
    ASSERT_EQ(store.size(), 1005u);
    // The length of the banner with its colour codes counted in, two characters for each.
    EXPECT_EQ(store[0], 43);
    EXPECT_EQ(std::string(store.begin() + 765, store.begin() + 770), "\x04Zorp");
    EXPECT_EQ(store, ExpectedDefaultStore());

    CreateDefaultWallSettings();
    const Bytes settings = ReadBytes("MURVANE.CFG");
    ASSERT_EQ(settings.size(), 1092u);
    EXPECT_EQ(settings, ExpectedDefaultSettings());
}

TEST_F(RecordFilesTest, CreateTruncatesAndLoadReadsTheRecordBack) {
    // Both old files are longer than their records, so a create that wrote in place without
    // truncating would show in the size.
    WriteBytes("LINERS.DAT", Bytes(2000, 0xAA));
    WriteBytes("MURVANE.CFG", Bytes(2000, 0xAA));
    CreateDefaultLinerStore();
    CreateDefaultWallSettings();
    EXPECT_EQ(ReadBytes("LINERS.DAT").size(), 1005u);
    EXPECT_EQ(ReadBytes("MURVANE.CFG").size(), 1092u);

    LinerStore store;
    LoadLinerStore(store);
    EXPECT_EQ(BytesOf(store), ExpectedDefaultStore());
    WallSettings settings;
    LoadWallSettings(settings);
    EXPECT_EQ(BytesOf(settings), ExpectedDefaultSettings());
}

TEST_F(RecordFilesTest, NamesAreFoundWithoutRegardToCase) {
    // The file exists under its lower-case name only, so where the file system tells case apart,
    // an exact lookup would miss it.
    WriteBytes("liners.dat", ExpectedDefaultStore());
    EXPECT_TRUE(FileFound(kLinerFileName));
    LinerStore store;
    LoadLinerStore(store);
    EXPECT_EQ(store.authors[0], "Zorp");
}

// Saves rewrite record 0 in place: a longer file keeps what lies behind the record.
TEST_F(RecordFilesTest, SavesKeepTheBytesBehindTheRecord) {
    struct Case {
        const char* name;
        std::string file;
        Bytes record;
        std::function<void()> save;
    } cases[] = {
        {"add a liner", "LINERS.DAT", ExpectedDefaultStore(),
         [] { AddLiner(DefaultWallSettings(), "hello", "Ann"); }},
        {"save the store", "LINERS.DAT", ExpectedDefaultStore(), [] { SaveLinerStore(DefaultLinerStore()); }},
        {"save the settings", "MURVANE.CFG", ExpectedDefaultSettings(),
         [] { SaveWallSettings(DefaultWallSettings()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.record;
        // The tail counts from 0x80 to 0xDE, so bytes that moved would show as well as bytes that
        // were lost.
        for (int n = 0; n < 95; ++n) file.push_back(static_cast<std::uint8_t>(0x80 + n));
        WriteBytes(c.file, file);
        c.save();
        const Bytes after = ReadBytes(c.file);
        ASSERT_EQ(after.size(), c.record.size() + 95);
        EXPECT_TRUE(std::equal(after.end() - 95, after.end(), file.end() - 95));
    }
}

TEST_F(RecordFilesTest, AddLinerWritesTheStoreWithTheNewEntry) {
    CreateDefaultLinerStore();
    AddLiner(DefaultWallSettings(), "First!", "Ann");
    // The same push made in memory gives the expected file, so adding on disk and pushing must
    // agree to the byte.
    LinerStore expected = DefaultLinerStore();
    PushLiner(expected, DefaultWallSettings(), "First!", "Ann");
    EXPECT_EQ(ReadBytes("LINERS.DAT"), BytesOf(expected));

    // Pushed onto the store as the file holds it now, not onto a copy loaded earlier.
    LinerStore another = expected;
    PushLiner(another, DefaultWallSettings(), "Other node", "Cy");
    SaveLinerStore(another);
    AddLiner(DefaultWallSettings(), "Second", "Bob");
    LinerStore loaded;
    LoadLinerStore(loaded);
    // The newest entry is always at index 14, so two later pushes have moved "First!" down to 12.
    // An add that worked from an older copy would have lost "Other node".
    EXPECT_EQ(loaded.liners[12], "`@First!");
    EXPECT_EQ(loaded.liners[13], "`@Other node");
    EXPECT_EQ(loaded.liners[14], "`@Second");
    EXPECT_EQ(loaded.authors[14], "`4Bob");
}

// A file too short for its record gives 100, a refused open 5 and a missing file 2. None of these
// may change the file, so a failed add must not leave a half-written store.
TEST_F(RecordFilesTest, FileFaultsStopWithRunTimeErrors) {
    // Permission bits do not hold back root, so the read-only cases count on an ordinary user.
    auto readOnly = [](const char* name) { chmod(name, 0444); };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> operation;
        int code;
        // The file whose bytes must be the same after the fault, or null where the case has no
        // file.
        const char* untouched;
    } cases[] = {
        {"settings shorter than the record", [] { WriteBytes("MURVANE.CFG", Bytes(1000, 1)); },
         [] {
             WallSettings settings;
             LoadWallSettings(settings);
         },
         100, "MURVANE.CFG"},
        {"store shorter than the record", [] { WriteBytes("LINERS.DAT", Bytes(1004, 1)); },
         [] { AddLiner(DefaultWallSettings(), "x", "y"); },
         100, "LINERS.DAT"},
        {"read-only settings opened by the editor",
         [&] {
             CreateDefaultWallSettings();
             readOnly("MURVANE.CFG");
         },
         [] {
             WallSettings settings;
             // The file could still be read; it is the access asked for that makes this load fail.
             LoadWallSettings(settings, RecordAccess::ReadWrite);
         },
         5, "MURVANE.CFG"},
        {"read-only store added to",
         [&] {
             CreateDefaultLinerStore();
             readOnly("LINERS.DAT");
         },
         [] { AddLiner(DefaultWallSettings(), "x", "y"); },
         5, "LINERS.DAT"},
        {"read-only settings saved",
         [&] {
             CreateDefaultWallSettings();
             readOnly("MURVANE.CFG");
         },
         [] { SaveWallSettings(WallSettings{}); }, 5, "MURVANE.CFG"},
        {"missing store", [] {},
         [] { AddLiner(DefaultWallSettings(), "x", "y"); },
         2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither file; removing one that is missing is no error.
        std::filesystem::remove("LINERS.DAT");
        std::filesystem::remove("MURVANE.CFG");
        c.prepare();
        const Bytes before = c.untouched ? ReadBytes(c.untouched) : Bytes{};
        runErrorText.clear();
        // An operation that returns without halting gives an empty optional, which fails the
        // comparison too.
        EXPECT_EQ(CatchHalt(c.operation), std::optional<int>(c.code));
        EXPECT_EQ(runErrorText, "Runtime error " + std::to_string(c.code));
        if (c.untouched) {
            EXPECT_EQ(ReadBytes(c.untouched), before);
            chmod(c.untouched, 0644);
        }
    }
}

// A damaged or hand-made file may hold a length byte above the field's capacity.
TEST_F(RecordFilesTest, OverlongLengthBytesReadOnlyTheirOwnField) {
    Bytes file = ExpectedDefaultStore();
    file[0] = 255;
    file[765] = 200;
    WriteBytes("LINERS.DAT", file);
    LinerStore store;
    LoadLinerStore(store);
    // The lengths 255 and 200 count as 50 and 15, the capacities of the fields. The liner then
    // ends at byte 50, just before the length byte of the next slot at 51.
    EXPECT_EQ(store.liners[0].View(), std::string_view(reinterpret_cast<const char*>(&file[1]), 50));
    EXPECT_EQ(store.authors[0].View(), std::string_view(reinterpret_cast<const char*>(&file[766]), 15));
}

// Whatever a damaged store holds, an add moves every older text down into the field below,
// where the bytes behind it stay as they were, and the new entry begins with its colour
// code and fits its field.
TEST_F(RecordFilesTest, AddingToDamagedStoresMovesTheTextsDown) {
    // The fixed seed gives the same damaged files on every run, so a failing round can be
    // repeated.
    std::mt19937 random(1005);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 50; ++round) {
        // Sizes go round 1005, 1006 and 1007, so some files have bytes behind the record.
        Bytes file(1005 + round % 3);
        for (auto& b : file) b = static_cast<std::uint8_t>(byte(random));
        WriteBytes("LINERS.DAT", file);
        // From 0 to 59 characters, so some liners are longer than the 48 that fit behind the
        // colour code.
        const std::string liner(static_cast<std::size_t>(byte(random)) % 60, 'L');
        AddLiner(DefaultWallSettings(), liner, "Ann");
        const Bytes after = ReadBytes("LINERS.DAT");
        ASSERT_EQ(after.size(), file.size());
        Bytes expected = file;
        for (const auto& [base, field, capacity] : {std::tuple{0, 51, 50}, std::tuple{765, 16, 15}}) {
            for (int slot = 0; slot < 14; ++slot) {
                const std::size_t from = base + (slot + 1) * field;
                const std::size_t to = base + slot * field;
                // A length byte above the capacity is cut to it before the move: 200 becomes 50
                // for a liner and 15 for an author. Only that many characters are copied, so the
                // end of the field below keeps its old bytes.
                const std::uint8_t length = std::min<std::uint8_t>(file[from], capacity);
                expected[to] = length;
                std::copy_n(file.begin() + from + 1, length, expected.begin() + to + 1);
            }
        }
        // The 14 moved slots are compared byte for byte. The last slot is checked only through its
        // text, further down.
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + 14 * 51, expected.begin()));
        EXPECT_TRUE(std::equal(after.begin() + 765, after.begin() + 765 + 14 * 16, expected.begin() + 765));
        LinerStore store;
        LoadLinerStore(store);
        // With 59 letters the code and the liner make 61 characters, of which the code and 48
        // letters remain.
        EXPECT_EQ(store.liners[14], ("`@" + liner).substr(0, 50));
        EXPECT_EQ(store.authors[14], "`4Ann");
    }
}

// The framework builds a new fixture for each test, so each one starts from the default store and
// settings.
class PushLinerTest : public ProgramTest {
protected:
    LinerStore store = DefaultLinerStore();
    WallSettings settings = DefaultWallSettings();
};

// The banner stands in the first slot, the one a push drops. The 14 blank entries move down by
// one, and the new entry takes the last slot.
TEST_F(PushLinerTest, OnePushMovesTheBannerOut) {
    PushLiner(store, settings, "Hi there", "Ann");
    for (int slot = 0; slot < 14; ++slot) {
        EXPECT_EQ(store.liners[slot], " ") << slot + 1;
        EXPECT_EQ(store.authors[slot], " ") << slot + 1;
    }
    EXPECT_EQ(store.liners[14], "`@Hi there");
    EXPECT_EQ(store.authors[14], "`4Ann");
}

// As many pushes as there are slots, so nothing of the default store is left and the oldest entry
// has come down to index 0.
TEST_F(PushLinerTest, FifteenPushesLeaveTheNewEntriesInOrder) {
    for (int n = 1; n <= 15; ++n) {
        PushLiner(store, settings, "liner " + std::to_string(n), "author " + std::to_string(n));
    }
    for (int slot = 0; slot < 15; ++slot) {
        EXPECT_EQ(store.liners[slot], "`@liner " + std::to_string(slot + 1));
        EXPECT_EQ(store.authors[slot], "`4author " + std::to_string(slot + 1));
    }
}

// Texts are cut behind the colour code; colour numbers without a code of their own give
// the default colour's code.
TEST_F(PushLinerTest, EntriesBeginWithTheColourCodeAndAreCut) {
    // Both texts are longer than what a field keeps behind the two characters of the code: 48 of
    // the liner's 50 and 13 of the author's 15.
    const std::string fifty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    // Colour 10 gives the code "`0" and 11 gives "`!", while 0, 16, 28 and 255 fall back to "`@"
    // for the liner and "`4" for the author. Codes typed into a text are stored as they are, and
    // an empty text still leaves its colour code.
    struct Case {
        std::uint8_t linerColour, authorColour;
        std::string liner, author;
        std::string storedLiner, storedAuthor;
    } cases[] = {
        {12, 4, fifty, twenty, "`@" + fifty.substr(0, 48), "`4" + twenty.substr(0, 13)},
        {1, 15, fifty.substr(0, 48), twenty.substr(0, 13), "`1" + fifty.substr(0, 48), "`%" + twenty.substr(0, 13)},
        {10, 11, "`%typed code", "``", "`0`%typed code", "`!``"},
        {0, 0, "x", "y", "`@x", "`4y"},
        {16, 28, "x", "y", "`@x", "`4y"},
        {255, 255, "", "", "`@", "`4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.liner);
        settings.linerColour = c.linerColour;
        settings.authorColour = c.authorColour;
        // One store serves all the cases, since each push puts its entry into the last slot, the
        // only one looked at.
        PushLiner(store, settings, c.liner, c.author);
        EXPECT_EQ(store.liners[14], c.storedLiner);
        EXPECT_EQ(store.authors[14], c.storedAuthor);
    }
}

}  // namespace

// Two nodes that both found no store: the second one's creation keeps what the first
// created and added, while a missing store is still created whole.
TEST_F(RecordFilesTest, EnsureKeepsAStoreAnotherNodeCreated) {
    EnsureLinerStore();
    EXPECT_EQ(ReadBytes("LINERS.DAT"), ExpectedDefaultStore());
    AddLiner(DefaultWallSettings(), "first node", "ANNA");
    const Bytes added = ReadBytes("LINERS.DAT");
    // Creating the store again here would truncate the file and bring back the defaults without
    // the added liner.
    EnsureLinerStore();
    EXPECT_EQ(ReadBytes("LINERS.DAT"), added);
}
