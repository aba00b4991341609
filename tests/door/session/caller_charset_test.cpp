#include "door/session/caller_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReportCase {
    const char* what;
    std::string bytes;
    bool complete;
    int column;
    // Bytes that may still become a report are held, so "cut short" hands back nothing.
    std::string others;  // the bytes handed back, in order
};

TEST(CursorReportReader, FindsTheReportAndHandsBackEverythingElse) {
    const ReportCase cases[] = {
        {"report", "\x1b[24;2R", true, 2, ""},
        {"after a reply", "RIPSCRIP015400\x1b[1;4R", true, 4, "RIPSCRIP015400"},
        {"bytes after it", "\x1b[3;80Rxy", true, 80, "xy"},
        {"another sequence", "\x1b[0n\x1b[2;2R", true, 2, "\x1b[0n"},
        {"escape alone", "\x1b" "a\x1b[1;1R", true, 1, "\x1b" "a"},
        {"no row", "\x1b[;2R", false, 0, "\x1b[;2R"},
        {"no column", "\x1b[2;R", false, 0, "\x1b[2;R"},
        {"cut short", "\x1b[2;", false, 0, ""},
        {"an escape breaks it", "\x1b[2\x1b[5;3R", true, 3, "\x1b[2"},
        {"huge numbers", "\x1b[99999999;2R", false, 0, "\x1b[99999999;2R"},
        // The longest digit run a report may have, and one digit more in either number.
        {"four digits each", "\x1b[0024;0080R", true, 80, ""},
        {"five-digit column", "\x1b[2;00002R", false, 0, "\x1b[2;00002R"},
        {"a long row then a report", "\x1b[00000\x1b[1;2R", true, 2, "\x1b[00000"},
        // A run of zeros never reaches a large number, yet is no report either.
        {"twenty zeros", "R\x1b[" + std::string(20, '0'), false, 0, "R\x1b[" + std::string(20, '0')},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.what);
        CursorReportReader reader;
        std::string others;
        for (char b : c.bytes) reader.Take(static_cast<std::uint8_t>(b), others);
        EXPECT_EQ(reader.Complete(), c.complete);
        if (c.complete) {
            EXPECT_EQ(reader.Column(), c.column);
        }
        EXPECT_EQ(others, c.others);
    }
}

}  // namespace
