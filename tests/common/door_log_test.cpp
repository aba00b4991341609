// The door's log: what a line holds, how texts are quoted so that a line stays one line,
// the ends it names, and that a log that cannot be written stops nothing.
#include "common/door_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "common/record_fixture.h"
#include "platform/dos/line_append.h"
#include "platform/runtime/clock.h"

namespace {

// A missing file reads as an empty string; binary mode keeps the bytes as the log wrote them.
std::string ReadText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DoorLogTest : public RecordDirectoryTest {
protected:
    void SetUp() override {
        RecordDirectoryTest::SetUp();
        // The log keeps its state in a global, so a session or an end set by an earlier test in
        // the same process would show up here.
        DoorLogReset();
        UseFakeClock(TimeOfDay{9, 15, 0, 0});
    }
};

TEST_F(DoorLogTest, EachEventIsOneLineWithTimeNodeAndCaller) {
    // Logged before SetLogSession, hence node=- and the empty caller. LogEvent takes its fields
    // already quoted; the liner and refusal texts below are passed raw.
    LogEvent("error", "text=\"x\"");
    SetLogSession("3", "JOHN DOE");
    LogStart("fd:5", "DOOR32");
    LogLiner(15, "JOHN DOE", "Hello all");
    LogRefusal("filtered word", "bad text");
    SetSessionEnd(SessionEnd::Done);
    LogSessionEnd();
    EXPECT_EQ(ReadText("MURVANE.LOG"),
              "2000-01-01T09:15:00+00:00 node=- caller=\"\" error text=\"x\"\n"
              "2000-01-01T09:15:00+00:00 node=3 caller=\"JOHN DOE\" start line=\"fd:5\" bbstype=DOOR32\n"
              "2000-01-01T09:15:00+00:00 node=3 caller=\"JOHN DOE\" liner slot=15 author=\"JOHN DOE\" "
              "text=\"Hello all\"\n"
              "2000-01-01T09:15:00+00:00 node=3 caller=\"JOHN DOE\" refused reason=\"filtered word\" "
              "text=\"bad text\"\n"
              "2000-01-01T09:15:00+00:00 node=3 caller=\"JOHN DOE\" end reason=\"done\"\n");
}

TEST_F(DoorLogTest, TextsAreQuotedSoThatALineStaysOneLine) {
    // Control bytes, 0x7F included, become \x and two capital hex digits, so a line feed turns
    // into four visible characters and cannot end the log line. The explicit length 13 keeps the
    // text behind the embedded zero, where a plain literal would stop.
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines\r", "\"two\\x0Alines\\x0D\""},
        {std::string("nul\0esc\x1b del\x7f", 13), "\"nul\\x00esc\\x1B del\\x7F\""},
        {"caf\x82 ma\xa4" "ana", "\"café mañana\""},  // code page 437 to UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(LogQuoted(c.text), c.quoted) << c.text;
}

TEST_F(DoorLogTest, TheLogKeyNamesTheFileOrTurnsItOff) {
    SetLogFile("other.log");
    LogFailure("one");
    SetLogFile("off");
    LogFailure("two");
    SetLogFile("");
    LogFailure("three");
    EXPECT_NE(ReadText("other.log").find("\"one\""), std::string::npos);
    EXPECT_EQ(ReadText("other.log").find("\"two\""), std::string::npos);
    EXPECT_EQ(ReadText("MURVANE.LOG").find("\"two\""), std::string::npos);
    EXPECT_NE(ReadText("MURVANE.LOG").find("\"three\""), std::string::npos);
}

TEST_F(DoorLogTest, TheFirstEndSetIsTheOneLogged) {
    // None does not count as an end that was set: None followed by CarrierLost logs "carrier
    // lost", and two times None falls back to "done".
    const struct {
        SessionEnd first;
        SessionEnd second;
        const char* logged;
    } cases[] = {
        {SessionEnd::TimeUp, SessionEnd::CarrierLost, "time up"},
        {SessionEnd::Stalled, SessionEnd::Done, "stalled"},
        {SessionEnd::Ejected, SessionEnd::Failed, "ejected"},
        {SessionEnd::Idle, SessionEnd::Done, "idle"},
        {SessionEnd::None, SessionEnd::CarrierLost, "carrier lost"},
        {SessionEnd::None, SessionEnd::None, "done"},
    };
    for (const auto& c : cases) {
        // Both resets are needed between cases: the log is appended to, so an old line would break
        // the exact comparison, and an end left from the previous case would win over c.first.
        unlink("MURVANE.LOG");
        doorLogState.end = SessionEnd::None;
        SetSessionEnd(c.first);
        SetSessionEnd(c.second);
        LogSessionEnd();
        EXPECT_EQ(ReadText("MURVANE.LOG"),
                  std::string("2000-01-01T09:15:00+00:00 node=- caller=\"\" end reason=\"") + c.logged + "\"\n");
    }
}

