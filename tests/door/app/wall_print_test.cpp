/*
 * Checks two steps of printing the wall: reading the --print-wall option into the global
 * wallPrintState, and turning a LinerStore into text with FormatWall. The printing tests build a
 * store with StoreWith, format it and mostly cut the result with Lines, so that layout, colours
 * and escapes can be compared line by line. The option tests share wallPrintState and put it back
 * with WallPrintReset; the printing tests pass the format by name and leave that state alone.
 */
#include "door/app/wall_print.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace {

// Every slot empty (" " and " ") but those given.
LinerStore StoreWith(std::vector<std::pair<std::string, std::string>> entries) {
    LinerStore store{};
    for (int k = 0; k < kWallSlots; ++k) {
        store.liners[k] = " ";
        store.authors[k] = " ";
    }
    // Entries fill the slots from 0 upward, so a caller may give at most kWallSlots of them.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        store.liners[k] = entries[k].first;
        store.authors[k] = entries[k].second;
    }
    return store;
}

// Cuts text at each end marker and keeps what follows the last one: "a\nb\n" gives "a", "b" and
// "", and an empty text gives one empty piece. The line counts in the tests include that last
// piece. The marker must not be empty, or the search would never move on.
std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size())
        lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
}

TEST(WallOption, FormatsByName) {
    struct Case {
        std::string option;
        bool taken;
        std::string_view format;
        bool error;
    } cases[] = {
        {"--print-wall", true, "ansi", false},
        {"--print-wall=ansi", true, "ansi", false},
        {"--print-wall=utf8", true, "utf8", false},
        {"--print-wall=json", true, "json", false},
        {"--print-wall=html", true, "html", false},
        {"--print-wall=html-fragment", true, "html-fragment", false},
        {"--print-wall=xml", true, "ansi", true},
        {"--print-wall=", true, "ansi", true},
        {"--print-walls", false, "ansi", false},
        {"--com1=stdio", false, "ansi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The state outlives a case, so without this a taken option would still show as requested
        // in the rows that expect false.
        WallPrintReset();
        std::string error;
        EXPECT_EQ(TakeWallOption(c.option, error), c.taken);
        // An unknown format still counts as a request: "--print-wall=xml" is taken and sets
        // requested, and only the error text tells it from a good one.
        EXPECT_EQ(wallPrintState.requested, c.taken);
        EXPECT_EQ(!error.empty(), c.error) << error;
        if (c.taken && !c.error) {
            EXPECT_EQ(wallPrintState.format, c.format);
        }
    }
}

// What --help and a wrong format name say, made from the formats.
TEST(WallOption, HelpAndComplaintNameEveryFormat) {
    EXPECT_EQ(WallOptionForm(), "--print-wall[=ansi|utf8|json|html|html-fragment]");
    EXPECT_EQ(WallFormatsHelp(),
              "  ansi           (the default) the plain layout with ANSI colours, CP437, CR LF:\n"
              "                 for a login screen or an .ans file\n"
              "  utf8           the same in UTF-8 with LF line ends: for a terminal\n"
              "  json           fifteen {slot, liner, author, linerText, authorText, empty}: the\n"
              "                 texts as stored, colour codes included, and as plain text, in\n"
              "                 UTF-8; an empty slot's texts are \"\"\n"
              "  html           a whole web page (no script, no outside file) in the PC's colours\n"
              "  html-fragment  the same wall as one <pre> element with inline styles\n");
    std::string error;
    EXPECT_TRUE(TakeWallOption("--print-wall=xml", error));
    EXPECT_EQ(error, "unknown wall format \"xml\" (ansi, utf8, json, html or html-fragment)");
    WallPrintReset();
}

// The plain layout: six blanks, the liner, blanks to 50 columns, " - ", the author; the
// colour of the codes, carried on into the padding and the next line.
TEST(WallPrint, AnsiLinesAreThePlainLayoutInColour) {
    const LinerStore store = StoreWith({{"`@Hi", "`4Ann"}, {"no code", "`^Bo"}, {"`1a`6b`&c", "`8d`7e"}});
    const std::string wall = FormatWall(store, "ansi");
    const std::vector<std::string> lines = Lines(wall, "\r\n");
    // Three entries plus the closing colour reset, which has no line end after it.
    ASSERT_EQ(lines.size(), 4u);
    // "Hi" takes 2 of the 50 columns, so 48 blanks follow. Colour codes take no column.
    EXPECT_EQ(lines[0], "\x1b[0m      \x1b[0;1;31mHi" + std::string(48, ' ') + " - \x1b[0;31mAnn");
    // This line opens without an escape because the red of "Ann" is still in force. "no code" is 7
    // columns wide, which leaves 43 blanks.
    EXPECT_EQ(lines[1], "      no code" + std::string(43, ' ') + " - \x1b[0;1;5;31mBo");
    // The code `7 comes out as the bare reset, not as a colour number of its own.
    EXPECT_EQ(lines[2], "      \x1b[0;34ma\x1b[0;33mb\x1b[0;1;5;37mc" + std::string(47, ' ') +
                            " - \x1b[0;1;30md\x1b[0me");
    EXPECT_EQ(lines[3], "\x1b[0m");
}

TEST(WallPrint, Utf8IsTheSameWallInUnicode) {
    // The liner is 9 CP437 characters, so 41 blanks follow. The padding counts characters, not the
    // longer UTF-8 byte sequences they turn into.
    const LinerStore store = StoreWith({{"`%\xDA\xC4\xBF 1.0 \xF7", "`4\x8E"}});
    const std::string wall = FormatWall(store, "utf8");
    const std::vector<std::string> lines = Lines(wall, "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(wall.find('\r'), std::string::npos);
    EXPECT_EQ(lines[0], "\x1b[0m      \x1b[0;1;37m\u250C\u2500\u2510 1.0 \u2248" + std::string(41, ' ') +
                            " - \x1b[0;31m\u00C4");
}

TEST(WallPrint, JsonHoldsTheStoredAndThePlainTexts) {
    const LinerStore store = StoreWith({{"`@say \"hi\" \\ <b>&", "`4\x1B\xF7"}});
    const std::string json = FormatWall(store, "json");
    const std::vector<std::string> lines = Lines(json, "\n");
    // The opening bracket, fifteen slots, the closing bracket and the empty piece after the last
    // line end. Slot n is therefore at index n.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "[");
    // The stored texts keep their colour codes and the plain ones lose them. Byte 1Bh becomes the
    // arrow that CP437 shows for it, not a control escape.
    EXPECT_EQ(lines[1],
              "  {\"slot\": 1, \"liner\": \"`@say \\\"hi\\\" \\\\ \\u003cb\\u003e\\u0026\", "
              "\"author\": \"`4\u2190\u2248\", \"linerText\": \"say \\\"hi\\\" \\\\ "
              "\\u003cb\\u003e\\u0026\", \"authorText\": \"\u2190\u2248\", \"empty\": false},");
    EXPECT_EQ(lines[15], "  {\"slot\": 15, \"liner\": \"\", \"author\": \"\", \"linerText\": \"\", "
                         "\"authorText\": \"\", \"empty\": true}");
    EXPECT_EQ(lines[16], "]");
}

// A slot never filled (" "), one taken down (""), one of colour codes and blanks alone:
// nothing of them in the terminal and web walls, empty texts in JSON. An entry with
// only one of its two texts is no empty slot.
TEST(WallPrint, EmptySlotsPrintNothing) {
    // Slots 1, 4 and 6 have something to print. Slot 4 has a blank liner but an author, so it
    // stays.
    const LinerStore store =
        StoreWith({{"`@first", "`4Ann"}, {"", ""}, {"`4 ", "`8  "}, {" ", "`2Bo"}, {" ", " "}, {"`9last", "`1Cy"}});
    struct Case {
        std::string format;
        std::string lineEnd;
        std::string tail;  // how the wall ends, after its third and last line
    } cases[] = {
        {"ansi", "\r\n", "\x1b[0m"},
        {"utf8", "\n", "\x1b[0m"},
        {"html-fragment", "\n", "</pre>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::vector<std::string> lines = Lines(FormatWall(store, c.format), c.lineEnd);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_NE(lines[0].find("first"), std::string::npos);
        EXPECT_NE(lines[1].find("Bo"), std::string::npos);
        EXPECT_NE(lines[2].find("last"), std::string::npos);
        // The last two pieces are joined again because the formats end differently: the terminal
        // walls have their reset after the last line end, while the fragment closes its element on
        // the third line and leaves an empty last piece.
        EXPECT_TRUE((lines[2] + c.lineEnd + lines[3]).ends_with(c.tail)) << lines[2];
    }
    const std::string page = FormatWall(store, "html");
    const std::string pre = page.substr(page.find("<pre"), page.find("</pre>") - page.find("<pre"));
    // The cut stops before the closing tag, so three pieces mean two line ends between three
    // entries.
    EXPECT_EQ(Lines(pre, "\n").size(), 3u);

    const std::vector<std::string> json = Lines(FormatWall(store, "json"), "\n");
    ASSERT_EQ(json.size(), 18u);
    const std::string empty = "\"liner\": \"\", \"author\": \"\", \"linerText\": \"\", \"authorText\": \"\", \"empty\": true}";
    // Slots 7 and 15 were not given to StoreWith and hold its single blanks.
    for (int slot : {2, 3, 5, 7, 15}) EXPECT_NE(json[slot].find(empty), std::string::npos) << json[slot];
    for (int slot : {1, 4, 6}) EXPECT_NE(json[slot].find("\"empty\": false}"), std::string::npos) << json[slot];
}

TEST(WallPrint, HtmlEscapesWhatCallersTyped) {
    const LinerStore store = StoreWith({{"`$<script>alert('&')</script>", "`^\"x\""}});
    const std::string escaped = "&lt;script&gt;alert(&#39;&amp;&#39;)&lt;/script&gt;";
    for (const std::string_view format : {"html", "html-fragment"}) {
        const std::string html = FormatWall(store, format);
        EXPECT_EQ(html.find("<script"), std::string::npos);
        EXPECT_NE(html.find(escaped), std::string::npos);
        EXPECT_NE(html.find("&quot;x&quot;"), std::string::npos);
    }
    const std::string page = FormatWall(store, "html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
    // The page names colours by class and marks blinking text with a second class.
    EXPECT_NE(page.find("<span class=\"c14\">" + escaped), std::string::npos);
    EXPECT_NE(page.find("<span class=\"c12 blink\">&quot;x&quot;</span>"), std::string::npos);
    const std::string fragment = FormatWall(store, "html-fragment");
    EXPECT_TRUE(fragment.starts_with("<pre style=\""));
    EXPECT_TRUE(fragment.ends_with("</pre>\n"));
    EXPECT_NE(fragment.find("<span style=\"color:#FFFF55\">" + escaped), std::string::npos);
    // The fragment has no style sheet to lean on, so the colour is written inline, and the
    // blinking author gets its colour alone.
    EXPECT_NE(fragment.find("<span style=\"color:#FF5555\">&quot;x&quot;</span>"), std::string::npos);
}

}  // namespace
