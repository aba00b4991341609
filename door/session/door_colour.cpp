/*
 * Turns colour codes into foreground changes and writes the remaining characters singly, reading
 * no further than kMaxColourText.
 */
#include "door/session/door_colour.h"

#include "common/colour_codes.h"
#include "door/session/output.h"

void WriteColoured(std::string_view text, std::uint8_t blankLines) {
    const std::string_view s = text.substr(0, kMaxColourText);
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t colour =
            s[i] == kColourCodeMark && i + 1 < s.size() ? DoorCodeColour(s[i + 1]) : 0;
        // Zero means no code applies: the mark itself is written, and the character after it is
        // examined afresh.
        if (colour != 0) {
            SetForeground(colour);
            i += 2;
        } else {
            WriteText(s.substr(i, 1));
            ++i;
        }
    }
    if (blankLines > 0) {
        WriteText(" ");
        BlankLines(blankLines);
    }
}

void BlankLines(std::uint8_t count) {
    for (int n = 0; n < count; ++n) WriteLine(" ");
}