TEST_F(DoorLogTest, ARunTimeErrorWithNoEndSetIsLoggedByItsNumber) {
    // The exit handler writes the line: RunError halts, CatchHalt hands the code back to the test,
    // and with no end set the reason is built from the error number, 101.
    PushExitHandler(LogSessionEnd);
    EXPECT_EQ(CatchHalt([] { RunError(kDiskWriteError, "full"); }), kDiskWriteError);
    const std::string log = ReadText("MURVANE.LOG");
    EXPECT_NE(log.find("end reason=\"runtime error 101\""), std::string::npos) << log;
}

TEST_F(DoorLogTest, NotedFailuresReachTheLogAndEndNotesDoNot) {
    // From here on a NoteOnStderr text also becomes an error line in the log. Both kinds of note
    // still reach stderr, hence the two counted below.
    LogNotedFailures();
    NoteOnStderr("The wall is busy: the liner was not stored.");
    NoteEndOnStderr("Carrier Dropped, returning to BBS.");
    EXPECT_EQ(ReadText("MURVANE.LOG"),
              "2000-01-01T09:15:00+00:00 node=- caller=\"\" error text=\"The wall is busy: the liner was "
              "not stored.\"\n");
    const std::vector<std::string> notes = TakeStderrNotes();
    EXPECT_EQ(notes.size(), 2u);
}

// A directory the door cannot write, a FIFO or a directory in the log's place: the line
// is lost, the session goes on, and stderr says so once however many lines fail.
TEST_F(DoorLogTest, ALogThatCannotBeWrittenIsSaidOnceAndStopsNothing) {
    // Opening a FIFO for writing normally blocks until a reader comes, and none does here, so a
    // plain open would hang the door.
    ASSERT_EQ(mkfifo("fifo.log", 0600), 0);
    ASSERT_EQ(mkdir("dir.log", 0700), 0);
    for (const char* name : {"fifo.log", "dir.log", "no-such-dir/x.log"}) {
        SetLogFile(name);
        LogNotedFailures();
        // Four lines fail for a name, three from LogFailure and one from the note passed on to the
        // log, yet one complaint is allowed. The next name must bring its own complaint again.
        for (int i = 0; i < 3; ++i) LogFailure("lost");
        NoteOnStderr("a failure");
        const std::vector<std::string> notes = TakeStderrNotes();
        std::set<std::string> distinct(notes.begin(), notes.end());
        EXPECT_EQ(distinct.size(), notes.size()) << name;
        ASSERT_EQ(notes.size(), 2u) << name;
        EXPECT_EQ(notes[0].rfind(std::string("The log ") + name + " cannot be written: ", 0), 0u) << notes[0];
        EXPECT_EQ(notes[1], "a failure");
    }
}

// Lines of many nodes appended at the same moment: each whole, none lost.
TEST_F(DoorLogTest, LinesOfNodesAtOnceStayWhole) {
    constexpr int kNodes = 24;
    constexpr int kLines = 200;
    const std::string filler(300, 'x');
    // The nodes are forked processes, so a failed append is reported through RunError: it gives a
    // nonzero exit code, which RunTogether checks in the parent.
    RunTogether(kNodes, [&](int node) {
        for (int i = 0; i < kLines; ++i) {
            std::string reason;
            const std::string line = "node " + std::to_string(node) + " line " + std::to_string(i) + " " + filler;
            if (!AppendTextLine("MURVANE.LOG", line, reason)) RunError(kDiskWriteError, reason);
        }
    });
    std::istringstream log(ReadText("MURVANE.LOG"));
    std::set<std::string> seen;
    std::string line;
    while (std::getline(log, line)) {
        EXPECT_TRUE(line.ends_with(" " + filler)) << line.substr(0, 40);
        seen.insert(line.substr(0, line.size() - filler.size()));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes * kLines));
}

}  // namespace
