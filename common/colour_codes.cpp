/*
 * Walks colour-coded text from left to right, taking a backtick and the character after it as a
 * pair. The functions that take a text first cut it with Field, so a pair split by the cut leaves
 * a lone backtick at the end. Both lookups answer 0 for no code, which their callers test before
 * changing a colour.
 */
#include "common/colour_codes.h"

#include "console/console.h"

namespace {

// Code characters in the order of colour numbers 1 to 15.
constexpr std::string_view kLocalCodes = "1234567890!@#$%";

// The local writer reads at most three codes in a row before it writes a character.
constexpr int kCodesBeforeCharacter = 3;

std::string_view Field(std::string_view text) { return text.substr(0, kMaxColourText); }

}  // namespace

std::uint8_t LocalCodeColour(char code) {
    const std::size_t at = kLocalCodes.find(code);
    return at == std::string_view::npos ? 0 : static_cast<std::uint8_t>(at + 1);
}

std::uint8_t DoorCodeColour(char code) {
    if (code == '^') return 28;
    if (code == '&') return 31;
    return LocalCodeColour(code);
}

void SetLocalColour(std::uint8_t colour) {
    // From 16 up only the low four bits count: 28 stays 28, while 35 becomes 16 + 3 = 19.
    ConsoleSetTextColour(colour < 16 ? colour : static_cast<std::uint8_t>(16 + colour % 16));
}

void WriteLocalColoured(std::string_view text, std::uint8_t lineEnds) {
    const std::string_view s = Field(text);
    std::size_t i = 0;
    while (i < s.size()) {
        // A backtick and the character after it are dropped whether or not they make a
        // code; only a real code changes the colour.
        for (int codes = 0; codes < kCodesBeforeCharacter && i < s.size() && s[i] == kColourCodeMark;
             ++codes) {
            if (i + 1 < s.size()) {
                const std::uint8_t colour = LocalCodeColour(s[i + 1]);
                if (colour != 0) SetLocalColour(colour);
            }
            // A backtick at the end moves i one past the size, so the write below needs its own
            // bounds check.
            i += 2;
        }
        // After three codes the next character is written whatever it is: "`1`2`3`4x" shows "`4x"
        // in colour 3.
        if (i < s.size()) {
            ConsoleWriteChar(static_cast<std::uint8_t>(s[i]));
            ++i;
        }
    }
    for (int n = 0; n < lineEnds; ++n) ConsoleLineEnd();
}

std::string StripColourCodes(std::string_view text) {
    const std::string_view s = Field(text);
    std::string visible;
    visible.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == kColourCodeMark) {
            ++i;
        } else {
            visible += s[i];
        }
    }
    return visible;
}

std::vector<ColourRun> ColourRuns(std::string_view text, std::uint8_t& colour) {
    const std::string_view s = Field(text);
    std::vector<ColourRun> runs;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == kColourCodeMark) {
            if (i + 1 < s.size() && DoorCodeColour(s[i + 1]) != 0) colour = DoorCodeColour(s[i + 1]);
            ++i;
            continue;
        }
        // Comparing with the last run, not the last code, lets text join up across a code that
        // changes nothing.
        if (runs.empty() || runs.back().colour != colour) runs.push_back({colour, {}});
        runs.back().text += s[i];
    }
    return runs;
}

std::string CentreText(std::string_view text) {
    const std::string_view s = Field(text);
    const std::size_t visible = StripColourCodes(s).size();
    std::string centred;
    // Keeps the unsigned subtraction from wrapping; 11 visible characters get (80 - 11) / 2 = 34
    // blanks.
    if (visible <= static_cast<std::size_t>(kScreenColumns)) {
        centred.assign((kScreenColumns - visible) / 2, ' ');
    }
    centred += s;
    // The blanks count towards the limit, so a text full of codes can lose its tail here.
    return centred.substr(0, kMaxColourText);
}

std::string ColourPrefix(std::uint8_t colour) {
    if (colour < 1 || colour > kLocalCodes.size()) return {};
    return {kColourCodeMark, kLocalCodes[colour - 1]};
}
