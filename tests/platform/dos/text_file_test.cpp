/*
 * Tests reading text files by line, by byte and by block, which files open at all, and how a draft
 * replaces a file at its commit. The reading tests write exact bytes into a temporary directory
 * and mostly open them under another letter case, so the name look-up is exercised too. The three
 * ways of reading share one open file and its buffer, which is why several inputs are sized to end
 * just before, at or just after the buffer's end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/text_write.h"
#include "platform/runtime/halt.h"
#include "support/temp_dir.h"

namespace {

// Reads a file to its end. A failed open returns a marker line, so it cannot be mistaken for an
// empty file, which gives no lines at all.
std::vector<std::string> ReadLines(const std::string& name) {
    TextFile file;
    std::vector<std::string> lines;
    if (!TextOpen(file, name)) return {"<not opened>"};
    std::string line;
    while (TextReadLine(file, line)) lines.push_back(line);
    // The read that fails must also clear the line, or the text of the last line would still stand
    // in it.
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(TextAtEnd(file));
    TextClose(file);
    return lines;
}

struct LineCase {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(TextFile, LinesEndAtCrCrLfOrLfAndStopAtCtrlZ) {
    const std::string longLine(300, 'a');
    // A line end is CR with an LF directly after it, or either one alone. In "a\r\r\nb" the first
    // CR ends "a", the CR LF pair ends an empty line, and "b" follows. In "a\n\rb" the LF and the
    // CR each end a line, which also gives one empty line.
    const LineCase cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"CR", "one\rtwo\r", {"one", "two"}},
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"mixed", "a\r\n\nb\rc\n", {"a", "", "b", "c"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR", "a\n\rb", {"a", "", "b"}},
        {"no final line end", "one\r\ntwo", {"one", "two"}},
        {"empty file", "", {}},
        {"only a line end", "\r\n", {""}},
        {"Ctrl-Z ends the file", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
        {"Ctrl-Z at the start", "\x1A" "one\r\n", {}},
        {"Ctrl-Z after a line end", "one\r\n\x1A", {"one"}},
        {"300 characters keep 255", longLine + "\r\nnext\r\n", {std::string(255, 'a'), "next"}},
        {"255 characters exactly", std::string(255, 'b') + "\n", {std::string(255, 'b')}},
        {"high bytes pass", "\xB0\xDB\xFF\n", {"\xB0\xDB\xFF"}},
    };
    TempDir dir;
    for (const LineCase& c : cases) {
        dir.Write("case.txt", c.bytes);
        EXPECT_EQ(ReadLines("CASE.TXT"), c.lines) << c.label;
    }
}

// A CR at the end of one buffer and its LF at the start of the next still make one line end.
TEST(TextFile, LineEndsAcrossBufferBoundaries) {
    TempDir dir;
    // The operand of sizeof is not evaluated, so this takes the buffer's size without making a
    // TextFile.
    const std::size_t bufferSize = sizeof(TextFile{}.buffer);
    std::string bytes;
    std::vector<std::string> expected;
    while (bytes.size() < 3 * bufferSize) {
        // Lengths run from 90 to 96, well below the 255 that a line keeps, and vary so that line
        // ends fall at different places in the buffer.
        const std::string line(bytes.size() % 7 + 90, 'x');
        bytes += line + "\r\n";
        expected.push_back(line);
    }
    for (std::size_t shift = 0; shift < 3; ++shift) {
        // With shift 0 the CR is the last byte of the first buffer-length and its LF the first
        // byte of the next. Shift 1 puts the whole pair just before the boundary, and shift 2 one
        // byte earlier.
        const std::string padded = std::string(bufferSize - 1 - shift, 'p') + "\r\n" + bytes;
        dir.Write("big.txt", padded);
        std::vector<std::string> lines = ReadLines("big.txt");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), std::string(255, 'p'));
        lines.erase(lines.begin());
        EXPECT_EQ(lines, expected) << "shift " << shift;
    }
}

TEST(TextFile, ReadByteGivesRawBytesUpToCtrlZ) {
    TempDir dir;
    // The first eight bytes are what must come back, with CR and LF untouched. The Ctrl-Z and what
    // follows it must not appear.
    dir.Write("header.ans", std::string("\x1B[0m\r\n\xDB\n", 8) + "\x1A" "SAUCE");
    TextFile file;
    ASSERT_TRUE(TextOpen(file, "HEADER.ANS"));
    std::string got;
    for (std::uint8_t byte; TextReadByte(file, byte);) got.push_back(static_cast<char>(byte));
    EXPECT_EQ(got, std::string("\x1B[0m\r\n\xDB\n", 8));
    EXPECT_TRUE(TextAtEnd(file));
    // Having met the Ctrl-Z, the file stays at its end: another read fails too instead of going on
    // into the bytes behind it.
    std::uint8_t byte = 0;
    EXPECT_FALSE(TextReadByte(file, byte));
    TextClose(file);
}

// Blocks end at the buffer's end and before a Ctrl-Z; byte reads in between take up where
// the blocks left off.
TEST(TextFile, ReadBlockGivesTheSameBytesAsReadByte) {
    const std::size_t bufferSize = sizeof(TextFile{}.buffer);
    std::string big;
    // The bytes run from 0x80 to 0xFE, so none is a Ctrl-Z, and neighbours differ, so a lost or
    // repeated byte shows. The 17 extra bytes need a third filling of the buffer.
    for (std::size_t i = 0; i < 2 * bufferSize + 17; ++i) big.push_back(static_cast<char>(0x80 + i % 127));
    struct BlockCase {
        const char* label;
        std::string bytes;
        std::size_t shown;  // bytes before the end or the Ctrl-Z
    };
    // The literals are split after \x1A because a hex escape takes every hex digit that follows:
    // the "a" of "after" would become part of it.
    const BlockCase cases[] = {
        {"empty", "", 0},
        {"short", "\x1B[1mA\r\n", 7},
        {"Ctrl-Z first", "\x1A" "after", 0},
        {"Ctrl-Z inside", "ab\x1A" "cd", 2},
        {"three buffers", big, big.size()},
        {"Ctrl-Z in the second buffer", big.substr(0, bufferSize + 5) + "\x1A" + big, bufferSize + 5},
        {"Ctrl-Z just past the first buffer", big.substr(0, bufferSize) + "\x1A", bufferSize},
    };
    TempDir dir;
    for (const BlockCase& c : cases) {
        // The mixed round reads a block on even turns and a single byte on odd ones, so later
        // blocks must start one byte further on.
        for (bool mixed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.label << (mixed ? ", mixed with bytes" : ""));
            dir.Write("header.ans", c.bytes);
            TextFile file;
            ASSERT_TRUE(TextOpen(file, "HEADER.ANS"));
            std::string got;
            std::string_view block;
            for (int turn = 0;; ++turn) {
                std::uint8_t byte = 0;
                if (mixed && turn % 2 == 1) {
                    if (!TextReadByte(file, byte)) break;
                    got.push_back(static_cast<char>(byte));
                } else {
                    if (!TextReadBlock(file, block)) break;
                    // A successful read must give at least one byte. With the Ctrl-Z just past the
                    // first buffer, the second read has to report the end, not an empty block.
                    EXPECT_FALSE(block.empty());
                    EXPECT_EQ(block.find('\x1A'), std::string_view::npos);
                    got += block;
                }
            }
            EXPECT_EQ(got.size(), c.shown);
            // Compared inside EXPECT_TRUE, so a failure does not print buffers full of binary
            // data.
            EXPECT_TRUE(got == c.bytes.substr(0, c.shown));
            EXPECT_FALSE(TextReadBlock(file, block));
            EXPECT_TRUE(block.empty());
            EXPECT_TRUE(TextAtEnd(file));
            TextClose(file);
        }
    }
}

TEST(TextFile, OpenFailsQuietlyForMissingFilesAndDirectories) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "sub");
    // One TextFile goes through all three failures, and its descriptor must still be -1
    // afterwards. A directory needs its own refusal, since the system lets one be opened for
    // reading.
    TextFile file;
    EXPECT_FALSE(TextOpen(file, "NOPE.TXT"));
    EXPECT_FALSE(TextOpen(file, "NODIR\\NOPE.TXT"));
    EXPECT_FALSE(TextOpen(file, "SUB"));
    EXPECT_EQ(file.fd, -1);
}

// A FIFO without a writer would block the open, and /dev/zero would give one endless
// line: neither is a file the door reads, and both are refused at once, also behind a
// link. The drop-file block reader refuses them too.
TEST(TextFile, OnlyRegularFilesOpen) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path / "header.ans").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path / "door.sys");
    dir.Write("real.txt", "line\r\n");
    for (const char* name : {"HEADER.ANS", "DOOR.SYS", "/dev/zero", "/dev/null"}) {
        TextFile file;
        EXPECT_FALSE(TextOpen(file, name)) << name;
        EXPECT_EQ(file.fd, -1) << name;
        char block[16];
        EXPECT_FALSE(ReadFileBlock(name, block, sizeof block)) << name;
    }
    // An ordinary file in the same directory still opens, so the refusals come from the kind of
    // file.
    EXPECT_EQ(ReadLines("REAL.TXT"), std::vector<std::string>{"line"});
}

TEST(TextFile, ReadingAFileThatIsNotOpenIsError103) {
    // The error writer is silenced for the expected halts and reset at the end, as it would
    // otherwise stay in place for later tests.
    SetRunErrorWriter([](const char*) {});
    TextFile file;
    std::string line;
    EXPECT_EQ(CatchHalt([&] { TextReadLine(file, line); }), 103);
    std::string_view block;
    EXPECT_EQ(CatchHalt([&] { TextReadBlock(file, block); }), 103);
    TextClose(file);  // closing an unopened file is harmless
    SetRunErrorWriter(nullptr);
}

}  // namespace

// A draft changes nothing until it is committed, a discarded one leaves nothing behind,
// and a file shared by hard links is rewritten where it is, for every name.
TEST(TextDraft, TheFileChangesOnlyAtTheCommit) {
    TempDir dir;
    // Reads through the standard library, so the checks do not depend on the text routines under
    // test.
    const auto contents = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "shared by a hard link" : "a file of its own");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove(entry);
        dir.Write("CONTROL.DAT", "old\r\n");
        if (linked) std::filesystem::create_hard_link(dir.path / "CONTROL.DAT", dir.path / "OTHER.DAT");
        const auto names = [&] {
            std::vector<std::string> found;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path))
                found.push_back(entry.path().filename().string());
            // Directory order is unspecified, so the names are sorted before lists are compared.
            std::sort(found.begin(), found.end());
            return found;
        };
        const std::vector<std::string> before = names();

        TextDraft draft;
        TextDraftWrite(draft, "CONTROL.DAT", "dropped\r\n");
        EXPECT_TRUE(TextDraftPending(draft));
        EXPECT_EQ(contents("CONTROL.DAT"), "old\r\n");
        TextDraftDiscard(draft);
        EXPECT_FALSE(TextDraftPending(draft));
        EXPECT_EQ(contents("CONTROL.DAT"), "old\r\n");
        // The same names as before means that no temporary file outlives the discard.
        EXPECT_EQ(names(), before);

        // The discarded draft is used again, now with the name in lower case: the commit must
        // reach the existing CONTROL.DAT and not add a second file.
        TextDraftWrite(draft, "control.dat", "new\r\n");
        EXPECT_EQ(contents("CONTROL.DAT"), "old\r\n");
        TextDraftCommit(draft);
        EXPECT_FALSE(TextDraftPending(draft));
        EXPECT_EQ(contents("CONTROL.DAT"), "new\r\n");
        // Renaming a new file over CONTROL.DAT would leave OTHER.DAT with the old text, so this
        // passes only if the shared file itself was rewritten.
        if (linked) {
            EXPECT_EQ(contents("OTHER.DAT"), "new\r\n");
        }
        EXPECT_EQ(names(), before);
    }
}
