// The split-screen chat between sysop and caller on rows 19 to 24 of the session window.
// The conversation fills rows 20 to 24, then goes on from row 19 over the header,
// always clearing three rows ahead of the cursor.
#include <string>
#include <string_view>

#include "console/console.h"
#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/supervision.h"

namespace {

constexpr std::uint8_t kFirstChatRow = 19;
constexpr std::uint8_t kFirstTalkRow = 20;
constexpr std::uint8_t kMiddleChatRow = 22;
constexpr std::uint8_t kLastChatRow = 24;
constexpr int kWrapAfterColumn = 75;

constexpr std::uint8_t kCallerColour = 14;  // yellow
constexpr std::uint8_t kSysopColour = 11;   // light cyan

constexpr std::string_view kPromptMark = "\xAF";
constexpr std::string_view kHeader = " The SYSOP wants to chat with you.       [ESC] to exit.";

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;

void Echo(std::uint8_t key) {
    const char c = static_cast<char>(key);
    WriteText(std::string_view(&c, 1));
}

}  // namespace

void ChatNewLine(bool newLine) {
    if (ConsoleWhereY() == kLastChatRow) {
        ClearRows(1, kFirstChatRow, kFirstChatRow + 2);
        MoveCursor(1, kFirstChatRow);
        WriteText(kPromptMark);
    } else if (newLine) {
        WriteLine("");
    }
    if (ConsoleWhereY() == kMiddleChatRow) {
        ClearRows(1, kMiddleChatRow, kLastChatRow);
        MoveCursor(1, kMiddleChatRow);
    }
}

void Chat() {
    MoveCursor(1, kFirstChatRow);
    SetColours(0, 6);
    WriteText(kHeader);
    ClearToEndOfLine();
    SetColours(7, 0);
    ClearRows(1, kFirstTalkRow, kLastChatRow);
    MoveCursor(1, kFirstTalkRow);
    WriteText(kPromptMark);
    SetForeground(kSysopColour);

    bool lastSideRemote = false;
    int wrapColumn = 0;  // column after the last blank on this row, 0 for none
    std::string word;    // the word being typed, to move it when the row is full
    std::uint8_t k = 0;
    do {
        GetKey(k);
        if (inputState.lastKeyRemote != lastSideRemote) {
            lastSideRemote = inputState.lastKeyRemote;
            SetForeground(lastSideRemote ? kCallerColour : kSysopColour);
        }
        Echo(k);
        if (k == kBackspace) {
            WriteText(" \b");
            if (!word.empty()) word.pop_back();
        }
        if (k == kEnter) {
            if (ConsoleWhereY() > kLastChatRow - 1) {
                ChatNewLine(false);
            } else {
                WriteText("\n");
                if (ConsoleWhereY() == kMiddleChatRow) ChatNewLine(false);
                WriteText(kPromptMark);
            }
            wrapColumn = 0;
            word.clear();
        }
        if (k != ' ' && k != kBackspace && k != kEnter) word.push_back(static_cast<char>(k));
        if (k == ' ') {
            wrapColumn = ConsoleWhereX();
            word.clear();
        }
        if (ConsoleWhereX() > kWrapAfterColumn) {
            if (wrapColumn == 0) {
                ChatNewLine(true);
            } else {
                // Counted once: with the local screen off the local cursor does not
                // move back, and a loop on its column would never end.
                for (int n = ConsoleWhereX() - wrapColumn; n > 0; --n) WriteText("\b \b");
                ChatNewLine(true);
                WriteText(word);
                // The new row has no blank yet; a blank of the row above must not decide
                // where this one is cut.
                wrapColumn = 0;
            }
        }
    } while (k != kEscape);
    SetColours(7, 0);
    ClearRows(1, kFirstChatRow, kLastChatRow);
}
