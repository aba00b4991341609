// The status line on row 25: drawn on the local console alone, outside the session's
// window of rows 1 to 24, so every drawing widens the window for its duration and leaves
// cursor, colours and window as the session had them.
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/environment.h"
#include "door/session/output.h"
#include "door/session/supervision.h"

namespace {

constexpr int kStatusRow = kScreenRows;
constexpr int kSessionLastRow = kScreenRows - 1;
constexpr int kLabelCentre = 40;
constexpr int kClockColumn = 74;
constexpr std::size_t kClockWidth = kScreenColumns - kClockColumn + 1;

constexpr std::string_view kKeyHelp =
    " F1=Help Toggle \xB3 F2=Chat \xB3 F7=+5Min \xB3 F8=-5Min \xB3 F10=Eject \xB3";

template <typename Draw>
void OnStatusLine(Draw draw) {
    const int column = ConsoleWhereX();
    const int row = ConsoleWhereY();
    CursorHide();
    ConsoleSetWindow(1, kStatusRow);
    const std::uint8_t savedForeground = outputState.localForeground;
    const std::uint8_t savedBackground = outputState.localBackground;
    SetLocalTextColour(doorSession.statusForeground);
    SetLocalBackground(doorSession.statusBackground);
    draw();
    SetLocalTextColour(savedForeground);
    SetLocalBackground(savedBackground);
    ConsoleSetWindow(1, kSessionLastRow);
    ConsoleGotoXY(column, row);
    if (!doorSession.localDisplayOff) CursorNormal();
}

std::string StatusLabel() {
    std::string label(SessionBanner);
    label += " - Node ";
    label += std::to_string(doorSession.node);
    return label;
}

// Minutes and seconds left, formatted in place, as it is drawn every second. More minutes
// than the row holds (only reachable with many F7 presses) are cut at column 80 rather
// than wrapped onto a new row.
std::string_view ClockText(int secondsLeft, std::array<char, 24>& text) {
    const int seconds = secondsLeft % 60;
    char* const last = text.data() + text.size();
    char* end = std::to_chars(text.data(), last, secondsLeft / 60).ptr;
    const auto put = [&end, last](char c) {
        if (end != last) *end++ = c;
    };
    put(':');
    if (seconds < 10) put('0');
    end = std::to_chars(end, last, seconds).ptr;
    return std::string_view(text.data(), std::min<std::size_t>(end - text.data(), kClockWidth));
}

int SecondsLeft() {
    return 60 * (doorSession.minutesAllowed + doorSession.minutesAdjust) - SessionSecondsElapsed();
}

}  // namespace

void ToggleHelp() {
    supervisionState.lastSecondsShown = 999;
    OnStatusLine([] {
        ConsoleGotoXY(1, kStatusRow);
        ConsoleClearToEndOfLine();
        ConsoleWriteText(kKeyHelp);
    });
    if (supervisionState.helpShown) {
        supervisionState.statusRedraw = true;
        supervisionState.helpShown = false;
    } else {
        supervisionState.helpShown = true;
    }
}

void UpdateStatusLine() {
    SupervisionState& sup = supervisionState;
    // Nothing to draw: the line is left alone, and the cursor is as a drawing leaves it.
    if (!sup.statusRedraw && SecondsLeft() % 60 == sup.lastSecondsShown && MinutesLeft() >= 1) {
        if (doorSession.localDisplayOff)
            CursorHide();
        else
            CursorNormal();
        return;
    }
    OnStatusLine([] {
        SupervisionState& sup = supervisionState;
        if (sup.statusRedraw) {
            ConsoleGotoXY(1, kStatusRow);
            ConsoleClearToEndOfLine();
            ConsoleWriteText(doorSession.userFirstName.View());
            ConsoleWriteText(" ");
            ConsoleWriteText(doorSession.userLastName.View());
            const std::string label = StatusLabel();
            ConsoleGotoXY(kLabelCentre - static_cast<int>(label.size()) / 2, kStatusRow);
            ConsoleWriteText(label);
            sup.statusRedraw = false;
            sup.lastSecondsShown = 999;
        }
        // Time is up: a bare line end for the caller, and the end. The window stays as it
        // is; the program is over.
        if (MinutesLeft() < 1) EndOnTimeUp();
        const int secondsLeft = SecondsLeft();
        const int shownSeconds = secondsLeft % 60;
        if (shownSeconds != sup.lastSecondsShown) {
            ConsoleGotoXY(kClockColumn, kStatusRow);
            ConsoleClearToEndOfLine();
            ConsoleGotoXY(kClockColumn, kStatusRow);
            std::array<char, 24> text;
            ConsoleWriteText(ClockText(secondsLeft, text));
            sup.lastSecondsShown = static_cast<std::uint16_t>(shownSeconds);
        }
    });
}
