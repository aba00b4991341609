// PCBOARD.SYS in both layouts, on records built byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "config_fixture.h"
#include "door/config/drop_file.h"
#include "door/config/pcboard.h"

namespace {

using namespace std::literals;
using Record = std::array<std::uint8_t, kPcboardRecordSize>;

// The Microsoft Binary Format bytes of a value, from its IEEE single form: the exponent
// is biased by two more, and the sign moves next to the mantissa.
std::array<std::uint8_t, 4> Mbf(float value) {
    // In this format an exponent byte of 0 means zero. Without this line the bias below would give
    // zero an exponent of 2, a tiny value that is not zero.
    if (value == 0.0f) return {0, 0, 0, 0};
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = bits >> 31, exponent = (bits >> 23) & 0xFF, mantissa = bits & 0x7FFFFF;
    // The lowest mantissa byte comes first and the exponent last. For 3600 the IEEE exponent is
    // 138 and the mantissa 0x610000, so the bytes are 00 00 61 8C.
    return {static_cast<std::uint8_t>(mantissa), static_cast<std::uint8_t>(mantissa >> 8),
            static_cast<std::uint8_t>((sign << 7) | (mantissa >> 16)), static_cast<std::uint8_t>(exponent + 2)};
}

// Copies exactly the characters given, with no terminator, so the padding after them stays and an
// embedded zero byte is kept. The caller must see to it that the text ends within the record and
// its own field.
void Put(Record& r, std::size_t offset, std::string_view text) { std::memcpy(r.data() + offset, text.data(), text.size()); }

// Three values of four bytes each lie side by side: seconds at logon, seconds allowed and seconds
// now.
void PutSeconds(Record& r, float logon, float allowed, float now) {
    const auto a = Mbf(logon), b = Mbf(allowed), c = Mbf(now);
    std::memcpy(r.data() + 72, a.data(), 4);
    std::memcpy(r.data() + 76, b.data(), 4);
    std::memcpy(r.data() + 80, c.data(), 4);
}

// Builds on a blank-filled record, so fields the tests don't set read as blanks.
Record Pcb12(std::string_view speed, std::string_view name, char graphics) {
    Record r;
    r.fill(' ');
    // The layout keeps just two characters of the speed: "2400" is stored as "24", "19200" as "19"
    // and "Local" as "Lo".
    Put(r, 10, speed.substr(0, 2));
    Put(r, 14, name);
    r[57] = static_cast<std::uint8_t>(graphics);
    // 600 seconds are used of 3600, which leaves 3000 seconds, or the 50 minutes every Pcboard12
    // row expects.
    PutSeconds(r, 36000, 3600, 36600);
    return r;
}

// The two speeds are neighbours of five characters each, so a longer port speed would be
// overwritten by the caller's. Port and graphics are characters, while the minutes and the flags
// are binary.
Record Pcb14(char graphics, std::string_view portSpeed, std::string_view callerSpeed, std::string_view first,
             std::string_view full, char padding, std::uint16_t minutes, char port, std::uint8_t flags) {
    Record r;
    r.fill(' ');
    r[11] = static_cast<std::uint8_t>(graphics);
    Put(r, 13, portSpeed);
    Put(r, 18, callerSpeed);
    Put(r, 25, first);
    // The padding must go in before the name, or it would wipe the name out. The 25 bytes end just
    // before the minutes at 109.
    std::memset(r.data() + 84, padding, 25);
    Put(r, 84, full);
    // Minutes are two bytes, low byte first: 90 is stored as 5A 00.
    r[109] = static_cast<std::uint8_t>(minutes);
    r[110] = static_cast<std::uint8_t>(minutes >> 8);
    r[125] = static_cast<std::uint8_t>(port);
    r[127] = flags;
    return r;
}

class PcboardTest : public ConfigTest {
protected:
    // Writes the record, prepares a fresh session and reads it through the dispatcher. An empty
    // result means the read went through; a value is the halt code.
    std::optional<int> Read(const Record& record, std::uint8_t kind, const char* fileName = "PCBOARD.SYS") {
        Write(fileName, std::string(record.begin(), record.end()));
        // The reset has to come before the settings below, which it would otherwise erase.
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        session.dropFileKind = kind;
        // No row's record names port 3, so a 3 afterwards shows that the reader left the
        // configured port alone.
        session.comPort = 3;
        return CatchHalt([&] { ReadDropFile(session); });
    }
};

// The fraction case shows why truncation comes first: 100.9, 89.9 and 100.2 become 100, 89 and
// 100, and 89 / 60 = 1.48 gives 1. With the fractions kept it would be 90.6 / 60 = 1.51, which
// gives 2.
TEST(PcbMinutesLeft, AllowedLessUsedInRoundedMinutes) {
    const struct {
        float logon, allowed, now;
        int minutes;
    } cases[] = {
        {36000, 3600, 36600, 50},   // (3600 - 600) / 60
        {100, 30000, 100, 255},     // capped
        {100, 89, 100, 1},          // 1.48 rounds to 1
        {100, 90, 100, 2},          // 1.5 rounds away from zero
        {100.9f, 89.9f, 100.2f, 1}, // each value loses its fraction first
        {36000, 600, 37200, 0},     // used up: none left
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Record r{};
        PutSeconds(r, c.logon, c.allowed, c.now);
        EXPECT_EQ(PcbMinutesLeft(r.data()), c.minutes) << c.logon << " " << c.allowed << " " << c.now;
    }
    Record huge{};
    // Byte 79 is the exponent of the allowed seconds. The value is far beyond any integer type, so
    // the cap has to hold for it as well.
    huge[79] = 0xFF;  // about 2^126 seconds allowed
    EXPECT_EQ(PcbMinutesLeft(huge.data()), 255);
}

// As only two characters of the speed are stored, "14" matches no known speed and gives 300, and
// so does a local logon. A zero byte parts the names just as a blank does, and a leading blank
// leaves the first name empty. Of the graphics flags tried, only '0' turns ANSI off.
TEST_F(PcboardTest, Pcboard12) {
    const struct {
        const char* speed;
        std::string_view name;
        char graphics;
        int baud;
        bool local;
        const char* first;
        const char* last;
        int mode;
    } cases[] = {
        {"2400", "john smith", '1', 2400, false, "JOHN", "SMITH", kAnsi},
        {"19200", "JOHN Q PUBLIC", '0', 19200, false, "JOHN", "QPUBLIC", kPlainText},
        {"1200", "ANNA", 'Y', 1200, false, "ANNA", "", kAnsi},
        {"4800", " LEE", ' ', 4800, false, "", "LEE", kAnsi},
        {"9600", "A\0B"sv, '1', 9600, false, "A", "B", kAnsi},
        {"14400", "X", '1', 300, false, "X", "", kAnsi},
        {"Local", "SYSOP", '1', 300, true, "SYSOP", "", kAnsi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        ASSERT_FALSE(Read(Pcb12(c.speed, c.name, c.graphics), kPcb12));
        EXPECT_EQ(session.userFirstName, c.first);
        EXPECT_EQ(session.userLastName, c.last);
        EXPECT_EQ(session.callerBaud, c.baud);
        EXPECT_EQ(session.localMode, c.local);
        EXPECT_EQ(session.graphicsMode, c.mode);
        EXPECT_EQ(session.minutesAllowed, 50);
        EXPECT_EQ(session.comPort, 3);  // the configured port stays
    }
}

// The first name has its own field; the last name is what follows the first blank of the full
// name, inner blanks included, so "JANE Q CALLER" gives "Q CALLER". With no blank the whole name
// serves. A caller speed that is no number means local, with port and baud 0 whatever the port
// speed says, while port '0' is local but keeps its baud. RIP is bit 2 of the flags: 0xFD has
// every other bit set and stays ANSI.
TEST_F(PcboardTest, Pcboard14And15) {
    const struct {
        const char* name;
        Record record;
        std::uint8_t kind;
        const char* first;
        const char* last;
        int minutes, port, baud;
        bool local;
        int mode;
    } cases[] = {
        {"remote", Pcb14('Y', "38400", "38400", "JANE", "JANE Q CALLER", ' ', 90, '2', 0), kPcb14,
         "JANE", "Q CALLER", 90, 2, 38400, false, kAnsi},
        {"speed padded on the right", Pcb14('N', "2400 ", "2400 ", "  ann ", "ann lee", '\0', 30, '1', 0), kPcb14,
         "ANN", "LEE", 30, 1, 2400, false, kPlainText},
        {"local", Pcb14('7', "38400", "Local", "SYSOP", "LOCAL SYSOP", ' ', 60, '1', 0), kPcb14,
         "SYSOP", "SYSOP", 60, 0, 0, true, kPlainText},
        {"name without a blank, zero padded", Pcb14('Y', "9600 ", "9600 ", "SYSOP", "SYSOP", '\0', 60, '1', 0),
         kPcb14, "SYSOP", "SYSOP", 60, 1, 9600, false, kAnsi},
        {"unknown graphics flag is plain text", Pcb14('?', "9600 ", "9600 ", "A", "A B", ' ', 60, '1', 0), kPcb14,
         "A", "B", 60, 1, 9600, false, kPlainText},
        {"speed that is no number", Pcb14('Y', "FAST ", "FAST ", "A", "A B", ' ', 60, '1', 0), kPcb14,
         "A", "B", 60, 0, 0, true, kAnsi},
        {"port 0", Pcb14('Y', "2400 ", "2400 ", "A", "A B", ' ', 60, '0', 0), kPcb14,
         "A", "B", 60, 0, 2400, true, kAnsi},
        {"RIP flag ignored by PCB14", Pcb14('Y', "2400 ", "2400 ", "A", "A B", ' ', 60, '1', 2), kPcb14,
         "A", "B", 60, 1, 2400, false, kAnsi},
        {"RIP flag read by PCB15", Pcb14('N', "2400 ", "2400 ", "A", "A B", ' ', 60, '1', 2), kPcb15,
         "A", "B", 60, 1, 2400, false, kRip},
        {"PCB15 without RIP", Pcb14('Y', "2400 ", "2400 ", "A", "A B", ' ', 60, '1', 0xFD), kPcb15,
         "A", "B", 60, 1, 2400, false, kAnsi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written in mixed case, so each row also checks that the name is found
        // regardless of case.
        ASSERT_FALSE(Read(c.record, c.kind, "PCBoard.Sys"));
        EXPECT_EQ(session.userFirstName, c.first);
        EXPECT_EQ(session.userLastName, c.last);
        EXPECT_EQ(session.minutesAllowed, c.minutes);
        // Unlike the older layout, this one carries the port, which replaces the 3 set by Read.
        EXPECT_EQ(session.comPort, c.port);
        EXPECT_EQ(session.callerBaud, c.baud);
        EXPECT_EQ(session.localMode, c.local);
        EXPECT_EQ(session.graphicsMode, c.mode);
    }
}

TEST_F(PcboardTest, NamesPaddedWithBlanksKeepOneBlank) {
    // After "SYSOP" the full name holds only blanks, so the last name is that padding cut down to
    // one blank, and the blank first name ends the same way. With zero padding there is no blank
    // to split at, and the last name would be SYSOP.
    ASSERT_FALSE(Read(Pcb14('Y', "2400 ", "2400 ", "", "SYSOP", ' ', 60, '1', 0), kPcb14));
    EXPECT_EQ(session.userFirstName, " ");
    EXPECT_EQ(session.userLastName, " ");
}

TEST_F(PcboardTest, MinutesAreCappedByTheDispatcher) {
    // 0x5A is 90 minutes, above the limit of 60 set below.
    Record r = Pcb14('Y', "2400 ", "2400 ", "A", "A B", ' ', 0x5A, '1', 0);
    Write("PCBOARD.SYS", std::string(r.begin(), r.end()));
    // The steps of Read are written out here because Read resets the session itself and would lose
    // maxMinutes.
    DoorSessionReset();
    session.dropFileDir = dir.string() + "/";
    session.dropFileKind = kPcb14;
    session.maxMinutes = 60;
    ASSERT_FALSE(CatchHalt([&] { ReadDropFile(session); }));
    EXPECT_EQ(session.minutesAllowed, 60);
}

TEST_F(PcboardTest, ShortFilesAreReadErrorsAndLongerOnesAreFine) {
    const Record r = Pcb14('Y', "2400 ", "2400 ", "A", "A B", ' ', 60, '1', 0);
    // Sixteen end-of-file characters follow the record, and the reader must ignore them.
    Write("PCBOARD.SYS", std::string(r.begin(), r.end()) + std::string(16, '\x1a'));
    DoorSessionReset();
    session.dropFileDir = dir.string() + "/";
    session.dropFileKind = kPcb14;
    ASSERT_FALSE(CatchHalt([&] { ReadDropFile(session); }));
    EXPECT_EQ(session.callerBaud, 2400);
    for (const std::uint8_t kind : {kPcb12, kPcb14}) {
        // These 127 bytes leave out only the flags at offset 127. Even the kinds that ignore the
        // RIP flag need the full record, so nothing is taken from a partial one.
        Write("PCBOARD.SYS", std::string(r.begin(), r.begin() + 127));
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        session.dropFileKind = kind;
        EXPECT_EQ(CatchHalt([&] { ReadDropFile(session); }), kDiskReadError);
    }
}

}  // namespace

namespace {

// The door only reads a drop file: one the BBS left read-only is read all the same.
TEST_F(PcboardTest, ReadOnlyFilesAreRead) {
    const Record r = Pcb14('Y', "2400 ", "2400 ", "A", "A B", ' ', 60, '1', 0);
    for (const std::uint8_t kind : {kPcb12, kPcb14}) {
        Write("PCBOARD.SYS", std::string(r.begin(), r.end()));
        // Write access is taken away after the file is written, so opening it for both reading and
        // writing would be refused to an ordinary user.
        std::filesystem::permissions(dir / "PCBOARD.SYS", std::filesystem::perms::owner_read);
        DoorSessionReset();
        session.dropFileDir = dir.string() + "/";
        session.dropFileKind = kind;
        // EXPECT and not ASSERT: the test must go on after a failure to give the permissions back.
        EXPECT_FALSE(CatchHalt([&] { ReadDropFile(session); })) << "kind " << int(kind);
        // The next pass writes the same file again and needs write access for that.
        std::filesystem::permissions(dir / "PCBOARD.SYS", std::filesystem::perms::owner_all);
    }
}

}  // namespace
