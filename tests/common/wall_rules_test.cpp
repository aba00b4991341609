// The sysop's rules: the word list's matching, and when the log says an author last added.
#include "common/wall_rules.h"

#include <fstream>

#include "common/door_log.h"
#include "common/record_fixture.h"

namespace {

// Checks the rules a sysop can set against small files and literal inputs: matching a liner
// against the banned words, reading the word list, turning a log stamp into seconds, and finding
// an author's last add in the log. The pieces build on each other. The list reader hands out words
// in capitals, the form in which the matching tests pass them. The log tests take their expected
// times from the stamp parser, so a fault there shows first in the stamp test.
class WallRulesTest : public RecordDirectoryTest {};

TEST_F(WallRulesTest, AWordOfTheListIsFoundAsAWholeWordWhateverItsCaseAndColours) {
    // The literal is split after \x81 because a hex escape takes in every hex digit that follows,
    // and B and E are hex digits.
    const std::vector<std::string> words = {"DARN", "BLAST IT", "A.S.S", "\x81" "BER"};
    const struct {
        const char* liner;
        const char* found;
    } cases[] = {
        {"darn", "DARN"},
        {"Oh DaRn!", "DARN"},
        {"`!da`@rn it", "DARN"},  // the codes are not part of the text
        {"darned", ""},
        {"undarn", ""},
        {"darn2", ""},
        {"blast it all", "BLAST IT"},
        {"blast  it", ""},
        {"blastit", ""},
        {"an a.s.s.", "A.S.S"},
        {"\x81" "ber alles", "\x81" "BER"},  // a code page 437 letter bounds nothing
        {"clean words only", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FilteredWord(words, c.liner), c.found) << c.liner;
}

TEST_F(WallRulesTest, TheWordListSkipsBlanksAndComments) {
    // Written as WORDS.TXT but opened as words.txt, so the look-up has to ignore case. Both CRLF
    // and LF line ends occur, and the blank inside "Foo Bar" stays.
    std::ofstream("WORDS.TXT") << "; not a word\r\n\r\n  Foo Bar  \r\nbaz\n   \n";
    std::vector<std::string> words;
    ASSERT_TRUE(ReadWordList("words.txt", words));
    EXPECT_EQ(words, (std::vector<std::string>{"FOO BAR", "BAZ"}));
    // The vector still holds two words here: a failed read must empty it as well as return false.
    EXPECT_FALSE(ReadWordList("MISSING.TXT", words));
    EXPECT_TRUE(words.empty());
}

// The offset is taken off the local time: 09:15 at +01:00 and 03:45 at -04:30 are both 08:15 UTC,
// hence 1798877700 three times. A malformed stamp gives 0, the same value as the start of 1970.
TEST_F(WallRulesTest, StampsReadAsSecondsSince1970) {
    const struct {
        const char* stamp;
        std::int64_t seconds;
    } cases[] = {
        {"1970-01-01T00:00:00+00:00", 0},
        {"2000-01-01T00:00:00+00:00", 946684800},
        {"2027-01-02T09:15:00+01:00", 1798877700},
        {"2027-01-02T08:15:00+00:00", 1798877700},
        {"2027-01-02T03:45:00-04:30", 1798877700},
        {"2024-02-29T12:00:00+00:00", 1709208000},
        {"2027-01-02 09:15:00+01:00", 0},
        {"2027-13-02T09:15:00+01:00", 0},
        {"2027-01-02T09:15:00", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(StampSeconds(c.stamp), c.seconds) << c.stamp;
}

TEST_F(WallRulesTest, TheNewestLinerOfTheAuthorCountsAndNoCallerNameFoolsIt) {
    std::ofstream("MURVANE.LOG")
        << "2027-01-02T09:00:00+00:00 node=1 caller=\"ANNA\" liner slot=15 author=\"ANNA\" text=\"a\"\n"
        << "2027-01-02T09:10:00+00:00 node=2 caller=\"ANNA\" liner slot=15 author=\"ANNA\" text=\"b\"\n"
        << "2027-01-02T09:20:00+00:00 node=2 caller=\"ANNA\" refused reason=\"x\" text=\"author=\\\"BOB\\\"\"\n"
        << "2027-01-02T09:30:00+00:00 node=3 caller=\"X\\\" liner slot=15 author=\\\"BOB\\\" text=\\\"\" "
           "end reason=\"done\"\n"
        << "2027-01-02T09:40:00+00:00 node=3 caller=\"BOB\" liner slot=15 author=\"BOB SMITH\" text=\"c\"\n"
        << "half a line without its end";
    // The 09:10 add wins over the one at 09:00. ANNA's line at 09:20 is a refusal, so it does not
    // count.
    EXPECT_EQ(LastLinerTime("MURVANE.LOG", "ANNA"), StampSeconds("2027-01-02T09:10:00+00:00"));
    // BOB has added nothing. His name stands inside a refused text and inside a caller name, both
    // times behind escaped quotes, and BOB SMITH must not match as a longer form of BOB.
    EXPECT_EQ(LastLinerTime("MURVANE.LOG", "BOB"), 0);
    EXPECT_EQ(LastLinerTime("MURVANE.LOG", "BOB SMITH"), StampSeconds("2027-01-02T09:40:00+00:00"));
    EXPECT_EQ(LastLinerTime("NO.LOG", "ANNA"), 0);
}

}  // namespace
